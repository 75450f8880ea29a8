import tailwindcss from '@tailwindcss/vite';
import react from '@vitejs/plugin-react';
import type { Plugin } from 'vite';
import { defineConfig } from 'vitest/config';

// The start (React, the router, the frame) loads the opening page's chunk, so the browser
// would ask for it only once the start has been fetched and run. The start's chunks, less the
// entry's, and each page's chunks, less the entry's and the start's, are listed in a meta
// element of index.html ("start=/assets/s.js;chat=/assets/a.js /assets/b.js;tasks=…"), from
// which main.tsx preloads the start and then the opening page's (src/frame/page-preload.ts).
// The start itself is not preloaded from the page's head: compiling it there delays the first
// paint by more than it gains.
function listPageChunks(): Plugin {
  return {
    name: 'zorvane-page-chunks',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler(_html, { bundle, chunk: entry }) {
        if (!bundle || !entry) return;
        const chunks = new Map(Object.values(bundle).flatMap((item) => (item.type === 'chunk' ? [[item.fileName, item] as const] : [])));
        const holding = (source: RegExp) => [...chunks.values()].filter((item) => item.moduleIds.some((id) => source.test(id)));
        // A chunk and what it imports statically, leaving out what is already loaded.
        const closure = (first: string, loaded: ReadonlySet<string>) => {
          const files = new Set<string>();
          const visit = (fileName: string) => {
            if (loaded.has(fileName) || files.has(fileName)) return;
            files.add(fileName);
            for (const next of chunks.get(fileName)?.imports ?? []) visit(next);
          };
          visit(first);
          return files;
        };
        const [start] = holding(/\/src\/start\.tsx$/);
        if (!start) throw new Error('no chunk holds src/start.tsx');
        const withEntry = new Set([entry.fileName, ...entry.imports]);
        const startFiles = closure(start.fileName, withEntry);
        const loaded = new Set([...withEntry, ...startFiles]);
        const pages = [`start=${[...startFiles].map((file) => `/${file}`).join(' ')}`];
        for (const page of holding(/\/src\/pages\/[a-z]+-page\.tsx$/)) {
          for (const id of page.moduleIds) {
            const name = /\/src\/pages\/([a-z]+)-page\.tsx$/.exec(id)?.[1];
            if (name) pages.push(`${name}=${[...closure(page.fileName, loaded)].map((file) => `/${file}`).join(' ')}`);
          }
        }
        // The text faces the frame and the chat page draw at first; fetched after the start
        // rather than once the first layout finds them missing, so that layout is done once,
        // in its own faces.
        const faces = Object.values(bundle).flatMap((item) => (item.type === 'asset' && /^assets\/(inter-latin-(400|500|600)|instrument-serif-latin-400)-normal-[\w-]+\.woff2$/.test(item.fileName) ? [`/${item.fileName}`] : []));
        pages.push(`fonts=${faces.join(' ')}`);
        return [{ tag: 'meta', attrs: { name: 'zorvane-page-chunks', content: pages.join(';') }, injectTo: 'head' as const }];
      },
    },
  };
}

export default defineConfig({
  plugins: [react(), tailwindcss(), listPageChunks()],
  build: {
    // Every file stays a file: a font or image turned into a data: address would fall
    // outside the page's content-security policy.
    assetsInlineLimit: 0,
    reportCompressedSize: true,
    rollupOptions: {
      onwarn(warning, warn) {
        // Libraries' comments that Rollup cannot place are dropped; nothing of ours.
        if (warning.code === 'INVALID_ANNOTATION' && warning.id?.includes('/node_modules/')) return;
        warn(warning);
      },
    },
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
    // A test's limit only ends a hang. Vitest's 5 s default measured speed: a view that renders
    // in 200 ms alone takes seconds while other suites load the machine. Speed is measured by
    // the benchmarks (*.bench.ts, bench/), and suites that wait on real programs set their own.
    testTimeout: 120_000,
    hookTimeout: 120_000,
  },
});
