// The Documents page with 100,000 documents of one company, each with 1 KB of text, filled
// into the program's documents database in one sqlite3 run while it serves: the list's
// answer, the first rows after it, the rows drawn, scrolling, a type filter, a search
// keystroke and a burst of 1,000 status events.
import { join } from 'node:path';
import { sqlite } from '../../tests/e2e/e2e_support.mjs';
import { verdict } from './report.mjs';

export const documentCount = 100_000;
const receiptEvery = 5;
const searchWord = 'kiwi7';
const searchHits = 100;

// 1 KB of text per document: its number, a word that one document in fifty holds, filler.
// Counted by their own ids: the page may hold documents of the sections run before it.
const fillSql = `
PRAGMA busy_timeout = 30000;
BEGIN IMMEDIATE;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ${documentCount - 1})
INSERT INTO documents (id, company, sha256, filename, media_type, byte_size, doc_type, status, source, created_at, updated_at)
SELECT 'doc-' || i, 'ACME Traders', printf('%064x', i), 'bill-' || i || '.pdf', 'application/pdf', 100000 + i,
       CASE WHEN i % ${receiptEvery} = 0 THEN 'receipt' ELSE 'invoice' END, 'ready', 'upload',
       strftime('%Y-%m-%dT%H:%M:%SZ', 1780000000 - i * 30, 'unixepoch'), strftime('%Y-%m-%dT%H:%M:%SZ', 1780000000 - i * 30, 'unixepoch')
FROM n;
INSERT INTO document_text (document_id, content, method)
SELECT id, 'Bill ' || substr(id, 5) || ' kiwi' || (CAST(substr(id, 5) AS INTEGER) % 50) || ' ' ||
       substr(replace(hex(zeroblob(100)), '00', 'ledger amount supplier goods paid tax invoice dated '), 1, 1000), 'layout'
FROM documents WHERE id GLOB 'doc-[0-9]*';
COMMIT;
PRAGMA wal_checkpoint(TRUNCATE);
SELECT COUNT(*) FROM documents WHERE id GLOB 'doc-[0-9]*';
SELECT COUNT(*) FROM documents WHERE company = 'ACME Traders';
`;

// Marks the page keeps of its own work: when the first list and search answers arrived and
// when the first row was drawn; long tasks as they happen.
function pageMarks() {
  const marks = { answers: {}, firstRow: null, longTasks: [] };
  window.__benchDocuments = marks;
  const original = window.fetch.bind(window);
  window.fetch = async (input, init) => {
    const body = typeof init?.body === 'string' ? init.body : '';
    const command = body.match(/"cmd":"(document_list|document_search)"/)?.[1];
    const sent = performance.now();
    const response = await original(input, init);
    if (!command) return response;
    const read = response.text.bind(response);
    response.text = async () => {
      const text = await read();
      (marks.answers[command] ??= []).push({ sent, answered: performance.now(), bytes: text.length });
      return text;
    };
    return response;
  };
  new MutationObserver(() => {
    if (marks.firstRow === null && document.querySelector('[data-testid="document-row"]')) marks.firstRow = performance.now();
  }).observe(document, { childList: true, subtree: true });
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) marks.longTasks.push({ start: entry.startTime, duration: entry.duration });
  }).observe({ type: 'longtask', buffered: true });
}

const p95 = (values) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * 0.95))];

