// The Vouchers page over a big ledger, on the product's own road (`zorvane serve`, Debian's
// Chromium): a company the bench writes with 50,000 payments (each with its GUID, so 100,000
// identities to look links up for) from one bank ledger to 300 parties over 12 months, and
// 2,000 unlinked documents of 5 KB for the "Attach document" dialog. The page's calls to the
// back end are timed by a wrapper around its fetch; every other figure from the page's clock.
import { mkdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startUi } from '../../tests/e2e/ui_support.mjs';
import { report, verdict } from './report.mjs';

const voucherCount = 50_000;
const partyCount = 300;

function bigLedgerFixture(folder) {
  const parties = Array.from({ length: partyCount }, (_, index) => `Party ${String(index + 1).padStart(3, '0')}`);
  const vouchers = [];
  for (let n = 1; n <= voucherCount; n += 1) {
    const month = (n - 1) % 12;
    const year = month < 9 ? 2024 : 2025;
    const date = `${year}${String(((month + 3) % 12) + 1).padStart(2, '0')}${String(((n - 1) % 28) + 1).padStart(2, '0')}`;
    const party = parties[n % partyCount];
    const amount = `${100 + (n % 9_973)}.${String(n % 100).padStart(2, '0')}`;
    vouchers.push({
      voucher_type_name: 'Payment',
      date,
      voucher_number: `P-${n}`,
      party_ledger_name: party,
      narration: `Payment ${n} to ${party} for order ${n % 977}`,
      entries: [
        { ledger_name: party, amount: `-${amount}`, is_party_ledger: true },
        { ledger_name: 'HDFC Bank', amount },
      ],
    });
  }
  const company = {
    name: 'ACME Traders',
    guid: '5f2c1a7e-0000-4000-8000-acme00000001',
    currency_name: '₹',
    state_name: 'Karnataka',
    country_name: 'India',
    books_from: '20240401',
    starting_from: '20240401',
    groups: [{ name: 'Current Assets' }, { name: 'Current Liabilities' }, { name: 'Bank Accounts', parent: 'Current Assets' }, { name: 'Sundry Creditors', parent: 'Current Liabilities' }],
    ledgers: [{ name: 'HDFC Bank', parent: 'Bank Accounts' }, ...parties.map((name) => ({ name, parent: 'Sundry Creditors' }))],
    vouchers,
  };
  mkdirSync(folder, { recursive: true });
  const path = join(folder, 'vouchers_bench_company.json');
  writeFileSync(path, JSON.stringify({ companies: [company] }));
  return path;
}

// Installed before the page's own scripts: every command call with its start and the end of
// its answer's body.
function timeCommands() {
  window.__calls = [];
  const original = window.fetch;
  window.fetch = async function timedFetch(input, init) {
    const url = typeof input === 'string' ? input : input.url;
    if (!url.includes('/__zorvane/invoke') || typeof init?.body !== 'string') return original.call(this, input, init);
    let cmd = '';
    try {
      cmd = JSON.parse(init.body).cmd;
    } catch {
      // Not a command call after all.
    }
    const entry = { cmd, start: performance.now(), end: Number.NaN, ids: 0 };
    try {
      entry.ids = JSON.parse(init.body).args?.targetIds?.length ?? 0;
    } catch {
      // Counted as none.
    }
    window.__calls.push(entry);
    const response = await original.call(this, input, init);
    void response
      .clone()
      .arrayBuffer()
      .then(() => (entry.end = performance.now()));
    return response;
  };
}

const nextFrames = (page, count = 2) => page.evaluate((frames) => new Promise((resolve) => {
  let left = frames;
  const step = () => (--left <= 0 ? resolve(performance.now()) : requestAnimationFrame(step));
  requestAnimationFrame(step);
}), count);

