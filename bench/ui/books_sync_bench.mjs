// "Sync the whole books" on the product's own road: `zorvane serve` (Release) with the
// TallyPrime double serving a generated company (`--generate-vouchers N --months 12`) and the
// platform double, Debian's Chromium clicking the settings page's button.
//
// For 100,000 and 20,000 vouchers: the wall time of the run, TallyPrime requests and their
// reply bytes (as the page received them), platform requests by endpoint, and the page's JS
// heap (used size) sampled every 100 ms through the run: its peak and its growth over the
// heap before the click. Then one voucher changed in each month and the whole books synced
// again: its wall time and reply bytes.
// Targets: heap peak growth under 150 MB at 100,000 and within 1.5× of the 20,000 run; the
// re-sync's reply bytes under 5 % of the first run's.
//
// Each target's verdict is printed at the end ("target …: figure (1 run): met|short"), the
// main one (the re-sync's reply bytes) last.
//
// Run by `scripts/bench ui-books`, after the Release build:
//   node bench/ui/books_sync_bench.mjs [--vouchers 100000,20000] [--months 12] [--live yes]
//     [--zorvane P] [--fake-tally P] [--fake-platform P]
// --live yes adds the heap after a forced collection as each month starts (see measureRun).
import { loadavg } from 'node:os';
import { startUi } from '../../tests/e2e/ui_support.mjs';
import { benchOptions, benchPrograms } from './bench_options.mjs';
import { mib, report } from './report.mjs';

const options = benchOptions({ vouchers: '100000,20000', months: '12', live: 'no' });
const programs = benchPrograms(options);
const company = 'Generated Company';
const identity = { guid: `fake-company-${company}`, booksFrom: '2024-04-01' };
const organization = { id: 'org-bench', name: 'Bench', booksSource: 'tally', tallyCompanyGuid: identity.guid, tallyBooksFrom: identity.booksFrom };
const platformEndpoints = ['books-ledgers', 'books-vouchers-state', 'books-vouchers', 'books-months-finish', 'books-ledger-one'];
const count = (value) => String(value);
// Reply bytes: KiB below a MiB, so a small re-sync still shows its size.
const bytes = (value) => (value < 1024 * 1024 ? `${(value / 1024).toFixed(1)} KiB` : mib(value));

