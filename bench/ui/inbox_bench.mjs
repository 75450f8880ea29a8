// The e-mail intake and the inbox page on the product's own road: `zorvane serve` (Release),
// Debian's Chromium, the platform double.
//
// - The inbox page with 10,000 items on the platform (200 pages of 50) and 10,000 local
//   records of them: from the arrival of the last page to the first paint of the table
//   (target under 1 s) and to every row drawn, and from the page's start.
// - A 25 MiB e-mailed file from the start of its download to the call of
//   `intake_import_item`: the time, and the page's JS heap at its highest meanwhile.
//
// Run by `scripts/bench ui-inbox`, after the Release build:
//   node bench/ui/inbox_bench.mjs [--runs N] [--zorvane P] [--fake-tally P] [--fake-platform P]
import { loadavg } from 'node:os';
import { startUi } from '../../tests/e2e/ui_support.mjs';
import { benchOptions, benchPrograms } from './bench_options.mjs';
import { mib, report } from './report.mjs';

const options = benchOptions({ runs: 3 });
const runs = Number(options.runs);
const programs = benchPrograms(options);

const acme = 'ACME Traders';
const organization = { id: 'org-acme', name: 'ACME Traders', booksSource: 'tally', tallyCompanyGuid: '5f2c1a7e-0000-4000-8000-acme00000001', tallyBooksFrom: '2024-04-01' };
// 9,999 old items and the big file: 10,000 on the platform, 200 pages, the page's limit.
const itemCount = 10_000;
const oldCount = itemCount - 1;
const bigFileBytes = 26_214_400;
// Older than the intake's first look-back (7 days), so only the big file is imported.
const oldTime = (index) => new Date(Date.UTC(2025, 0, 1) + index * 60_000).toISOString();
const oldItem = (index) => ({
  id: `bench-${String(index).padStart(5, '0')}`,
  receivedAt: oldTime(index),
  sender: `vendor${index % 97}@example.invalid`,
  subject: `Invoice ${index}`,
  filename: `invoice-${index}.pdf`,
  mime: 'application/pdf',
  sizeBytes: 2048 + index,
});

const ui = await startUi({ zorvane: programs.zorvane, fakeTally: programs.fakeTally, fakePlatform: programs.fakePlatform, signedIn: true, settings: { tallyCompany: acme } });
const { page, platform } = ui;

async function command(name, args) {
  const answer = await ui.invoke(name, args);
  if (!answer.ok) throw new Error(`${name}: ${answer.error}`);
  return answer.value;
}

async function seed() {
  await platform.control('organizations', { organizations: [organization] });
  for (let start = 0; start < oldCount; start += 1000) {
    const length = Math.min(1000, oldCount - start);
    await platform.control('inbox', { org: organization.id, items: Array.from({ length }, (_, offset) => oldItem(start + offset)) });
  }
  // The local records: what this computer did with each item (here: each recorded failed).
  const batch = 200;
  for (let start = 0; start < oldCount; start += batch) {
    await Promise.all(
      Array.from({ length: Math.min(batch, oldCount - start) }, (_, offset) => {
        const item = oldItem(start + offset);
        return command('intake_record_error', { item: { ...item, runId: `run-${item.id}`, orgId: organization.id }, error: 'Recorded for the benchmark' });
      }),
    );
  }
}

