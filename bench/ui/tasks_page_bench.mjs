// The Tasks page with 5,000 local tasks of one company (4,000 open, 500 snoozed, 500 done)
// over 1,000 documents, half of them e-mailed: "/" until the board is drawn (target 1.5 s), a
// search keystroke until painted (median of 20, target 100 ms), a "tasks-changed" reload until
// applied (700 ms) with the longest main-thread task meanwhile (200 ms), and the page's heap.
// The tasks are made through the serve bridge, as the page makes them; the documents and
// their e-mail records go straight into the documents database (they are only read here).
import { join } from 'node:path';
import { sqlite } from '../../tests/e2e/e2e_support.mjs';
import { mib } from './report.mjs';

const company = 'ACME Traders';
const taskCount = 5000;
const openCount = 4000;
const snoozedCount = 500;
const documentCount = 1000;
const idPrefix = 'bench-task-doc-';
const titleOf = (index) => `Invoice ${index} from Supplier ${index % 97}`;
const searches = ['supplier 5', 'supplier 50'];

const fillSql = `
PRAGMA busy_timeout = 30000;
BEGIN IMMEDIATE;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ${documentCount - 1})
INSERT INTO documents (id, company, sha256, filename, media_type, byte_size, doc_type, status, source, created_at, updated_at)
SELECT '${idPrefix}' || i, '${company}', printf('%064x', 900000 + i), 'upload-' || i || '.pdf', 'application/pdf', 1000, 'invoice', 'ready',
       CASE WHEN i % 2 = 0 THEN 'email' ELSE 'upload' END, '2026-03-01T00:00:00Z', '2026-03-01T00:00:00Z'
FROM n;
INSERT INTO email_intake_items (item_id, org_id, document_id, company, sender, subject, filename, received_at, imported_at)
SELECT 'bench-item-' || substr(id, ${idPrefix.length + 1}), 'org-bench', id, company, 'bills@example.in', 'Invoice ' || substr(id, ${idPrefix.length + 1}),
       'mail-' || substr(id, ${idPrefix.length + 1}) || '.pdf', '2026-03-01T00:00:00Z', '2026-03-01T00:00:00Z'
FROM documents WHERE id LIKE '${idPrefix}%' AND CAST(substr(id, ${idPrefix.length + 1}) AS INTEGER) % 2 = 0;
COMMIT;
SELECT COUNT(*) FROM documents WHERE id LIKE '${idPrefix}%';
`;

const cleanSql = `
PRAGMA busy_timeout = 30000;
BEGIN IMMEDIATE;
DELETE FROM task_events WHERE task_id IN (SELECT id FROM tasks WHERE document_id LIKE '${idPrefix}%' OR title LIKE 'Bench marker %');
DELETE FROM tasks WHERE document_id LIKE '${idPrefix}%' OR title LIKE 'Bench marker %';
DELETE FROM email_intake_items WHERE document_id LIKE '${idPrefix}%';
DELETE FROM documents WHERE id LIKE '${idPrefix}%';
COMMIT;
`;

// Marks the page keeps of its own work: when the board was first drawn and its long tasks.
// `openTotal`: the open tasks the board should count.
function pageMarks(openTotal) {
  const marks = { drawn: null, longTasks: [] };
  window.__benchTasks = marks;
  const drawn = () => {
    const open = document.querySelector('section[aria-label="Open"]');
    return open?.querySelector('h2')?.textContent === `Open ${openTotal}` && open.querySelector('[data-testid="task-card"]') !== null;
  };
  new MutationObserver(() => {
    if (marks.drawn === null && drawn()) marks.drawn = performance.now();
  }).observe(document, { childList: true, subtree: true, characterData: true });
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) marks.longTasks.push({ start: entry.startTime, duration: entry.duration });
  }).observe({ type: 'longtask', buffered: true });
}

async function seed(ui) {
  const count = Number(sqlite(join(ui.dataFolder, 'documents', 'documents.db'), fillSql).trim().split('\n').pop());
  if (count !== documentCount) throw new Error(`the fill left ${count} documents`);
  const made = Date.now();
  const call = async (cmd, args) => {
    const answer = await ui.invoke(cmd, args);
    if (!answer.ok) throw new Error(`${cmd}: ${answer.error}`);
    return answer.value;
  };
  for (let start = 0; start < taskCount; start += 50) {
    await Promise.all(
      Array.from({ length: Math.min(50, taskCount - start) }, async (_, offset) => {
        const index = start + offset;
        const task = await call('task_upsert', {
          input: { company, type: 'provide_statement', title: titleOf(index), documentId: `${idPrefix}${index % documentCount}`, dedupeKey: `bench-${index}`, detail: null, reopen: false },
        });
        if (index >= openCount + snoozedCount) await call('task_resolve', { id: task.id, status: 'done', resolutionJson: JSON.stringify({ action: 'paid_otherwise' }), resolvedBy: 'user' });
        else if (index >= openCount) await call('task_snooze', { id: task.id, until: '2099-04-01T09:00:00Z' });
      }),
    );
  }
  console.log(`made ${taskCount} tasks through the bridge in ${((Date.now() - made) / 1000).toFixed(1)} s`);
}