export async function benchDocuments(ui, { page, runs, reportWithLoad }) {
  const database = join(ui.dataFolder, 'documents', 'documents.db');
  const filled = Date.now();
  const [count, listed] = sqlite(database, fillSql).trim().split('\n').slice(-2).map(Number);
  if (count !== documentCount) throw new Error(`the fill left ${count} documents`);
  // The company's whole list: the filled documents and any an earlier section stored.
  console.log(`filled ${count} documents in ${((Date.now() - filled) / 1000).toFixed(1)} s`);
  await page.context().addInitScript(pageMarks);

  const loads = [];
  const scrolls = [];
  const filters = [];
  const searches = [];
  const bursts = [];
  for (let run = 0; run < runs + 1; run += 1) {
    await ui.open('/documents');
    await page.waitForFunction((total) => document.querySelector('[data-testid="document-row"]')?.getAttribute('aria-setsize') === String(total), listed, { timeout: 120000 });
    const load = await page.evaluate(() => {
      const marks = window.__benchDocuments;
      const first = marks.answers.document_list[0];
      return { answer: first.answered - first.sent, firstRows: marks.firstRow - first.answered, rows: document.querySelectorAll('[data-testid="document-row"]').length, bytes: first.bytes };
    });
    // Scrolling the list a screen a frame.
    const scroll = await page.evaluate(async () => {
      const list = document.querySelector('[data-testid="document-list"]');
      const frames = [];
      let last = await new Promise((resolve) => requestAnimationFrame(resolve));
      for (let frame = 0; frame < 120; frame += 1) {
        list.scrollTop += list.clientHeight;
        const now = await new Promise((resolve) => requestAnimationFrame(resolve));
        frames.push(now - last);
        last = now;
      }
      return { frames, rows: document.querySelectorAll('[data-testid="document-row"]').length };
    });
    // The type filter, from the choice to the narrowed rows.
    const filter = await page.evaluate(async (expected) => {
      const select = document.querySelector('select[aria-label="Type"]');
      const started = performance.now();
      select.value = 'receipt';
      select.dispatchEvent(new Event('change', { bubbles: true }));
      while (document.querySelector('[data-testid="document-row"]')?.getAttribute('aria-setsize') !== String(expected)) await new Promise((resolve) => requestAnimationFrame(resolve));
      const shown = performance.now() - started;
      select.value = '';
      select.dispatchEvent(new Event('change', { bubbles: true }));
      return shown;
    }, documentCount / receiptEvery);
    await page.waitForFunction((total) => document.querySelector('[data-testid="document-row"]')?.getAttribute('aria-setsize') === String(total), listed, { timeout: 120000 });
    // A search typed a letter at a time; the last keystroke to the hits, less the wait.
    const search = await page.evaluate(
      async ({ word, hits }) => {
        const field = document.querySelector('input[aria-label="Search documents"]');
        const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
        const typeText = (text) => {
          setter.call(field, text);
          field.dispatchEvent(new Event('input', { bubbles: true }));
        };
        for (let end = 1; end < word.length; end += 1) {
          typeText(word.slice(0, end));
          await new Promise((resolve) => setTimeout(resolve, 60));
        }
        const started = performance.now();
        typeText(word);
        while (document.querySelector('[data-testid="document-row"]')?.getAttribute('aria-setsize') !== String(hits) || !document.querySelector('[data-testid="document-snippet"]')) {
          await new Promise((resolve) => requestAnimationFrame(resolve));
        }
        const shown = performance.now() - started - 250;
        typeText('');
        return shown;
      },
      { word: searchWord, hits: searchHits },
    );
    await page.waitForFunction((total) => document.querySelector('[data-testid="document-row"]')?.getAttribute('aria-setsize') === String(total), listed, { timeout: 120000 });
    // 1,000 status events through the program, as the worker would send them.
    const before = await page.evaluate(() => performance.now());
    for (let batch = 0; batch < 1000; batch += 50) {
      await Promise.all(
        Array.from({ length: 50 }, (_, index) =>
          ui.invoke('plugin:event|emit', { event: 'document-status-changed', payload: { documentId: `doc-${(batch + index) * 97}`, status: run % 2 ? 'ready' : 'failed', docType: null, error: 'Unreadable' } }),
        ),
      );
    }
    await page.waitForTimeout(500);
    const longest = await page.evaluate((since) => Math.max(0, ...window.__benchDocuments.longTasks.filter((task) => task.start >= since).map((task) => task.duration)), before);
    // The first load fills the caches: not counted.
    if (run === 0) continue;
    loads.push(load);
    scrolls.push({ p95: p95(scroll.frames), rows: scroll.rows });
    filters.push(filter);
    searches.push(search);
    bursts.push(longest);
  }
  const count0 = (values) => (value) => `${value}`;
  reportWithLoad(`Documents page with ${documentCount.toLocaleString('en-US')} documents of 1 KB text, ${runs} runs`, [
    ['list answer', loads.map((load) => load.answer)],
    ['first rows after the answer (target 300 ms)', loads.map((load) => load.firstRows)],
    ['rows in the DOM (under 300)', loads.map((load) => Math.max(load.rows, 0)), count0()],
    ['  rows in the DOM while scrolling', scrolls.map((scroll) => scroll.rows), count0()],
    ['scroll frame p95 (target 20 ms)', scrolls.map((scroll) => scroll.p95)],
    ['type filter to rows (target 500 ms)', filters],
    ['search keystroke to rows, after the 250 ms wait (target 250 ms)', searches],
    ['1,000 status events, longest task (target 50 ms)', bursts],
  ], `the Documents page, ${documentCount.toLocaleString('en-US')} documents`);
  verdict(`the Documents page, ${documentCount.toLocaleString('en-US')} documents: rows in the DOM under 300`, loads.map((load) => Math.max(load.rows, 0)), 299, String);
}
