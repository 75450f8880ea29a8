// The e-mail intake and the inbox page on the product's own road: `zorvane serve` (Release),
// Debian's Chromium, the platform double.
//
// - The inbox page with 10,000 items on the platform (200 pages of 50) and 10,000 local
//   records of them: from the arrival of the last page to the first paint of the table with
//   every row (target under 1 s), and the whole load from the page's start.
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

// From the start of the big file's download to the import command, with the page's heap.
async function benchBigFile() {
  await platform.control('inbox', {
    org: organization.id,
    items: [{ id: 'big-file', receivedAt: new Date().toISOString(), filename: 'big.pdf', mime: 'application/pdf', sizeBytes: bigFileBytes }],
  });
  const times = {};
  const onRequest = (request) => {
    if (request.url().includes('/items/big-file/file')) times.download ??= performance.now();
    else if (request.url().includes('/__zorvane/invoke') && times.download !== undefined && times.imported === undefined) {
      // The body runs to tens of megabytes: only its start is looked at.
      const body = request.postDataBuffer();
      if (body && body.subarray(0, 64).toString().includes('intake_import_item')) times.imported = performance.now();
    }
  };
  page.on('request', onRequest);
  await ui.open('/');
  const cdp = await page.context().newCDPSession(page);
  let peak = 0;
  while (times.imported === undefined) {
    const { usedSize } = await cdp.send('Runtime.getHeapUsage');
    peak = Math.max(peak, usedSize);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  page.off('request', onRequest);
  await cdp.send('HeapProfiler.collectGarbage');
  const { usedSize: after } = await cdp.send('Runtime.getHeapUsage');
  return { time: times.imported - times.download, peak, after };
}

// One load of the inbox page: the time from the last page's arrival to the first paint with
// every row, and from the page's start.
async function loadInbox(rows) {
  await ui.open('/inbox');
  return page.evaluate(
    (wanted) =>
      new Promise((resolve) => {
        const check = () => {
          if (document.querySelectorAll('[data-testid="inbox-row"]').length < wanted) return false;
          // The frame after the one that holds the rows is drawn once they are painted.
          requestAnimationFrame(() =>
            setTimeout(() => {
              const painted = performance.now();
              const pages = performance.getEntriesByType('resource').filter((entry) => entry.name.includes('/api/sablewick/inbox/items?'));
              const lastPage = Math.max(...pages.map((entry) => entry.responseEnd));
              resolve({ afterLastPage: painted - lastPage, fromStart: painted, pages: pages.length });
            }),
          );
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

try {
  await seed();
  const big = await benchBigFile();
  report(`A 25 MiB e-mailed file, download to intake_import_item (load average ${loadavg().map((value) => value.toFixed(1)).join(' ')})`, [
    ['time', big.time],
    ['page JS heap at its highest', big.peak, mib],
    ['page JS heap after, collected', big.after, mib],
  ]);
  const loads = [];
  for (let run = 0; run < runs; run += 1) loads.push(await loadInbox(itemCount));
  report(`The inbox page with ${itemCount} platform items and ${itemCount} local records (${loads[0].pages} listing requests)`, [
    ['last page to first paint of every row (target < 1 s)', loads.map((load) => load.afterLastPage)],
    ['page start to first paint of every row', loads.map((load) => load.fromStart)],
  ]);
} finally {
  await ui.stop();
}
