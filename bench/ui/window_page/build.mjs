// Builds the window benchmark's page into OUTPUT: index.html and the page script bundled
// by esbuild (from ui/node_modules) with the interface's modules it imports.
//   node build.mjs OUTPUT
import { copyFileSync, mkdirSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const output = process.argv[2] && resolve(process.argv[2]);
if (!output) {
  console.error('usage: node build.mjs OUTPUT');
  process.exit(2);
}
const esbuild = createRequire(join(here, '../../../ui/package.json'))('esbuild');
mkdirSync(output, { recursive: true });
await esbuild.build({
  entryPoints: [join(here, 'window-bench-page.mjs')],
  outfile: join(output, 'window-bench.js'),
  bundle: true,
  format: 'iife',
  target: 'es2022',
  minify: true,
  logLevel: 'warning',
});
copyFileSync(join(here, 'index.html'), join(output, 'index.html'));
