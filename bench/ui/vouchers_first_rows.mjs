// The Vouchers page's first rows, a period change and a filter change, on the product's own
// road (`zorvane serve`, Debian's Chromium, the TallyPrime double answering in milliseconds),
// for three companies: the small one (ACME Traders: 18 ledgers, 9 vouchers since April 2024)
// and generated ones of 10,000 and 50,000 vouchers over 12 months (April 2024 to March 2025)
// on 200 ledgers. Each run starts a fresh program and a fresh browser. The first run keeps
// nothing from an earlier one: the page reads the company's currency before it draws amounts
// (reported apart); each later run starts with what the interface kept in the page's storage
// at the end of the run before (the company's first day and currency, "zorvane.tally.…"), as
// a bookkeeper's next day finds it, and carries the verdict. Each run checks TallyPrime's
// status on "/", then:
// - first rows: from the click on the sidebar's "Vouchers" to the first row drawn, its amount
//   in the company's form ("Rs …");
// - period change, right after: from the From date typed (a day inside the period shown) to
//   the new period's rows drawn (nothing marked outdated, the first row on or after that day);
// - filter change: from the Enter that picks a ledger to its rows drawn under its caption.
// The program's own log of TallyPrime calls gives, per run, the calls the first rows waited
// for and the time they spent waiting for their turn (the gateway's 250 ms spacing) and
// answering; what is left of the first rows is the page, the program between and after the
// calls, and the reply's way into the page. The processor time of the program (and its
// children) and of Chromium's processes during the first rows is printed beside it: a figure
// the machine's load disturbs less than the wall clock. Verdicts, on the median: first rows
// under 1 s, a period change and a filter change under 500 ms.
//
//   node bench/ui/vouchers_first_rows.mjs [--runs 3 (later runs; one first run before them)] [--sizes small,10000,50000] [--zorvane P] [--fake-tally P] [--fake-platform P]
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { startUi } from '../../tests/e2e/ui_support.mjs';
import { benchOptions, benchPrograms, cpuOfTree, root } from './bench_options.mjs';
import { median, report } from './report.mjs';

const options = benchOptions({ runs: '3', sizes: 'small,10000,50000' });
const programs = benchPrograms(options);
const runs = Number(options.runs);
const wait = { timeout: 600000 };

const generated = (count) => ({
  size: String(count),
  title: `${count.toLocaleString('en-US')} vouchers (200 ledgers, 12 months)`,
  company: 'Generated Company',
  tallyArgs: ['--generate-ledgers', '200', '--generate-vouchers', String(count), '--months', '12'],
  ledger: 'Ledger 000001',
  periodFrom: '01-10-2024',
});
const companies = [
  { size: 'small', title: 'small company (18 ledgers, 9 vouchers)', company: 'ACME Traders', fixture: join(root, 'tests/fakes/fixtures/small_company.json'), tallyArgs: [], ledger: 'HDFC Bank', periodFrom: '01-05-2024' },
  generated(10000),
  generated(50000),
].filter((company) => options.sizes.split(',').includes(company.size));

// Processor time (ms) of Chromium's processes, as the browser counts it.
const chromiumCpu = async (session) => {
  const { processInfo } = await session.send('SystemInfo.getProcessInfo');
  return processInfo.reduce((sum, info) => sum + (info.cpuTime ?? 0) * 1000, 0);
};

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

// "01/10/2024" as "20241001".
const compactOfSlashed = (text) => {
  const match = /(\d\d)\/(\d\d)\/(\d{4})/.exec(text ?? '');
  return match ? `${match[3]}${match[2]}${match[1]}` : '';
};