// What the page received from TallyPrime while `work` ran: requests and reply bytes.
async function measureRun(ui, page, work) {
  const tally = { requests: 0, replyBytes: 0 };
  const onFinished = async (request) => {
    if (!request.url().includes('/__zorvane/invoke') || !(request.postData() ?? '').includes('"tally_send_xml"')) return;
    tally.requests += 1;
    tally.replyBytes += (await request.sizes()).responseBodySize;
  };
  page.on('requestfinished', onFinished);
  const session = await page.context().newCDPSession(page);
  const heap = async () => (await session.send('Runtime.getHeapUsage')).usedSize;
  await session.send('HeapProfiler.collectGarbage');
  const before = await heap();
  let peak = before;
  let sampling = true;
  const sampler = (async () => {
    while (sampling) {
      peak = Math.max(peak, await heap().catch(() => peak));
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  })();
  // With --live yes: the heap after a forced collection as each month starts (its state read),
  // what the run holds rather than what it has not collected yet. Off by default: the forced
  // collections lower the sampled peak the targets are judged on.
  let livePeak = null;
  let liveReads = Promise.resolve();
  const onMonth = (request) => {
    if (options.live !== 'yes' || !request.url().includes('/vouchers/state')) return;
    liveReads = liveReads.then(async () => {
      await session.send('HeapProfiler.collectGarbage').catch(() => {});
      livePeak = Math.max(livePeak ?? 0, await heap().catch(() => 0));
    });
  };
  page.on('request', onMonth);
  await ui.platform.control('clear', {});
  const started = performance.now();
  await work();
  const wall = performance.now() - started;
  sampling = false;
  await sampler;
  await liveReads;
  page.off('request', onMonth);
  page.off('requestfinished', onFinished);
  await session.detach();
  const platform = {};
  for (const endpoint of platformEndpoints) platform[endpoint] = (await ui.platform.requests(endpoint)).length;
  return { wall, tally, platform, heapBefore: before, heapPeak: peak, heapGrowth: peak - before, liveGrowth: livePeak === null ? null : livePeak - before };
}

// Runs "Sync the whole books" to its end; a run that does not end with `sent` vouchers sent
// over every month stops the benchmark (no verdict is printed for a wrong result).
async function syncWholeBooks(page, sent) {
  const section = page.getByRole('region', { name: 'Books in Zorvane' });
  await section.getByRole('button', { name: 'Sync the whole books' }).click();
  await section.getByRole('button', { name: 'Sync these months' }).waitFor({ timeout: 1_800_000 });
  const message = (await section.locator('p.mt-3.text-sm').textContent()) ?? '';
  if (!message.startsWith(`Synced ${options.months} months `) || !message.endsWith(`: ${sent} new or changed vouchers.`)) {
    throw new Error(`the run did not end as it should (${sent} vouchers sent): ${message}`);
  }
  return message;
}

async function benchVouchers(vouchers) {
  const ledgers = 200;
  const ui = await startUi({
    ...programs,
    signedIn: true,
    settings: { tallyCompany: company },
    tallyArgs: ['--generate-ledgers', String(ledgers), '--generate-vouchers', String(vouchers), '--months', options.months],
  });
  try {
    await ui.platform.control('organizations', { organizations: [organization] });
    const page = await ui.open('/settings');
    const ledgerSection = page.getByRole('region', { name: 'Ledgers for the rule agent' });
    await ledgerSection.getByRole('button', { name: 'Sync ledgers' }).click();
    await ledgerSection.getByText(/^Synced \d+ ledgers and \d+ groups\.$/).waitFor({ timeout: 600_000 });

    const first = await measureRun(ui, page, async () => console.log(`  ${vouchers}: ${await syncWholeBooks(page, vouchers)}`));
    reportFirst(vouchers, first);
    // One voucher changed in each month: the first voucher of each month moves to another ledger.
    const months = Number(options.months);
    for (let index = 0; index < months; index += 1) {
      const month = 3 + index;
      const date = `${2024 + Math.floor(month / 12)}${String(1 + (month % 12)).padStart(2, '0')}${String(1 + (index % 28)).padStart(2, '0')}`;
      const changed = await ui.invoke('tally_replace_voucher_ledger', {
        date,
        voucherType: 'Journal',
        voucherNumber: String(index + 1),
        fromLedger: `Ledger ${String((index % ledgers) + 1).padStart(6, '0')}`,
        toLedger: `Ledger ${String(((index + 7) % ledgers) + 1).padStart(6, '0')}`,
        company,
      });
      if (!changed.ok || changed.value?.ok === false) throw new Error(`could not change voucher ${index + 1}: ${JSON.stringify(changed)}`);
    }
    const again = await measureRun(ui, page, async () => console.log(`  ${vouchers} again: ${await syncWholeBooks(page, months)}`));
    return { first, again };
  } finally {
    await ui.stop();
  }
}

// The first run's figures, printed as soon as it ends.
function reportFirst(vouchers, first) {
  report(`"Sync the whole books", ${vouchers.toLocaleString('en')} vouchers over ${options.months} months`, [
    ['wall', first.wall],
    ['TallyPrime requests', first.tally.requests, count],
    ['TallyPrime reply bytes', first.tally.replyBytes, bytes],
    ...platformEndpoints.map((endpoint) => [`platform ${endpoint}`, first.platform[endpoint], count]),
    ['JS heap before', first.heapBefore, mib],
    ['JS heap peak', first.heapPeak, mib],
    ['JS heap peak growth (target < 150 MiB at 100,000)', first.heapGrowth, mib],
    ...(first.liveGrowth === null ? [] : [['JS heap after a collection at month starts, highest growth', first.liveGrowth, mib]]),
  ]);
}

const verdict = (target, figure, met) => console.log(`target ${target}: ${figure} (1 run): ${met ? 'met' : 'short'}`);
const percent = (value) => `${value.toFixed(2)} %`;

console.log(`load average at the start: ${loadavg().map((value) => value.toFixed(1)).join(', ')}`);
const results = {};
const resyncShares = {};
for (const vouchers of options.vouchers.split(',').map(Number)) {
  const { first, again } = await benchVouchers(vouchers);
  results[vouchers] = first;
  resyncShares[vouchers] = (100 * again.tally.replyBytes) / Math.max(1, first.tally.replyBytes);
  report(`Again after one voucher changed per month, ${vouchers.toLocaleString('en')} vouchers`, [
    ['wall', again.wall],
    ['TallyPrime requests', again.tally.requests, count],
    ['TallyPrime reply bytes', again.tally.replyBytes, bytes],
    ['reply bytes / first run (target < 5 %)', resyncShares[vouchers], percent],
    ...platformEndpoints.map((endpoint) => [`platform ${endpoint}`, again.platform[endpoint], count]),
    ['JS heap peak growth', again.heapGrowth, mib],
  ]);
}
const sizes = Object.keys(results).map(Number).sort((a, b) => b - a);
const largest = sizes[0];
let ratio = null;
if (sizes.length >= 2) {
  ratio = results[largest].heapGrowth / Math.max(1, results[sizes[1]].heapGrowth);
  report('Heap growth, largest run against the next (target within 1.5×)', [['ratio', ratio, (value) => `${value.toFixed(2)}×`]]);
}
console.log(`\nload average at the end: ${loadavg().map((value) => value.toFixed(1)).join(', ')}`);
verdict(`JS heap peak growth at ${largest.toLocaleString('en')} vouchers under 150 MiB`, mib(results[largest].heapGrowth), results[largest].heapGrowth < 150 * 1024 * 1024);
if (ratio !== null) verdict(`JS heap peak growth at ${largest.toLocaleString('en')} within 1.5x of ${sizes[1].toLocaleString('en')}`, `${ratio.toFixed(2)}x`, ratio <= 1.5);
const worstShare = Math.max(...Object.values(resyncShares));
verdict('re-sync reply bytes under 5 % of the first run (the larger share of the sizes run)', percent(worstShare), worstShare < 5);
