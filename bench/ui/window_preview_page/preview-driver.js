// Runs in the desktop window beside the interface (loaded after it by the window preview
// benchmark's page): opens the Documents page from the sidebar, then one stored 100-page PDF
// after another ("preview-1.pdf", "preview-2.pdf", …, named in the order they are opened),
// each from the click on its row until the sheet's first page image has loaded, the page loaded afresh before each open so that nothing of an
// earlier open is at hand in its memory. Each open is written to the application log (source
// "bench", message "preview open") with where the first page's request started and how long
// it took; "preview done" ends the run, "preview failed" says why it stopped. The measure is
// the browser benchmark's own (preview_timing.mjs), bundled in by build.mjs.
import { openTimed } from '../preview_timing.mjs';

(() => {
  const handler = window.webkit?.messageHandlers?.zorvane;
  if (!handler) return;
  const send = (cmd, args) => handler.postMessage(JSON.stringify({ cmd, args }));
  const log = (message, data) => send('app_log', { level: 'info', source: 'bench', message, data: data ?? null });
  const key = 'zorvane.bench.previewOpen';
  const opens = Number(new URLSearchParams(location.search).get('opens') || sessionStorage.getItem(`${key}.count`) || 6);
  sessionStorage.setItem(`${key}.count`, String(opens));
  const index = Number(sessionStorage.getItem(key) || 0);
  const until = (test, what, limit = 120000) =>
    new Promise((done, failed) => {
      const started = performance.now();
      const check = () => {
        const value = test();
        if (value) done(value);
        else if (performance.now() - started > limit) failed(new Error(`waited ${limit} ms for ${what}`));
        else setTimeout(check, 50);
      };
      check();
    });
  const rowOf = (name) => Array.from(document.querySelectorAll('[data-testid="document-row"]')).find((row) => row.textContent.includes(name));

  async function run() {
    if (index >= opens) return;
    if (index === 0) await send('document_queue_pause', {});
    // The start may still move to its first page after the sidebar shows: the Documents link
    // is clicked again until the Documents page is the one shown.
    const name = `preview-${index + 1}.pdf`;
    await until(() => {
      if (location.pathname === '/documents' && rowOf(name)) return true;
      if (location.pathname !== '/documents') document.querySelector('a[href="/documents"]')?.click();
      return false;
    }, `the Documents page with the row of ${name}`);
    performance.clearResourceTimings();
    // When the first page's image is put in the page (its request starts then): WebKit keeps no
    // resource timing for the window's own scheme.
    let imageAt = null;
    const watch = new MutationObserver(() => {
      if (imageAt === null && document.querySelector('[data-testid="page-box"] [data-page="1"] img')) imageAt = performance.now();
    });
    watch.observe(document.body, { childList: true, subtree: true });
    const ms = await openTimed(name);
    watch.disconnect();
    const started = window.__openStarted;
    const entry = performance.getEntriesByType('resource').find((item) => item.name.includes('/pages/1?'));
    const sizes = performance.getEntriesByType('resource').length;
    await log('preview open', {
      index,
      name,
      ms,
      pageRequestStart: entry ? entry.startTime - started : null,
      pageRequestDuration: entry ? entry.responseEnd - entry.startTime : null,
      resources: sizes,
      imageAfter: imageAt === null ? null : imageAt - started,
    });
    sessionStorage.setItem(key, String(index + 1));
    if (index + 1 >= opens) await log('preview done', { opens });
    else location.reload();
  }
  const start = () => run().catch((failure) => log('preview failed', { text: `${failure?.message ?? failure} (at ${location.pathname}: ${document.body.innerText.slice(0, 300)})` }));
  if (document.readyState === 'complete') start();
  else window.addEventListener('load', start, { once: true });
})();