for (const { title, company, fixture, tallyArgs, ledger, periodFrom } of companies) {
  const firstRows = [];
  const changes = [];
  const periodChanges = [];
  const periodCalls = [];
  const programCpu = [];
  const browserCpu = [];
  const rest = [];
  // Runs whose first row showed its amount without the company's currency.
  const plainFirstRows = [];
  const callCounts = [];
  const waits = [];
  const answers = [];
  let lastCalls = [];
  // What the interface kept in the page's storage about the company ("zorvane.tally.…": its
  // first day, its currency) at the end of the run before; none before the first run.
  let kept = null;
  const firstEver = [];
  for (let run = 0; run <= runs; run += 1) {
    const ui = await startUi({ ...programs, signedIn: true, tallyFixture: fixture, tallyArgs, settings: { tallyCompany: company } });
    try {
      const page = ui.page;
      await page.setViewportSize({ width: 1440, height: 900 });
      if (kept) {
        await page.addInitScript((entries) => {
          for (const [key, value] of entries) if (window.localStorage.getItem(key) === null) window.localStorage.setItem(key, value);
        }, kept);
      }
      await ui.open('/');
      await page.getByRole('button', { name: 'Check Tally status' }).click();
      await page.locator('button[data-status="Online"]').waitFor(wait);
      const before = tallyCalls(ui.dataFolder).length;
      const serverPid = ui.server.child.pid;
      const browserSession = await page.context().browser().newBrowserCDPSession();
      const cpuBefore = [cpuOfTree(serverPid), await chromiumCpu(browserSession)];

      const clicked = await page.evaluate(() => new Promise((resolve) => {
        document.querySelector('a[href="/vouchers"]').addEventListener('click', () => resolve(performance.now()), { once: true });
        document.querySelector('a[href="/vouchers"]').click();
      }));
      const shown = await page.waitForFunction(
        () => {
          const row = document.querySelector('[data-testid="voucher-row"]');
          return row && { at: performance.now(), amount: [...row.querySelectorAll('[role="cell"]')].at(-1)?.textContent.trim() ?? '' };
        },
        null,
        { ...wait, polling: 'raf' },
      );
      const { at, amount } = await shown.jsonValue();
      plainFirstRows.push(/^Rs \d/.test(amount) ? 0 : 1);
      if (plainFirstRows.at(-1)) console.log(`  run ${run + 1}: the first row's amount was drawn as "${amount}", not in the company's form`);
      (run === 0 ? firstEver : firstRows).push(at - clicked);
      programCpu.push(cpuOfTree(serverPid) - cpuBefore[0]);
      browserCpu.push((await chromiumCpu(browserSession)) - cpuBefore[1]);
      const calls = tallyCalls(ui.dataFolder).slice(before);
      callCounts.push(calls.length);
      lastCalls = calls;
      waits.push(calls.reduce((sum, call) => sum + (call.data?.waitMs ?? 0), 0));
      answers.push(calls.reduce((sum, call) => sum + (call.data?.durationMs ?? 0), 0));
      rest.push(at - clicked - waits.at(-1) - answers.at(-1));

      // The period narrowed right after the first rows (the pickers' lists still being read).
      const beforePeriod = tallyCalls(ui.dataFolder).length;
      const from = page.getByLabel('From date');
      const typed = await page.evaluate(() => performance.now());
      await from.fill(periodFrom);
      const wanted = periodFrom.split('-').reverse().join('');
      const narrowed = await page.waitForFunction(
        (first) => {
          const row = document.querySelector('[data-testid="voucher-row"]');
          if (!row || document.querySelector('[data-outdated]') || document.querySelector('[data-testid="vouchers-outdated"]')) return false;
          const text = row.querySelectorAll('[role="cell"]')[1]?.textContent ?? '';
          const match = /(\d\d)\/(\d\d)\/(\d{4})/.exec(text);
          return match && `${match[3]}${match[2]}${match[1]}` >= first && performance.now();
        },
        wanted,
        { ...wait, polling: 'raf' },
      );
      periodChanges.push((await narrowed.jsonValue()) - typed);
      periodCalls.push(tallyCalls(ui.dataFolder).slice(beforePeriod).filter((call) => /voucher|day_book|transactions/i.test(call.message)).length);
      if (compactOfSlashed(await page.getByTestId('voucher-row').first().locator('[role="cell"]').nth(1).textContent()) < wanted) throw new Error('the period change drew rows before its first day');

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
      kept = await ui.page.evaluate(() => Object.entries(window.localStorage).filter(([key]) => key.startsWith('zorvane.tally.'))).catch(() => kept);
      await ui.stop();
    }
  }
  report(`Vouchers page, ${title}`, [
    ['click on "Vouchers" to the first row drawn, the first run (nothing kept: the currency read first)', firstEver],
    ['click on "Vouchers" to the first row drawn, the later runs (what the run before kept) (target < 1 s)', firstRows],
    ['runs whose first row was drawn without the company\'s currency', plainFirstRows.reduce((sum, value) => sum + value, 0), (value) => String(value)],
    ['TallyPrime calls before the first row', callCounts, (value) => String(value)],
    ['their wait for a turn (the 250 ms spacing)', waits],
    ['their answers', answers],
    ['the rest: the page, the program between and after the calls, the reply into the page', rest],
    ['processor time of the program until the first row', programCpu],
    ["processor time of Chromium's processes until the first row", browserCpu],
    [`From ${periodFrom} typed to the period's rows drawn (target < 500 ms)`, periodChanges],
    ['voucher reads of TallyPrime for the period change', periodCalls, (value) => String(value)],
    ['a ledger picked to its rows drawn (target < 500 ms)', changes],
  ]);
  console.log('  the last run\'s calls before the first row, in order:');
  for (const call of lastCalls) console.log(`    ${call.message}: waited ${call.data?.waitMs} ms, answered in ${call.data?.durationMs} ms`);
  verdicts.push(`reported first rows of the ${title} when nothing was kept from an earlier run (the currency read first): ${figures(firstEver)}`);
  verdicts.push(`target first rows of the ${title} (the first day and the currency kept from the run before) under 1000 ms: ${figures(firstRows)}: ${median(firstRows) < 1000 ? 'met' : 'short'}`);
  verdicts.push(`target a period change to new rows on the ${title} under 500 ms: ${figures(periodChanges)}: ${median(periodChanges) < 500 ? 'met' : 'short'}`);
  verdicts.push(`target a filter change to new rows on the ${title} under 500 ms: ${figures(changes)}: ${median(changes) < 500 ? 'met' : 'short'}`);
}
console.log('');
for (const line of verdicts) console.log(line);
