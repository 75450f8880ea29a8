// Builds the window preview benchmark's page into OUTPUT: the interface as built (ui/dist,
// given as DIST) with preview-driver.js (bundled by esbuild from ui/node_modules) loaded after it, so the interface runs in the window
// unchanged while the driver clicks and times it.
//   node build.mjs DIST OUTPUT
import { cpSync, readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const [dist, output] = process.argv.slice(2, 4).map((path) => path && resolve(path));
if (!dist || !output) {
  console.error('usage: node build.mjs DIST OUTPUT');
  process.exit(2);
}
cpSync(dist, output, { recursive: true });
const page = readFileSync(join(dist, 'index.html'), 'utf8');
if (!page.includes('</body>')) throw new Error(`${dist}/index.html has no </body>`);
writeFileSync(join(output, 'index.html'), page.replace('</body>', '  <script src="/preview-driver.js"></script>\n  </body>'));
const esbuild = createRequire(join(here, '../../../ui/package.json'))('esbuild');
await esbuild.build({ entryPoints: [join(here, 'preview-driver.js')], outfile: join(output, 'preview-driver.js'), bundle: true, format: 'iife', target: 'es2022', logLevel: 'warning' });
