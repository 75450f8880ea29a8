// The assistant's read tools through `zorvane serve` in headless Chromium, signed in, with the
// TallyPrime double on the small company ACME Traders (journal kept) and the platform
// double's scripted model; auto mode stays off, as a new user would try it:
// 1. one step calls list_ledgers and get_group_transactions (expenses, April to June 2024):
//    two cards, "List ledgers" and "Fetch group transactions", each offering "Always allow";
//    the user always allows the first and allows the second once;
// 2. the next model request carries the ledger count, the group's resolvedGroups and
//    ledgerCount, and sample rows labelled date|type|number;
// 3. the second step calls get_trial_balance_summary for "FY 2024-25" (its card allowed):
//    FY 2024-25, 20240401 to 20250331, debit and credit equal; and get_ledger_transactions
//    with a dashed date: an "Error" step, and no request for it reaches TallyPrime;
// 4. the answer shows (assistant-reads.png); in a new chat list_ledgers runs without a card.
//
//   node ui-assistant-reads.test.mjs PATH/TO/zorvane PATH/TO/fake_tally PATH/TO/fake_platform
import { existsSync, mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { check, equal, fail, skip } from './e2e_support.mjs';
import { startUi } from './ui_support.mjs';

const [zorvane, fakeTally, fakePlatform] = process.argv.slice(2, 5).map((path) => path && resolve(path));
if (![zorvane, fakeTally, fakePlatform].every((path) => path && existsSync(path))) fail('usage: node ui-assistant-reads.test.mjs PATH/TO/zorvane PATH/TO/fake_tally PATH/TO/fake_platform');
if (!existsSync('/usr/bin/chromium')) skip('/usr/bin/chromium is not installed');

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
const fixture = join(root, 'tests', 'fakes', 'fixtures', 'small_company.json');
const acme = JSON.parse(readFileSync(fixture, 'utf8')).companies.find((company) => company.name === 'ACME Traders');
const wait = { timeout: 60000 };
const scratch = mkdtempSync(join(tmpdir(), 'zorvane-reads-'));
const journal = join(scratch, 'journal.jsonl');
const ui = await startUi({ zorvane, fakeTally, fakePlatform, signedIn: true, tallyFixture: fixture, tallyArgs: ['--journal', journal], settings: { tallyCompany: 'ACME Traders' } });
const text = (content) => ({ delta: { content } });
let calls = 0;
const toolCall = (index, name, args) => ({ delta: { tool_calls: [{ index, id: `call_${++calls}`, type: 'function', function: { name, arguments: JSON.stringify(args) } }] } });
const step = (...toolCalls) => ({ stream: [...toolCalls.map((call, index) => toolCall(index, ...call)), { finish: 'tool_calls' }] });
const answer = (content) => ({ stream: [text(content), { finish: 'stop' }] });
const script = (...answers) => ui.platform.control('model-script', { answers });
// The tool results of the model's last request by tool call id, newest last.
const toolResults = async () => {
  const [request] = (await ui.platform.requests('model-text')).slice(-1);
  return JSON.parse(request.body).messages.filter((message) => message.role === 'tool');
};
const resultText = (message) => (typeof message.content === 'string' ? message.content : JSON.stringify(message.content));
const journalLines = () => (existsSync(journal) ? readFileSync(journal, 'utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line)) : []);

try {
  const page = await ui.open('/chat');
  const box = page.getByRole('textbox');
  await page.waitForFunction(() => document.querySelector('textarea[name="message"]')?.disabled === false, null, wait);
  check(!(await page.getByRole('button', { name: 'Auto', exact: true }).getAttribute('aria-pressed'))?.includes('true'), 'auto mode is off');
  const send = async (message) => {
    await box.fill(message);
    await box.press('Enter');
  };
  const finished = () => page.waitForFunction(() => !document.querySelector('button[aria-label="Stop"]'), null, wait);
  const approvalCards = page.locator('section[aria-label^="Approval:"]');

  // 1. Two reads in one step: two cards, each offering "Always allow".
  await script(
    step(['list_ledgers', {}], ['get_group_transactions', { group: 'expenses', from: '20240401', to: '20240630' }]),
    step(['get_trial_balance_summary', { financialYear: 'FY 2024-25' }], ['get_ledger_transactions', { ledger: 'Rent', from: '2024-04-01' }]),
    answer('Your expenses and the Trial Balance for FY 2024-25 are in order.'),
  );
  await send('What did we spend in the first quarter, and does the trial balance agree?');
  const ledgersCard = page.locator('section[aria-label="Approval: List ledgers"]');
  const groupCard = page.locator('section[aria-label="Approval: Fetch group transactions"]');
  await ledgersCard.waitFor(wait);
  await groupCard.waitFor(wait);
  equal(await ledgersCard.locator('footer button').allTextContents(), ['Cancel', 'Always allow', 'Allow'], '"List ledgers" offers "Always allow"');
  equal(await groupCard.locator('footer button').allTextContents(), ['Cancel', 'Always allow', 'Allow'], '"Fetch group transactions" offers "Always allow"');
  await ledgersCard.getByRole('button', { name: 'Always allow' }).click();
  await groupCard.getByRole('button', { name: 'Allow', exact: true }).click();

  // 2. The model's next request holds both results.
  const trialCard = page.locator('section[aria-label="Approval: Fetch Trial Balance summary"]');
  await trialCard.waitFor(wait);
  const [ledgersResult, groupResult] = (await toolResults()).map((message) => JSON.parse(resultText(message)));
  equal(ledgersResult.count, acme.ledgers.length, `the model gets the fixture's ledger count (${acme.ledgers.length})`);
  check(ledgersResult.ledgers.some((ledger) => ledger.name === 'Rent' && ledger.parent === 'Indirect Expenses'), 'and the ledgers with their parents');
  check(Array.isArray(groupResult.resolvedGroups) && groupResult.resolvedGroups.includes('Indirect Expenses'), `the group result names resolvedGroups (${JSON.stringify(groupResult.resolvedGroups)})`);
  check(groupResult.ledgerCount > 0, `and ledgerCount (${groupResult.ledgerCount})`);
  check(!('ledgers' in groupResult) && groupResult.sampleTruncated === false, 'without the list of ledgers; the sample is whole');
  equal(groupResult.sample.length, groupResult.count, 'the sample holds every matched voucher');
  check(
    groupResult.sample.length > 0 && groupResult.sample.every((row) => row.targetLabel === `${row.date}|${row.voucherType}|${(row.voucherNumber ?? '').trim()}`),
    `sample rows are labelled date|type|number (${groupResult.sample.map((row) => row.targetLabel).join(', ')})`,
  );
  check(groupResult.sample.some((row) => row.targetLabel === '20240430|Payment|P-1'), 'the April rent payment is among them');

  // 3. The Trial Balance card, then the dashed date as an "Error" step, nothing sent for it.
  const before = journalLines().length;
  await trialCard.getByRole('button', { name: 'Allow', exact: true }).click();
  await page.getByText('Your expenses and the Trial Balance for FY 2024-25 are in order.').waitFor(wait);
  await finished();
  const [trialResult, ledgerError] = (await toolResults()).slice(-2);
  const trial = JSON.parse(resultText(trialResult));
  equal([trial.periodLabel, trial.from, trial.to], ['FY 2024-25', '20240401', '20250331'], 'the Trial Balance is FY 2024-25, 20240401 to 20250331');
  check(trial.totalDebit > 0 && trial.totalDebit === trial.totalCredit, `with equal debit and credit totals (${trial.totalDebit} / ${trial.totalCredit})`);
  check(resultText(ledgerError).includes('from must be YYYYMMDD, got: 2024-04-01'), `the model reads why the ledger call failed (${resultText(ledgerError)})`);
  const failedStep = page.locator('section[aria-label="Tool: Fetch ledger transactions"][data-state="output-error"]');
  await failedStep.waitFor(wait);
  check((await failedStep.textContent()).includes('Error'), 'the ledger call is an "Error" step');
  equal(await page.locator('section[aria-label="Approval: Fetch ledger transactions"]').count(), 0, 'no card was asked for it');
  // The ledger's vouchers would be read as a voucher export; the page's own status checks
  // (the company list) may come and go meanwhile.
  const sent = journalLines().slice(before);
  equal(sent.filter((line) => line.id === 'Trial Balance').length, 1, 'the journal shows the Trial Balance request');
  equal(sent.filter((line) => line.id === 'All Vouchers' || /<TYPE>Voucher<\/TYPE>/i.test(line.body ?? '')).length, 0, 'and no voucher request for the ledger call');

  // 4. The answer, then a new chat: list_ledgers runs without a card.
  await ui.screenshot('assistant-reads');
  await page.getByRole('button', { name: 'New chat' }).click();
  await page.waitForFunction(() => document.querySelector('textarea[name="message"]')?.disabled === false, null, wait);
  await script(step(['list_ledgers', {}]), answer('ACME Traders keeps its ledgers in order.'));
  await send('Which ledgers do we have?');
  await page.getByText('ACME Traders keeps its ledgers in order.').waitFor(wait);
  await finished();
  equal(await approvalCards.count(), 0, 'list_ledgers runs without a card in a new chat');
  await page.locator('section[aria-label="Tool: List ledgers"][data-state="output-available"]').waitFor(wait);
  equal(JSON.parse(resultText((await toolResults()).at(-1))).count, acme.ledgers.length, 'and the model gets the ledgers again');
  ui.checkClean('the read tools');
} finally {
  await ui.stop();
}