// From the start of the big file's download to the import command, measured in the page (its
// own fetch calls), with the page's heap sampled meanwhile.
async function benchBigFile() {
  await platform.control('inbox', {
    org: organization.id,
    items: [{ id: 'big-file', receivedAt: new Date().toISOString(), filename: 'big.pdf', mime: 'application/pdf', sizeBytes: bigFileBytes }],
  });
  await ui.open('/');
  const cdp = await page.context().newCDPSession(page);
  let peak = 0;
  let times = null;
  while (times === null) {
    const { usedSize } = await cdp.send('Runtime.getHeapUsage');
    peak = Math.max(peak, usedSize);
    times = await page.evaluate(() => {
      const { download, imported } = window.__benchTimes;
      if (imported === undefined) return null;
      const file = performance.getEntriesByType('resource').find((entry) => entry.name.includes('/items/big-file/file'));
      return { download, imported, downloaded: file?.responseEnd ?? download };
    });
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  // A last sample while the import waits; then the import ends before anything else.
  peak = Math.max(peak, (await cdp.send('Runtime.getHeapUsage')).usedSize);
  await page.waitForFunction(() => window.__benchTimes.importDone !== undefined, null, { timeout: 300_000 });
  await cdp.send('HeapProfiler.collectGarbage');
  const { usedSize: after } = await cdp.send('Runtime.getHeapUsage');
  return { time: times.imported - times.download, download: times.downloaded - times.download, peak, after };
}

// One load of the inbox page: the time from the last page's arrival to the first paint with
// every row, and from the page's start.
async function loadInbox(rows) {
  await ui.open('/inbox');
  return page.evaluate(
    (wanted) =>
      new Promise((resolve) => {
        const times = {};
        // The frame after the one that holds the rows is drawn once they are painted.
        const paintedAt = (name) =>
          requestAnimationFrame(() =>
            setTimeout(() => {
              times[name] = performance.now();
              if (times.first !== undefined && times.all !== undefined) finish();
            }),
          );
        const finish = () => {
          // The listings that arrived before the table was drawn (the intake's own poll lists
          // too, at the start and every 45 s).
          const pages = performance
            .getEntriesByType('resource')
            .filter((entry) => entry.name.includes('/api/sablewick/inbox/items?') && entry.responseEnd <= times.first);
          const lastPage = Math.max(...pages.map((entry) => entry.responseEnd));
          // The commands the page sent after the last page (the local records, the received
          // documents, the tasks): what is left is the page's own work.
          const commands = performance
            .getEntriesByType('resource')
            .filter((entry) => entry.name.includes('/__zorvane/invoke') && entry.startTime >= lastPage && entry.responseEnd <= times.first);
          const commandsDone = Math.max(lastPage, ...commands.map((entry) => entry.responseEnd));
          resolve({
            firstPaint: times.first - lastPage,
            commands: commandsDone - lastPage,
            allRows: times.all - lastPage,
            fromStart: times.first,
            pages: pages.length,
          });
        };
        const check = () => {
          const count = document.querySelectorAll('[data-testid="inbox-row"]').length;
          if (count > 0 && times.firstSeen === undefined) {
            times.firstSeen = true;
            paintedAt('first');
          }
          if (count < wanted) return false;
          paintedAt('all');
          return true;
        };
        if (check()) return;
        const observer = new MutationObserver(() => {
          if (check()) observer.disconnect();
        });
        observer.observe(document.body, { childList: true, subtree: true });
      }),
    rows,
  );
}

// Every listing request stays in the page's resource timings (250 by default), and the
// page's own calls of fetch mark when the big file's download starts and its import is sent.
await page.addInitScript(() => {
  performance.setResourceTimingBufferSize(100_000);
  window.__benchTimes = {};
  const original = window.fetch;
  window.fetch = function (input, init) {
    const address = String(input instanceof Request ? input.url : input);
    if (address.includes('/items/big-file/file')) window.__benchTimes.download ??= performance.now();
    if (typeof init?.body === 'string' && init.body.slice(0, 80).includes('intake_import_item') && window.__benchTimes.imported === undefined) {
      window.__benchTimes.imported = performance.now();
      // The heap is sampled between the page's tasks: wait, with the file's text alive, so
      // the sampling sees it.
      return new Promise((resolve) => setTimeout(resolve, 500))
        .then(() => original.call(this, input, init))
        .finally(() => {
          window.__benchTimes.importDone = performance.now();
        });
    }
    return original.call(this, input, init);
  };
});

try {
  await seed();
  const big = await benchBigFile();
  report(`A 25 MiB e-mailed file, download to intake_import_item (load average ${loadavg().map((value) => value.toFixed(1)).join(' ')})`, [
    ['time', big.time],
    ['of which the download', big.download],
    ['page JS heap at its highest (sampled, the import sent)', big.peak, mib],
    ['page JS heap after, collected', big.after, mib],
  ]);
  const ids = Array.from({ length: oldCount }, (_, index) => oldItem(index).id);
  const started = performance.now();
  await command('intake_items_by_ids', { itemIds: ids });
  report('The local records through serve', [['intake_items_by_ids of 9,999 ids', performance.now() - started]]);
  const loads = [];
  for (let run = 0; run < runs; run += 1) loads.push(await loadInbox(itemCount));
  report(`The inbox page with ${itemCount} platform items and ${itemCount} local records (${loads[0].pages} listing requests)`, [
    ['last page to the table\'s first paint (target < 1 s)', loads.map((load) => load.firstPaint)],
    ['  of which the commands after the last page', loads.map((load) => load.commands)],
    ['last page to every row drawn', loads.map((load) => load.allRows)],
    ['page start to the table\'s first paint', loads.map((load) => load.fromStart)],
  ], { verdicts: `the inbox page, ${itemCount.toLocaleString('en-US')} items` });
} finally {
  await ui.stop();
}
