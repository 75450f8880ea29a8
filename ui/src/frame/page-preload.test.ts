import { afterEach, describe, expect, it } from 'vitest';
import { pageChunkFiles, pageOf, preloadPageChunks } from './page-preload';

const listed = 'start=/assets/start-S9.js;chat=/assets/chat-page-A1.js /assets/money-B_2.js;tasks=/assets/tasks-page-C3.js;rules=';

describe('pageOf', () => {
  it.each([
    ['/chat', 'chat'],
    ['/chat/1f2e', 'chat'],
    ['/documents', 'documents'],
    ['/', 'tasks'],
    ['', 'tasks'],
    ['/nowhere', 'tasks'],
    ['/constructor', 'tasks'],
    ['/toString', 'tasks'],
  ])('%s shows the %s page', (pathname, page) => {
    expect(pageOf(pathname)).toBe(page);
  });
});

describe('pageChunkFiles', () => {
  it('lists the page’s chunks in order', () => {
    expect(pageChunkFiles(listed, 'chat')).toEqual(['/assets/chat-page-A1.js', '/assets/money-B_2.js']);
    expect(pageChunkFiles(listed, 'tasks')).toEqual(['/assets/tasks-page-C3.js']);
  });

  it.each([
    ['a page with nothing listed', listed, 'rules'],
    ['a page not listed', listed, 'inbox'],
    ['no list', '', 'chat'],
  ] as const)('answers none for %s', (_, text, page) => {
    expect(pageChunkFiles(text, page)).toEqual([]);
  });

  it('takes only our own script assets', () => {
    const odd = 'chat=https://elsewhere.example/x.js //elsewhere.example/y.js /assets/../z.js /assets/style.css /assets/ok-1.js';
    expect(pageChunkFiles(odd, 'chat')).toEqual(['/assets/ok-1.js']);
  });
});

describe('preloadPageChunks', () => {
  afterEach(() => {
    document.head.innerHTML = '';
  });

  it("adds a module preload for the start's chunk, ahead at high priority, then for each of the opening page's", () => {
    document.head.innerHTML = `<meta name="zorvane-page-chunks" content="${listed}">`;
    preloadPageChunks('/chat');
    const links = [...document.head.querySelectorAll('link')];
    expect(links.map((link) => [link.rel, link.getAttribute('href'), link.crossOrigin, link.getAttribute('fetchpriority')])).toEqual([
      ['modulepreload', '/assets/start-S9.js', '', 'high'],
      ['modulepreload', '/assets/chat-page-A1.js', '', 'low'],
      ['modulepreload', '/assets/money-B_2.js', '', 'low'],
    ]);
  });

  it('preloads the listed text faces as fonts, last and at low priority, only our own', () => {
    const faces = 'fonts=/assets/inter-400-D4.woff2 https://elsewhere.example/f.woff2 /assets/x.js';
    document.head.innerHTML = `<meta name="zorvane-page-chunks" content="${listed};${faces}">`;
    preloadPageChunks('/rules');
    const links = [...document.head.querySelectorAll('link')];
    expect(links.map((link) => [link.rel, link.getAttribute('href'), link.getAttribute('as'), link.getAttribute('type'), link.crossOrigin, link.getAttribute('fetchpriority')])).toEqual([
      ['modulepreload', '/assets/start-S9.js', null, null, '', 'high'],
      ['preload', '/assets/inter-400-D4.woff2', 'font', 'font/woff2', '', 'low'],
    ]);
  });

  it('preloads no page for the name the start is listed under', () => {
    document.head.innerHTML = `<meta name="zorvane-page-chunks" content="${listed}">`;
    preloadPageChunks('/start');
    expect([...document.head.querySelectorAll('link')].map((link) => link.getAttribute('href'))).toEqual(['/assets/start-S9.js', '/assets/tasks-page-C3.js']);
  });

  it('adds nothing without the list (the development server)', () => {
    preloadPageChunks('/chat');
    expect(document.head.querySelectorAll('link')).toHaveLength(0);
  });
});
