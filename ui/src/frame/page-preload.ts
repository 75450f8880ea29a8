// The page an address shows, and that page's chunks fetched ahead. The build names each
// page's chunks in index.html (`<meta name="zorvane-page-chunks" content="chat=/assets/a.js
// /assets/b.js;tasks=…">`), so main.tsx asks for the opening page's chunks beside the start's
// rather than once the start has been fetched and run. Fetched only: they run when the router
// imports the page.
export const pageNames = ['chat', 'documents', 'parse', 'tasks', 'inbox', 'rules', 'expenses', 'vouchers', 'settings'] as const;
export type PageName = (typeof pageNames)[number];

// "/" and unknown addresses go on to the tasks page.
export function pageOf(pathname: string): PageName {
  const first = pathname.split('/').filter(Boolean)[0] ?? '';
  return (pageNames as readonly string[]).includes(first) ? (first as PageName) : 'tasks';
}

// The chunk addresses the build listed for `page`; only our own assets.
export function pageChunkFiles(listed: string, page: PageName): string[] {
  for (const entry of listed.split(';')) {
    const [name, files = ''] = entry.split('=');
    if (name === page) return files.split(' ').filter((file) => /^\/assets\/[\w.-]+\.js$/.test(file));
  }
  return [];
}

export function preloadPageChunks(pathname: string, page: Document = document): void {
  const listed = page.querySelector('meta[name="zorvane-page-chunks"]')?.getAttribute('content') ?? '';
  for (const file of pageChunkFiles(listed, pageOf(pathname))) {
    const link = page.createElement('link');
    link.rel = 'modulepreload';
    link.crossOrigin = '';
    link.href = file;
    page.head.append(link);
  }
}