export async function benchVouchers(programs, runs) {
  const folder = join(tmpdir(), `zorvane-vouchers-bench-${process.pid}`);
  const ui = await startUi({ ...programs, signedIn: true, tallyFixture: bigLedgerFixture(folder), settings: { tallyCompany: 'ACME Traders' }, env: { ZORVANE_TEST_DIALOG_ANSWER: JSON.stringify(join(folder, 'vouchers.csv')) } });
  try {
    // 2,000 unlinked documents; the worker paused so they stay as they are.
    await ui.invoke('document_queue_pause', {});
    const filler = 'x'.repeat(5 * 1024);
    for (let n = 0; n < 2_000; n += 1) {
      const stored = await ui.invoke('document_import_bytes', { company: 'ACME Traders', filename: `bill-${n}.txt`, mediaType: 'text/plain', dataBase64: Buffer.from(`${n} ${filler}`).toString('base64'), source: 'bench' });
      if (!stored.ok) throw new Error(`seeding document ${n}: ${stored.error}`);
    }

    const page = ui.page;
    await page.addInitScript(timeCommands);
    await ui.open('/vouchers');
    await page.getByRole('button', { name: 'Check Tally status' }).click();
    await page.locator('button[data-status="Online"]').waitFor({ timeout: 120000 });
    await page.getByTestId('vouchers-badge').waitFor({ timeout: 600000 });

    // The ledger: from the pick to its answer, then to the first rows drawn.
    await page.evaluate(() => (window.__calls.length = 0));
    await page.getByRole('button', { name: 'Ledger', exact: true }).click();
    await page.keyboard.type('HDFC Bank');
    await page.getByRole('option', { name: 'HDFC Bank' }).click();
    // A picked ledger is read on "Fetch".
    const picked = await page.evaluate(() => performance.now());
    await page.getByRole('button', { name: 'Fetch', exact: true }).click();
    // A Fetch with a ledger picked asks for its vouchers at once. Without that call the page
    // keeps the period's rows (the first 500) for good: the run stops here and says what the
    // page shows, rather than waiting out the limit below for a count that cannot come.
    await page
      .waitForFunction(() => window.__calls.some((call) => call.cmd === 'tally_get_ledger_transactions'), null, { timeout: 60000 })
      .catch(async () => {
        const shown = await page.evaluate(() => ({ badge: document.querySelector('[data-testid="vouchers-badge"]')?.textContent, calls: window.__calls.map((call) => call.cmd) }));
        throw new Error(`the ledger was never read: the badge reads ${shown.badge}, the calls since the pick were ${shown.calls.join(', ') || 'none'}`);
      });
    // The ledger's rows, not the period's still shown while it is read.
    await page.waitForFunction((count) => document.querySelector('[data-testid="vouchers-badge"]')?.textContent === String(count) && document.querySelector('[data-testid="voucher-row"]'), voucherCount, { timeout: 600000, polling: 'raf' });
    const shownAt = await page.evaluate(() => performance.now());
    await page.waitForFunction((count) => window.__calls.filter((call) => call.cmd === 'document_links_for_target').reduce((sum, call) => sum + call.ids, 0) >= count && window.__calls.every((call) => !Number.isNaN(call.end)), 2 * voucherCount, { timeout: 600000 });
    const calls = await page.evaluate(() => window.__calls);
    const answer = calls.find((call) => call.cmd === 'tally_get_ledger_transactions');
    const lookups = calls.filter((call) => call.cmd === 'document_links_for_target');
    const rowsInDom = await page.locator('[data-testid="voucher-row"]').count();
    const badge = await page.getByTestId('vouchers-badge').textContent();

    // Scrolling the table a screen per frame.
    const scrollFrames = await page.evaluate(async () => {
      const box = document.querySelector('[role="table"]').parentElement;
      const gaps = [];
      let last = performance.now();
      for (let frame = 0; frame < 120; frame += 1) {
        box.scrollTop += 600;
        await new Promise((resolve) => requestAnimationFrame(resolve));
        const now = performance.now();
        gaps.push(now - last);
        last = now;
      }
      box.scrollTop = 0;
      return gaps.sort((a, b) => a - b);
    });
    const p95 = scrollFrames[Math.floor(scrollFrames.length * 0.95)];

    const keystrokes = [];
    const valueLists = [];
    const sorts = [];
    const csvs = [];
    for (let run = 0; run < runs; run += 1) {
      // A keystroke in "Contains…" until the next frames are drawn.
      const narration = page.getByPlaceholder('Contains…');
      await narration.focus();
      const started = await page.evaluate(() => performance.now());
      await page.keyboard.type('7');
      keystrokes.push((await nextFrames(page)) - started);
      await narration.fill('');
      await nextFrames(page);

      // The party value list.
      const opened = await page.evaluate(() => performance.now());
      await page.getByRole('button', { name: 'Filter Party' }).click();
      await page.getByRole('dialog', { name: 'Filter Party' }).getByText('(Select All)').waitFor();
      valueLists.push((await nextFrames(page, 1)) - opened);
      await page.keyboard.press('Escape');

      // Sorting by amount (descending, then back through ascending to none).
      const sortStart = await page.evaluate(() => performance.now());
      await page.getByRole('button', { name: 'Sort Amount' }).click();
      await page.getByRole('button', { name: 'Sorted Amount descending, click for ascending' }).waitFor();
      sorts.push((await nextFrames(page, 1)) - sortStart);
      await page.getByRole('button', { name: 'Sorted Amount descending, click for ascending' }).click();
      await page.getByRole('button', { name: 'Sorted Amount ascending, click to clear' }).click();

      // The CSV of every row, until the browser's download starts.
      const csvStart = Date.now();
      await Promise.all([page.waitForEvent('download', { timeout: 120000 }), page.getByRole('button', { name: 'CSV', exact: true }).click()]);
      csvs.push(Date.now() - csvStart);
    }

    // "Attach document" over 2,000 unlinked documents.
    const dialogs = [];
    const fieldsCalls = [];
    for (let run = 0; run < Math.min(runs, 3); run += 1) {
      await page.evaluate(() => (window.__calls.length = 0));
      const start = await page.evaluate(() => performance.now());
      await page.locator('[data-testid="voucher-row"]').first().getByRole('button', { name: 'Attach a document' }).click();
      const dialog = page.getByRole('dialog', { name: 'Attach document' });
      await page.waitForFunction(() => document.querySelectorAll('[role="dialog"] input[type="radio"]').length >= 2000, null, { timeout: 300000, polling: 'raf' });
      dialogs.push((await page.evaluate(() => performance.now())) - start);
      fieldsCalls.push(await page.evaluate(() => window.__calls.filter((call) => call.cmd === 'documents_fields').length));
      await dialog.getByRole('button', { name: 'Cancel' }).click();
      await dialog.waitFor({ state: 'detached' });
    }

    report(`Vouchers page, ${voucherCount} vouchers of one ledger (${badge} shown), ${partyCount} parties`, [
      ['ledger answer', answer.end - picked],
      ['first rows after the answer (target 400 ms)', shownAt - answer.end],
      ['rows in the DOM (under 300)', rowsInDom, String],
      ['scroll frame p95 (target 20 ms)', p95],
      ['narration filter keystroke (target 100 ms)', keystrokes],
      ['party value list open (target 150 ms)', valueLists],
      ['amount sort (target 200 ms)', sorts],
      ['CSV of all rows built (target 1 s)', csvs],
      ['link lookups', Math.max(...lookups.map((call) => call.end)) - Math.min(...lookups.map((call) => call.start))],
      ['link lookup calls (at least 20)', lookups.length, String],
      ['attach dialog open, 2,000 documents (1 s)', dialogs],
      ['  its documents_fields calls per open (1)', fieldsCalls, String],
    ], { verdicts: `the Vouchers page, ${voucherCount.toLocaleString('en-US')} vouchers` });
    verdict(`the Vouchers page, ${voucherCount.toLocaleString('en-US')} vouchers: rows in the DOM under 300`, [rowsInDom], 299, String);
    verdict('"Attach document" over 2,000 unlinked documents, click to every row, under 1 s', dialogs, 1000);
    ui.checkClean('the vouchers benchmark page');
  } finally {
    await ui.stop();
  }
}


