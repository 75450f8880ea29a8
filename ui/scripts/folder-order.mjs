// The interface's folders import one way: each folder of src imports only itself and the
// folders below it in the order ui/README.md declares (its "Folder order" list, bottom up;
// the files at the top of src, main.tsx and what it starts, come last), type-only and
// on-demand imports included; `testing/` is imported only by suites and benchmarks. Every
// import against the order is printed as `file:line -> import (why)`, and the exit status
// is 1 when there is one.
//   node ui/scripts/folder-order.mjs
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import ts from 'typescript';

const ui = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const src = join(ui, 'src');
const top = 'src/';
const support = 'testing';

// The declared order: the folder names of the README's "Folder order" list, bottom up.
function declaredOrder() {
  const readme = readFileSync(join(ui, 'README.md'), 'utf8');
  const section = /^## Folder order\n([\s\S]*?)(?=^## |(?![\s\S]))/m.exec(readme)?.[1] ?? '';
  const names = [...section.matchAll(/^\d+\. `(src\/(?:[\w-]+\/)?)`/gm)].map((match) => match[1].replace(/^src\/(.+)\/$/, '$1'));
  if (names.length === 0) throw new Error('ui/README.md has no "Folder order" list (lines "1. `src/frame/`: …")');
  return names;
}

function sourceFiles(folder) {
  return readdirSync(folder).flatMap((name) => {
    const path = join(folder, name);
    if (statSync(path).isDirectory()) return sourceFiles(path);
    return /\.(ts|tsx)$/.test(name) && !name.endsWith('.d.ts') ? [path] : [];
  });
}

// The folder a file of src belongs to: its first folder, or the top for the files beside main.tsx.
const folderOf = (path) => {
  const parts = relative(src, path).split(sep);
  return parts.length > 1 ? parts[0] : top;
};
const isSuite = (path) => /\.(test|bench)\.tsx?$/.test(path);

function offendingImports() {
  const order = declaredOrder();
  const rank = new Map(order.map((name, index) => [name, index]));
  const problems = [];
  const files = sourceFiles(src);
  for (const folder of new Set(files.map(folderOf))) {
    if (folder !== support && !rank.has(folder)) problems.push(`src/${folder === top ? '' : `${folder}/`}: not in the folder order of ui/README.md`);
  }
  for (const file of files) {
    const text = readFileSync(file, 'utf8');
    const from = folderOf(file);
    const shown = relative(ui, file);
    // Every import the compiler sees: static, type-only, re-exports and import().
    for (const { fileName: specifier, pos } of ts.preProcessFile(text, true, true).importedFiles) {
      if (!specifier.startsWith('.')) continue;
      const target = resolve(dirname(file), specifier);
      if (!target.startsWith(src + sep)) continue;
      const to = folderOf(target);
      if (to === from) continue;
      const line = text.slice(0, pos).split('\n').length;
      const at = `${shown}:${line} -> ${specifier}`;
      if (to === support) {
        if (!isSuite(file)) problems.push(`${at} (only suites and benchmarks import testing/)`);
        continue;
      }
      // The suites' own support may reach any layer it sets up.
      if (from === support) continue;
      if (!rank.has(to) || !rank.has(from)) continue;
      if (rank.get(to) > rank.get(from)) problems.push(`${at} (${from === top ? 'src/' : `${from}/`} is below ${to === top ? 'src/' : `${to}/`})`);
    }
  }
  return problems;
}

const problems = offendingImports();
if (problems.length > 0) {
  console.error('Imports against the folder order of ui/README.md:');
  for (const problem of problems) console.error(problem);
  process.exit(1);
}
