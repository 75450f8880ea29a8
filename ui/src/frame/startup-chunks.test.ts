// @vitest-environment node
// What the browser must fetch and run before the chat page takes text, or before the Tasks page
// (where "/" lands) shows its board: the entry, the frame's start and the page, each with the
// chunks it imports statically. The model SDK (`ai`,
// `@ai-sdk/*`) and zod's schemas load with the first turn or the panel that needs them; a
// card or helper that imports a tool module statically pulls them into this set again, so
// the build's own chunk graph is checked here.
import { readdirSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build, type Rollup } from 'vite';
import { beforeAll, describe, expect, it } from 'vitest';

const uiFolder = fileURLToPath(new URL('../..', import.meta.url));

// Modules that must not be in the start's chunks. zod's `config` (set before any schema, with
// the helpers it uses) is small and stays in the entry; its schemas, checks and parsers do not.
const deferred: readonly { name: string; test: RegExp }[] = [
  { name: 'the ai SDK', test: /\/node_modules\/ai\// },
  { name: 'an @ai-sdk provider', test: /\/node_modules\/@ai-sdk\// },
  { name: "zod's schemas", test: /\/node_modules\/zod\/(?!v4\/core\/(core|util)\.js$)/ },
];

type Chunk = Rollup.OutputChunk;

async function buildOutput(): Promise<(Rollup.OutputChunk | Rollup.OutputAsset)[]> {
  const output = await build({
    root: uiFolder,
    configFile: `${uiFolder}/vite.config.ts`,
    logLevel: 'silent',
    build: { write: false, minify: false, reportCompressedSize: false },
  });
  const outputs = (Array.isArray(output) ? output : [output]) as Rollup.RollupOutput[];
  return outputs.flatMap((one) => one.output);
}

// The chunk and every chunk it imports statically, each once.
function staticClosure(chunks: readonly Chunk[], first: Chunk): Chunk[] {
  const byName = new Map(chunks.map((chunk) => [chunk.fileName, chunk]));
  const seen = new Map<string, Chunk>([[first.fileName, first]]);
  const waiting = [first];
  for (let chunk = waiting.pop(); chunk; chunk = waiting.pop()) {
    for (const name of chunk.imports) {
      const next = byName.get(name);
      if (next && !seen.has(name)) {
        seen.set(name, next);
        waiting.push(next);
      }
    }
  }
  return [...seen.values()];
}

// The chunk that holds a source file (a lazy page's chunk need not start at it: Rollup may
// put the page and what it shares into one chunk without a facade).
const chunkOf = (chunks: readonly Chunk[], source: string): Chunk => {
  const found = chunks.find((chunk) => chunk.moduleIds.some((id) => id.endsWith(`/ui/${source}`)));
  if (!found) throw new Error(`no chunk holds ${source}`);
  return found;
};

describe('the chunks loaded at start', () => {
  let chunks: Chunk[] = [];
  let page = '';
  beforeAll(async () => {
    const output = await buildOutput();
    chunks = output.filter((item): item is Chunk => item.type === 'chunk');
    const html = output.find((item) => item.fileName === 'index.html');
    page = html?.type === 'asset' ? String(html.source) : '';
  }, 600_000);

  it.each(['index.html', 'src/start.tsx', 'src/pages/chat-page.tsx', 'src/pages/tasks-page.tsx'])('%s with its static imports holds no model SDK and no zod schema', (source) => {
    const first = source === 'index.html' ? chunks.find((chunk) => chunk.isEntry) : chunkOf(chunks, source);
    expect(first).toBeDefined();
    // One line per chunk and kind, naming the first such module.
    const found = new Map<string, string>();
    for (const chunk of staticClosure(chunks, first!)) {
      for (const id of chunk.moduleIds) {
        for (const rule of deferred.filter((one) => one.test.test(id))) {
          const key = `${chunk.fileName}: ${rule.name}`;
          if (!found.has(key)) found.set(key, `${key} (${id.slice(id.indexOf('/node_modules/') + 1)})`);
        }
      }
    }
    expect([...found.values()]).toEqual([]);
  });

  it("holds no data router of react-router in the start's chunks", () => {
    // The browser router and its hooks are what the start needs; `createRouter` (loaders,
    // actions, fetchers) is the bulk of the library and unused by the interface.
    const start = staticClosure(chunks, chunkOf(chunks, 'src/start.tsx'));
    expect(start.filter((chunk) => /\bfunction createRouter\(/.test(chunk.code)).map((chunk) => chunk.fileName)).toEqual([]);
  });

  it('finds the data router in the library by the name the check looks for', () => {
    // Guards the check above: under another name it would pass vacuously.
    const folder = dirname(createRequire(import.meta.url).resolve('react-router'));
    const files = readdirSync(folder).filter((file) => /\.m?js$/.test(file));
    expect(files.filter((file) => /\bfunction createRouter\(/.test(readFileSync(`${folder}/${file}`, 'utf8')))).not.toEqual([]);
  });

  it('keeps the SDK in the build, loaded on demand', () => {
    // Guards the check itself: a rename of the SDK's folder would otherwise make it pass vacuously.
    const holders = chunks.filter((chunk) => chunk.moduleIds.some((id) => deferred[0].test.test(id)));
    expect(holders.length).toBeGreaterThan(0);
  });

  it.each([
    ['start', 'src/start.tsx'],
    ['chat', 'src/pages/chat-page.tsx'],
  ])("lists the %s chunks in index.html, to be fetched beside the start", (name, source) => {
    const listed = /<meta name="zorvane-page-chunks" content="([^"]*)">/.exec(page)?.[1] ?? '';
    const entry = listed.split(';').find((one) => one.startsWith(`${name}=`));
    expect(entry?.split('=')[1]?.split(' ')).toContain(`/${chunkOf(chunks, source).fileName}`);
  });
});
