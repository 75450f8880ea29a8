// The Vouchers page's first rows and a filter change, on the product's own road (`zorvane
// serve`, Debian's Chromium, the TallyPrime double answering in milliseconds), for two
// companies: the small one (ACME Traders: 18 ledgers, 9 vouchers since April 2024) and a
// generated one of 10,000 vouchers over 12 months on 100 ledgers. Each run starts a fresh
// program (nothing kept from an earlier read), checks TallyPrime's status on "/", then:
// - first rows: from the click on the sidebar's "Vouchers" to the first row drawn;
// - filter change: from the Enter that picks a ledger to its rows drawn under its caption.
// The program's own log of TallyPrime calls gives, per run, the calls the first rows waited
// for and the time they spent waiting for their turn (the gateway's 250 ms spacing) and
// answering. Verdicts, on the median: first rows under 1 s, a filter change under 500 ms.
//
//   node bench/ui/vouchers_first_rows.mjs [--runs 3] [--zorvane P] [--fake-tally P] [--fake-platform P]
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { startUi } from '../../tests/e2e/ui_support.mjs';
import { benchOptions, benchPrograms, root } from './bench_options.mjs';
import { median, report } from './report.mjs';

const options = benchOptions({ runs: '3' });
const programs = benchPrograms(options);
const runs = Number(options.runs);
const wait = { timeout: 600000 };

const companies = [
  { title: 'small company (18 ledgers, 9 vouchers)', company: 'ACME Traders', fixture: join(root, 'tests/fakes/fixtures/small_company.json'), tallyArgs: [], ledger: 'HDFC Bank' },
  { title: '10,000 vouchers (100 ledgers, 12 months)', company: 'Generated Company', tallyArgs: ['--generate-ledgers', '100', '--generate-vouchers', '10000', '--months', '12'], ledger: 'Ledger 000001' },
];

const tallyCalls = (dataFolder) => {
  const log = join(dataFolder, 'logs', 'sablewick.log');
  return existsSync(log)
    ? readFileSync(log, 'utf8')
        .split('\n')
        .filter(Boolean)
        .map((line) => JSON.parse(line))
        .filter((line) => line.source === 'tally')
    : [];
};
const figures = (values) => `${Math.min(...values).toFixed(0)} / ${median(values).toFixed(0)} / ${Math.max(...values).toFixed(0)} ms (min / median / max over ${values.length} runs)`;
const verdicts = [];

for (const { title, company, fixture, tallyArgs, ledger } of companies) {
  const firstRows = [];
  const changes = [];
  const callCounts = [];
  const waits = [];
  const answers = [];
  let lastCalls = [];
  for (let run = 0; run < runs; run += 1) {
    const ui = await startUi({ ...programs, signedIn: true, tallyFixture: fixture, tallyArgs, settings: { tallyCompany: company } });
    try {
      const page = ui.page;
      await page.setViewportSize({ width: 1440, height: 900 });
      await ui.open('/');
      await page.getByRole('button', { name: 'Check Tally status' }).click();
      await page.locator('button[data-status="Online"]').waitFor(wait);
      const before = tallyCalls(ui.dataFolder).length;

      const clicked = await page.evaluate(() => new Promise((resolve) => {
        document.querySelector('a[href="/vouchers"]').addEventListener('click', () => resolve(performance.now()), { once: true });
        document.querySelector('a[href="/vouchers"]').click();
      }));
      const shown = await page.waitForFunction(() => document.querySelector('[data-testid="voucher-row"]') && performance.now(), null, { ...wait, polling: 'raf' });
      firstRows.push((await shown.jsonValue()) - clicked);
      const calls = tallyCalls(ui.dataFolder).slice(before);
      callCounts.push(calls.length);
      lastCalls = calls;
      waits.push(calls.reduce((sum, call) => sum + (call.data?.waitMs ?? 0), 0));
      answers.push(calls.reduce((sum, call) => sum + (call.data?.durationMs ?? 0), 0));

      await page.getByRole('button', { name: 'Ledger', exact: true }).click();
      await page.getByRole('option').first().waitFor(wait);
      await page.keyboard.type(ledger);
      await page.getByRole('option', { name: ledger }).first().waitFor(wait);
      const picked = await page.evaluate(() => performance.now());
      await page.keyboard.press('Enter');
      const changed = await page.waitForFunction(
        (name) => document.querySelector('[data-testid="table-bar"]')?.firstElementChild?.textContent === name && document.querySelector('[data-testid="voucher-row"]') && !document.querySelector('[data-outdated]') && performance.now(),
        ledger,
        { ...wait, polling: 'raf' },
      );
      changes.push((await changed.jsonValue()) - picked);
    } finally {
      await ui.stop();
    }
  }
  report(`Vouchers page, ${title}`, [
    ['click on "Vouchers" to the first row drawn (target < 1 s)', firstRows],
    ['TallyPrime calls before the first row', callCounts, (value) => String(value)],
    ['their wait for a turn (the 250 ms spacing)', waits],
    ['their answers', answers],
    ['a ledger picked to its rows drawn (target < 500 ms)', changes],
  ]);
  console.log('  the last run\'s calls before the first row, in order:');
  for (const call of lastCalls) console.log(`    ${call.message}: waited ${call.data?.waitMs} ms, answered in ${call.data?.durationMs} ms`);
  verdicts.push(`target first rows of the ${title} under 1000 ms: ${figures(firstRows)}: ${median(firstRows) < 1000 ? 'met' : 'short'}`);
  verdicts.push(`target a filter change to new rows on the ${title} under 500 ms: ${figures(changes)}: ${median(changes) < 500 ? 'met' : 'short'}`);
}
console.log('');
for (const line of verdicts) console.log(line);