// How many open cards a search leaves (titles only: no file name holds "supplier").
function openMatches(key) {
  let count = 0;
  for (let index = 0; index < openCount; index += 1) if (titleOf(index).toLowerCase().includes(key)) count += 1;
  return count;
}

export async function benchTasks(ui, { page, runs, reportWithLoad }) {
  // No organization for the company: its tasks stay in the local store.
  await ui.platform?.control('organizations', { answer: 'normal', organizations: [] });
  const database = join(ui.dataFolder, 'documents', 'documents.db');
  sqlite(database, cleanSql);
  await seed(ui);
  // Open tasks of the company that were there before (the program may have made some).
  const before = Number(sqlite(database, `SELECT COUNT(*) FROM tasks WHERE company = '${company}' AND status = 'open';`).trim()) - openCount;
  if (before > 0) console.log(`other open tasks: ${sqlite(database, `SELECT type, title FROM tasks WHERE company = '${company}' AND status = 'open' AND title NOT LIKE 'Invoice %';`).trim()}`);
  await page.context().addInitScript(pageMarks, openCount + before);
  const session = await page.context().newCDPSession(page);
  const loads = [];
  const keystrokes = [];
  const reloads = [];
  const reloadTasks = [];
  const heaps = [];
  try {
    for (let run = 0; run < runs + 1; run += 1) {
      await ui.open('/');
      await page.waitForFunction(() => window.__benchTasks?.drawn !== null, null, { timeout: 120000 });
      const drawn = await page.evaluate(() => window.__benchTasks.drawn);
      // Twenty keystrokes, each until the board shows its result and the next frame is painted.
      const typed = await page.evaluate(
        async ({ words, expected }) => {
          const field = document.querySelector('input[type="search"]');
          const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
          const heading = () => document.querySelector('section[aria-label="Open"] h2')?.textContent;
          const times = [];
          for (let stroke = 0; stroke < 20; stroke += 1) {
            const word = words[stroke % words.length];
            const started = performance.now();
            setter.call(field, word);
            field.dispatchEvent(new Event('input', { bubbles: true }));
            while (heading() !== `Open ${expected[word]}`) await new Promise((resolve) => requestAnimationFrame(resolve));
            await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
            times.push(performance.now() - started);
          }
          setter.call(field, '');
          field.dispatchEvent(new Event('input', { bubbles: true }));
          return times;
        },
        { words: searches, expected: Object.fromEntries(searches.map((word) => [word, openMatches(word)])) },
      );
      await page.waitForFunction((total) => document.querySelector('section[aria-label="Open"] h2')?.textContent === `Open ${total}`, openCount + before, { timeout: 60000 });
      // One more task through the bridge, then "tasks-changed" as the program sends it; the
      // task goes again afterwards.
      const answer = await ui.invoke('task_upsert', { input: { company, type: 'review_document', title: `Bench marker ${run}`, documentId: null, dedupeKey: null, detail: null, reopen: false } });
      if (!answer.ok) throw new Error(`task_upsert: ${answer.error}`);
      const since = await page.evaluate(() => performance.now());
      await ui.invoke('plugin:event|emit', { event: 'tasks-changed', payload: { company } });
      await page.waitForFunction((total) => document.querySelector('section[aria-label="Open"] h2')?.textContent === `Open ${total}`, openCount + before + 1, { timeout: 60000, polling: 'raf' });
      const reload = await page.evaluate((start) => {
        const marks = window.__benchTasks;
        return { applied: performance.now() - start, longest: Math.max(0, ...marks.longTasks.filter((task) => task.start + task.duration >= start).map((task) => task.duration)) };
      }, since);
      await ui.invoke('task_delete', { id: answer.value.id });
      await session.send('HeapProfiler.collectGarbage');
      const { usedSize } = await session.send('Runtime.getHeapUsage');
      // The first load fills the caches: not counted.
      if (run === 0) continue;
      loads.push(drawn);
      keystrokes.push(...typed);
      reloads.push(reload.applied);
      reloadTasks.push(reload.longest);
      heaps.push(usedSize);
    }
  } finally {
    sqlite(database, cleanSql);
  }
  const sorted = [...keystrokes].sort((a, b) => a - b);
  reportWithLoad(`Tasks page with ${taskCount.toLocaleString('en-US')} tasks over ${documentCount.toLocaleString('en-US')} documents, ${runs} runs`, [
    ['"/" until the board is drawn (target 1.5 s)', loads],
    ['search keystroke until painted (target median 100 ms)', keystrokes],
    ['  its 90th percentile', sorted[Math.floor(sorted.length * 0.9)]],
    ['"tasks-changed" until applied (target 700 ms)', reloads],
    ['  longest main-thread task meanwhile (target 200 ms)', reloadTasks],
    ['page heap after collection', heaps, mib],
  ], `the Tasks page, ${taskCount.toLocaleString('en-US')} tasks`);
}
