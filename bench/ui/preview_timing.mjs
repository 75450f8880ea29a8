// The click-to-first-page measure of the document sheet's preview, shared by the browser's
// benchmark (handed to the page whole, so it uses nothing from outside itself) and the
// window's driver page (bundled into it).
// Clicks the file's row and resolves, in the page, with the milliseconds until the first
// page's image has loaded.
export function openTimed(name) {
  return new Promise((done, failed) => {
    const row = Array.from(document.querySelectorAll('[data-testid="document-row"]')).find((item) => item.textContent.includes(name));
    if (!row) {
      failed(new Error(`no row for ${name}`));
      return;
    }
    const started = performance.now();
    window.__openStarted = started;
    const image = () => document.querySelector('[data-testid="page-box"] [data-page="1"] img');
    const check = () => {
      const shown = image();
      if (shown && shown.complete && shown.naturalWidth > 0) {
        done(performance.now() - started);
        return true;
      }
      shown?.addEventListener('load', check, { once: true });
      return false;
    };
    const observer = new MutationObserver(() => {
      if (check()) observer.disconnect();
    });
    observer.observe(document.body, { childList: true, subtree: true });
    row.querySelector('button').click();
  });
}

