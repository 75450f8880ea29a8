// "Sync the whole books" on the product's own road: `zorvane serve` (Release) with the
// TallyPrime double serving a generated company (`--generate-vouchers N --months 12`) and the
// platform double, Debian's Chromium clicking the settings page's button.
//
// For 100,000 and 20,000 vouchers: the wall time of the run, TallyPrime requests and their
// reply bytes (as the page received them), platform requests by endpoint, and the page's JS
// heap (used size) sampled every 100 ms through the run: its peak and its growth over the
// heap before the click; and the heap the run holds: the used size right after a forced
// collection as each month starts (what the run keeps from month to month), and once a second
// through the run (a month's own working set too), each at its highest. Then one voucher
// changed in each month and the whole books synced again: its wall time and reply bytes.
// Targets: the heap held as each month starts, after a collection (the peak before one counts
// garbage not yet collected, not memory the run holds), growing under 150 MiB at 100,000 and
// within 1.5× of the 20,000 run; the re-sync's reply bytes under 5 % of the first run's. The
// sampled peak and the heap held within a month are reported beside them.
//
// Each target's verdict is printed at the end ("target …: figure (1 run): met|short"), the
// main one (the re-sync's reply bytes) last.
//
// Run by `scripts/bench ui-books`, after the Release build:
//   node bench/ui/books_sync_bench.mjs [--vouchers 100000,20000] [--months 12] [--live no]
//     [--zorvane P] [--fake-tally P] [--fake-platform P]
// --live no leaves out the forced collections (the sampled peak alone; no heap verdicts).
import { loadavg } from 'node:os';
import { startUi } from '../../tests/e2e/ui_support.mjs';
import { benchOptions, benchPrograms } from './bench_options.mjs';
import { mib, report } from './report.mjs';

const options = benchOptions({ vouchers: '100000,20000', months: '12', live: 'yes' });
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
  // Unless --live no: the heap right after a forced collection, what the run holds rather than
  // what it has not collected yet: as each month starts (its state read), and once a second.
  const live = { monthStarts: null, anyTime: null };
  let liveReads = Promise.resolve();
  const collected = (monthStart) => {
    liveReads = liveReads.then(async () => {
      await session.send('HeapProfiler.collectGarbage').catch(() => {});
      const used = await heap().catch(() => 0);
      live.anyTime = Math.max(live.anyTime ?? 0, used);
      if (monthStart) live.monthStarts = Math.max(live.monthStarts ?? 0, used);
    });
  };
  const onMonth = (request) => {
    if (request.url().includes('/vouchers/state')) collected(true);
  };
  const everySecond = options.live === 'yes' ? setInterval(() => collected(false), 1000) : null;
  if (options.live === 'yes') page.on('request', onMonth);
  await ui.platform.control('clear', {});
  const started = performance.now();
  await work();
  const wall = performance.now() - started;
  sampling = false;
  if (everySecond) clearInterval(everySecond);
  await sampler;
  await liveReads;
  page.off('request', onMonth);
  page.off('requestfinished', onFinished);
  await session.detach();
  const platform = {};
  for (const endpoint of platformEndpoints) platform[endpoint] = (await ui.platform.requests(endpoint)).length;
  return { wall, tally, platform, heapBefore: before, heapPeak: peak, heapGrowth: peak - before, liveGrowth: live.monthStarts === null ? null : live.monthStarts - before, anyTimeGrowth: live.anyTime === null ? null : live.anyTime - before };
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
    // The change reads only its own day's vouchers (as the Vouchers page reads its period), not
    // the whole books before each of the twelve.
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
        from: date,
        to: date,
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
    ['JS heap peak growth, garbage included', first.heapGrowth, mib],
    ...(first.liveGrowth === null
      ? []
      : [
          ['JS heap held as a month starts, after a collection: highest growth (target < 150 MiB at 100,000)', first.liveGrowth, mib],
          ['JS heap held at any second, after a collection: highest growth', first.anyTimeGrowth, mib],
        ]),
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
// The heap held (after a collection) unless --live no; the sampled peak with its garbage is
// reported beside it.
const held = (size) => results[size].liveGrowth;
const judged = held(largest) !== null;
const ratioOf = (growth) => (sizes.length >= 2 ? growth(largest) / Math.max(1, growth(sizes[1])) : null);
const peakRatio = ratioOf((size) => results[size].heapGrowth);
const heldRatio = judged ? ratioOf(held) : null;
const anyTimeRatio = judged ? ratioOf((size) => results[size].anyTimeGrowth) : null;
if (peakRatio !== null) {
  report('Heap growth, largest run against the next', [
    ...(heldRatio === null
      ? []
      : [
          ['held as a month starts, after a collection (target within 1.5×)', heldRatio, (value) => `${value.toFixed(2)}×`],
          ['held at any second, after a collection', anyTimeRatio, (value) => `${value.toFixed(2)}×`],
        ]),
    ['sampled peak, garbage included', peakRatio, (value) => `${value.toFixed(2)}×`],
  ]);
}
console.log(`\nload average at the end: ${loadavg().map((value) => value.toFixed(1)).join(', ')}`);
if (judged) {
  verdict(`JS heap held as a month starts (after a collection) at ${largest.toLocaleString('en')} vouchers growing under 150 MiB`, mib(held(largest)), held(largest) < 150 * 1024 * 1024);
  if (heldRatio !== null) verdict(`JS heap held as a month starts (after a collection) at ${largest.toLocaleString('en')} within 1.5x of ${sizes[1].toLocaleString('en')}`, `${heldRatio.toFixed(2)}x (${mib(held(largest))} against ${mib(held(sizes[1]))})`, heldRatio <= 1.5);
  const anyTime = (size) => mib(results[size].anyTimeGrowth);
  console.log(`reported JS heap held at any second (after a collection), growth at ${largest.toLocaleString('en')} vouchers: ${anyTime(largest)}${anyTimeRatio === null ? '' : `, ${anyTimeRatio.toFixed(2)}x the ${sizes[1].toLocaleString('en')} run (${anyTime(sizes[1])})`}`);
}
console.log(`reported JS heap peak growth at ${largest.toLocaleString('en')} vouchers, garbage included: ${mib(results[largest].heapGrowth)}${peakRatio === null ? '' : `, ${peakRatio.toFixed(2)}x the ${sizes[1].toLocaleString('en')} run`}`);
const worstShare = Math.max(...Object.values(resyncShares));
verdict('re-sync reply bytes under 5 % of the first run (the larger share of the sizes run)', percent(worstShare), worstShare < 5);
