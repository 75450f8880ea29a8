// The page an address shows, and that page's chunks fetched ahead. The build names the
// start's chunks and each page's in index.html (`<meta name="zorvane-page-chunks"
// content="start=/assets/s.js;chat=/assets/a.js /assets/b.js;tasks=…">`), so main.tsx asks for
// the opening page's chunks beside the start's rather than once the start has been fetched and
// run; and the text faces the first layout draws ("fonts=…"), so it need not lay out again
// when they arrive. Fetched only: the chunks run when main.tsx imports the start and the
// router the page.
export const pageNames = ['chat', 'documents', 'parse', 'tasks', 'inbox', 'rules', 'expenses', 'vouchers', 'settings'] as const;
export type PageName = (typeof pageNames)[number];

// "/" and unknown addresses go on to the tasks page.
export function pageOf(pathname: string): PageName {
  const first = pathname.split('/').filter(Boolean)[0] ?? '';
  return (pageNames as readonly string[]).includes(first) ? (first as PageName) : 'tasks';
}

// The chunk addresses the build listed for `page` (or for the start); only our own assets.
export function pageChunkFiles(listed: string, page: PageName | 'start'): string[] {
  return listedFiles(listed, page, 'js');
}

// The files of one entry of the list with the given extension, only our own assets.
function listedFiles(listed: string, key: string, extension: 'js' | 'woff2'): string[] {
  const own = new RegExp(`^/assets/[\\w.-]+\\.${extension}$`);
  for (const entry of listed.split(';')) {
    const [name, files = ''] = entry.split('=');
    if (name === key) return files.split(' ').filter((file) => own.test(file));
  }
  return [];
}

// The browser fetches six files at a time from one host, in the order of their priority, and
// would rank a script the start imports below preloads: the start goes first, at high
// priority, the page's chunks (needed once the start has run) and the faces after it.
export function preloadPageChunks(pathname: string, page: Document = document): void {
  const listed = page.querySelector('meta[name="zorvane-page-chunks"]')?.getAttribute('content') ?? '';
  const preload = (files: readonly string[], priority: 'high' | 'low', font = false) => {
    for (const file of files) {
      const link = page.createElement('link');
      link.rel = font ? 'preload' : 'modulepreload';
      if (font) {
        link.setAttribute('as', 'font');
        link.type = 'font/woff2';
      }
      link.crossOrigin = '';
      link.setAttribute('fetchpriority', priority);
      link.href = file;
      page.head.append(link);
    }
  };
  preload(pageChunkFiles(listed, 'start'), 'high');
  preload(pageChunkFiles(listed, pageOf(pathname)), 'low');
  preload(listedFiles(listed, 'fonts', 'woff2'), 'low', true);
}
