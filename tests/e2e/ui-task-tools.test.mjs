// The assistant's task tools through `zorvane serve` in headless Chromium, signed in, with
// the TallyPrime double on payable_recording_company.json (request journal kept) and the
// platform double: ACME Traders has its organization, a fresh ledger list and three tasks on
// the platform (a payment match with candidates, a statement request and a payable awaiting
// payment); Other Co has one local task. A chat of ACME, the model scripted, as a user would:
// 1. list_tasks shows its card "List tasks"; after "Allow" the step holds the count;
// 2. get_task of the Other Co task answers {found: false};
// 3. resolve_task "snooze" cancelled: the step is "Denied" and the task stays open;
// 4. record_payable on the awaiting task: the refusal, and nothing reaches TallyPrime;
// 5. record_payable with "Rent" on the statement task: the purchase is in TallyPrime and the
//    task awaits payment;
// 6. with "Auto" on, list_tasks runs without a card while confirm_task_match asks
//    "Link INV-9 to Payment 12 on 20240420?" (task-tools.png), the view following the turn to
//    its end with the completed "List tasks" step in sight under the card; "Cancel" leaves the
//    task open;
// and the model's request holds the seven tools as src/assistant/chat-task-tools.golden.json.
//
//   node ui-task-tools.test.mjs PATH/TO/zorvane PATH/TO/fake_tally PATH/TO/fake_platform
import { existsSync, mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { check, equal, fail, skip } from './e2e_support.mjs';
import { callTool, lastToolOutput, modelAnswer, startUi } from './ui_support.mjs';

const [zorvane, fakeTally, fakePlatform] = process.argv.slice(2, 5).map((path) => path && resolve(path));
if (![zorvane, fakeTally, fakePlatform].every((path) => path && existsSync(path))) fail('usage: node ui-task-tools.test.mjs PATH/TO/zorvane PATH/TO/fake_tally PATH/TO/fake_platform');
if (!existsSync('/usr/bin/chromium')) skip('/usr/bin/chromium is not installed');

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
const golden = JSON.parse(readFileSync(join(root, 'ui', 'src', 'assistant', 'chat-task-tools.golden.json'), 'utf8'));
const acme = 'ACME Traders';
const organization = { id: 'org-acme', name: 'ACME', booksSource: 'tally', tallyCompanyGuid: '5f2c1a7e-0000-4000-8000-acme00000003', tallyBooksFrom: '2024-04-01' };
const wait = { timeout: 60000 };

const groups = [
  { name: 'Current Liabilities', parent: null },
  { name: 'Sundry Creditors', parent: 'Current Liabilities' },
  { name: 'Duties & Taxes', parent: 'Current Liabilities' },
  { name: 'Indirect Expenses', parent: null },
  { name: 'Bank Accounts', parent: null },
];
const ledger = (name, parent, extra = {}) => ({ name, guid: `g-${name}`, parent, gstin: null, billWise: false, taxType: null, gstDutyHead: null, ...extra });
const ledgers = [
  ledger('Initech Supplies', 'Sundry Creditors', { billWise: true }),
  ledger('Rent', 'Indirect Expenses'),
  ledger('Round Off', 'Indirect Expenses'),
  ledger('Input IGST', 'Duties & Taxes', { taxType: 'GST', gstDutyHead: 'Integrated Tax' }),
  ledger('HDFC Bank', 'Bank Accounts'),
];

const noTds = { applied: false, ledger: null, rate: null, amount: null, warning: null };
const invoice = (number, amount) => ({
  vendorName: 'Initech Supplies',
  vendorGstin: null,
  documentNumber: number,
  documentDate: '20240415',
  dueDate: null,
  currency: null,
  totalAmount: amount,
  expectedAmount: amount,
  supplierLedger: 'Initech Supplies',
  tds: noTds,
});
const paymentWindow = { from: '20240405', to: '20240425' };
const payable = {
  masterId: '9001',
  guid: null,
  date: '20240410',
  supplierLedger: 'Initech Supplies',
  billRef: 'INV-5',
  partyAmount: 500,
  expenseLedger: 'Rent',
  createdLedgers: [],
  billwiseEnabled: false,
  linkId: null,
  recordedAt: '2026-12-17T08:00:00.000Z',
  voucherType: 'Purchase',
  voucherNumber: 'PUR/0900',
  jobNumber: null,
  settlements: [],
  settledBill: null,
};
const tasks = [
  {
    id: 't-match',
    type: 'confirm_match',
    title: 'Confirm payment for INV-9',
    dedupeKey: 'invoice:initech:inv-9',
    detail: {
      kind: 'confirm_match',
      invoice: invoice('INV-9', 1180),
      window: paymentWindow,
      windowReason: 'invoice_date',
      candidates: [{ voucherId: 'g-pay-12', masterId: 12, date: '20240420', voucherType: 'Payment', voucherNumber: '12', amount: 1180, score: 90, source: 'expense' }],
    },
  },
  {
    id: 't-prov',
    type: 'provide_statement',
    title: 'Upload a bank/card statement covering 20240405 – 20240425 (Initech Supplies INV-8)',
    dedupeKey: 'invoice:initech:inv-8',
    detail: { kind: 'provide_statement', invoice: invoice('INV-8', 1000), window: paymentWindow, windowReason: 'invoice_date' },
  },
  {
    id: 't-wait',
    type: 'awaiting_payment',
    title: 'Awaiting payment: Initech Supplies INV-5 (500)',
    dedupeKey: 'invoice:initech:inv-5',
    detail: { kind: 'awaiting_payment', invoice: invoice('INV-5', 500), payable, window: paymentWindow, windowReason: 'invoice_date' },
  },
];

const scratch = mkdtempSync(join(tmpdir(), 'zorvane-task-tools-'));
const journal = join(scratch, 'journal.jsonl');
const ui = await startUi({
  zorvane,
  fakeTally,
  fakePlatform,
  signedIn: true,
  tallyFixture: join(root, 'tests', 'fakes', 'fixtures', 'payable_recording_company.json'),
  tallyArgs: ['--journal', journal],
  settings: { tallyCompany: acme },
});
const script = (...answers) => ui.platform.control('model-script', { answers });
const imports = () =>
  (existsSync(journal) ? readFileSync(journal, 'utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line)) : []).filter((line) => /<VOUCHER/.test(line.body ?? '') && /Import/i.test(line.body ?? ''));
const platformTask = async (id) => (await ui.platform.control(`tasks?org=${organization.id}`)).tasks.find((task) => task.id === id);
const purchasesOf = async (reference) => {
  const answer = await ui.invoke('tally_find_vouchers', { input: { company: acme, ledger: 'Initech Supplies', reference, from: '20240401', to: '20240430' } });
  if (!answer.ok) fail(`tally_find_vouchers: ${answer.error}`);
  return (answer.value.vouchers ?? []).filter((voucher) => voucher.reference === reference);
};

try {
  await ui.platform.control('organizations', { answer: 'normal', organizations: [organization] });
  await ui.platform.control('books', { org: organization.id, ledgers, groups, masterAlterId: 157, booksFrom: '2024-04-01', syncedAt: new Date().toISOString(), syncedByName: 'Ada', forgetLedgers: false });
  await ui.platform.control('tasks', { org: organization.id, tasks });
  const other = await ui.invoke('task_upsert', {
    input: { company: 'Other Co', type: 'review_document', title: 'Review document: other.pdf', documentId: null, dedupeKey: 'document:other', detail: { kind: 'review_document' }, reopen: false },
  });
  if (!other.ok) fail(`task_upsert: ${other.error}`);
  const otherId = other.value.id;

  const page = await ui.open('/chat');
  const box = page.getByRole('textbox');
  await page.waitForFunction(() => document.querySelector('textarea[name="message"]')?.disabled === false, null, wait);
  const send = async (message) => {
    await box.fill(message);
    await box.press('Enter');
  };
  const finished = () => page.waitForFunction(() => !document.querySelector('button[aria-label="Stop"]'), null, wait);
  const approval = (title) => page.locator(`section[aria-label="Approval: ${title}"]`);
  const step = (title, state) => page.locator(`section[aria-label="Tool: ${title}"][data-state="${state}"]`).last();

  // 1. list_tasks asks first; allowed, its step holds the count.
  await script(callTool('c-1', 'list_tasks', {}), modelAnswer('Three tasks are open.'));
  await send('Which tasks are open?');
  const listCard = approval('List tasks');
  await listCard.waitFor(wait);
  check((await listCard.locator('button').allTextContents()).includes('Always allow'), 'the "List tasks" card offers "Always allow" for a tool that only reads');
  await listCard.getByRole('button', { name: 'Allow', exact: true }).click();
  await page.getByText('Three tasks are open.').waitFor(wait);
  await finished();
  const listed = await lastToolOutput(ui.platform);
  equal([listed.count, listed.tasks.map((task) => task.id)], [3, ['t-match', 't-prov', 't-wait']], "the model hears ACME's three open tasks");
  const listStep = step('List tasks', 'output-available');
  await listStep.getByRole('button').first().click();
  check((await listStep.textContent()).includes('"count": 3'), 'the opened step shows the count');

  // The model's request offered the seven tools exactly as the golden file holds them.
  const [request] = (await ui.platform.requests('model-text')).slice(-1);
  const offered = JSON.parse(request.body).tools.map((entry) => entry.function ?? entry);
  const sevenOffered = offered.filter((entry) => golden.some((tool) => tool.name === entry.name));
  equal(sevenOffered.map((entry) => entry.name), golden.map((tool) => tool.name), 'the seven task tools come last in their order');
  equal(offered.slice(-7).map((entry) => entry.name), golden.map((tool) => tool.name), 'after every other tool');
  const withoutSchemaKey = ({ $schema: _schema, ...rest }) => rest;
  for (const tool of golden) {
    const sent = sevenOffered.find((entry) => entry.name === tool.name);
    equal([sent.description, withoutSchemaKey(sent.parameters)], [tool.description, withoutSchemaKey(tool.parameters)], `${tool.name} is sent as the golden file holds it`);
  }

  // 2. Another company's task is not found.
  await script(callTool('c-2', 'get_task', { id: otherId }), modelAnswer('No such task here.'));
  await send(`Show task ${otherId}`);
  await approval('Get task').getByRole('button', { name: 'Allow', exact: true }).click();
  await page.getByText('No such task here.').waitFor(wait);
  await finished();
  equal(await lastToolOutput(ui.platform), { found: false }, "get_task of Other Co's task answers {found: false}");

  // 3. A snooze the user cancels.
  await script(callTool('c-3', 'resolve_task', { id: 't-prov', action: 'snooze' }), modelAnswer('Left as it is.'));
  await send('Snooze the statement task');
  await approval('Resolve task').getByRole('button', { name: 'Cancel', exact: true }).click();
  await page.getByText('Left as it is.').waitFor(wait);
  await finished();
  await step('Resolve task', 'output-denied').waitFor(wait);
  check((await step('Resolve task', 'output-denied').textContent()).includes('Denied'), 'the step reads "Denied"');
  equal((await platformTask('t-prov')).status, 'open', 'the task is still open');

  // 4. The awaiting task cannot be recorded again.
  const importsBefore = imports().length;
  await script(callTool('c-4', 'record_payable', { id: 't-wait', expenseLedger: 'Rent' }), modelAnswer('That one is already recorded.'));
  await send('Record INV-5 as a payable');
  const recordCard = approval('Record payable in Tally');
  await recordCard.waitFor(wait);
  check(!(await recordCard.locator('button').allTextContents()).includes('Always allow'), 'a writing tool is never always allowed');
  await recordCard.getByRole('button', { name: 'Allow', exact: true }).click();
  await page.getByText('That one is already recorded.').waitFor(wait);
  await finished();
  equal(await lastToolOutput(ui.platform), { recorded: false, reason: 'Only open invoice tasks can be recorded as payables.' }, 'the model hears the refusal');
  equal(imports().length, importsBefore, 'nothing was imported into TallyPrime');
  equal(await purchasesOf('INV-5'), [], 'TallyPrime holds no purchase for INV-5');

  // 5. The statement task recorded to Rent.
  await script(callTool('c-5', 'record_payable', { id: 't-prov', expenseLedger: 'Rent' }), modelAnswer('INV-8 is recorded as a payable.'));
  await send('It is not paid yet; book INV-8 to Rent');
  await approval('Record payable in Tally').getByRole('button', { name: 'Allow', exact: true }).click();
  await page.getByText('INV-8 is recorded as a payable.').waitFor(wait);
  await finished();
  const recorded = await lastToolOutput(ui.platform);
  check(recorded.recorded === true && recorded.taskStatus === 'snoozed' && typeof recorded.message === 'string', `the model hears the recording (${JSON.stringify(recorded)})`);
  const purchases = await purchasesOf('INV-8');
  equal(purchases.map((voucher) => voucher.voucherType), ['Purchase'], 'TallyPrime holds the purchase for INV-8');
  equal((await platformTask('t-prov')).type, 'awaiting_payment', 'the task awaits payment');
  check(imports().length > importsBefore, 'the journal saw the voucher import, so the count in step 4 could see one');

  // 6. Auto mode: the read runs unasked, the link still asks; cancelled, nothing changes.
  await page.getByRole('button', { name: 'Auto', exact: true }).click();
  await page.waitForFunction(() => document.querySelector('button[aria-pressed="true"]')?.textContent?.includes('Auto'), null, wait);
  const listCardsBefore = await approval('List tasks').count();
  await script(callTool('c-6', 'list_tasks', { type: 'confirm_match' }), callTool('c-7', 'confirm_task_match', { id: 't-match', voucherId: 'g-pay-12' }), modelAnswer('Not linked.'));
  await send('Link INV-9 to its payment');
  const linkCard = approval('Link INV-9 to Payment 12 on 20240420?');
  await linkCard.waitFor(wait);
  equal(await approval('List tasks').count(), listCardsBefore, 'list_tasks ran without a card in auto mode');
  check((await page.locator('section[aria-label="Tool: List tasks"][data-state="output-available"]').count()) >= 2, 'and its step completed');
  // The user never scrolled: the view follows the turn to its end, where the completed read
  // stands under the card, both in sight.
  const inSight = () => {
    const list = document.querySelector('[data-testid="conversation"]');
    const view = list.getBoundingClientRect();
    const within = (element) => !!element && element.getBoundingClientRect().top >= view.top && element.getBoundingClientRect().bottom <= view.bottom;
    const turn = list.querySelector('[data-message-id="streaming"]');
    return {
      card: within(turn?.querySelector('section[aria-label^="Approval: Link INV-9"]')),
      step: within(turn?.querySelector('section[aria-label="Tool: List tasks"][data-state="output-available"]')),
      scrollToEnd: document.querySelector('button[aria-label="Scroll to end"]') !== null,
    };
  };
  let sight = await page.evaluate(inSight);
  for (let tries = 0; tries < 50 && !(sight.card && sight.step && !sight.scrollToEnd); tries += 1) {
    await page.waitForTimeout(100);
    sight = await page.evaluate(inSight);
  }
  equal(sight, { card: true, step: true, scrollToEnd: false }, "the link card and this turn's completed \"List tasks\" step are in sight at the end");
  await linkCard.scrollIntoViewIfNeeded();
  const shot = await ui.screenshot('task-tools');
  console.log(`ok - screenshot ${shot}`);
  await linkCard.getByRole('button', { name: 'Cancel', exact: true }).click();
  await page.getByText('Not linked.').waitFor(wait);
  await finished();
  equal((await platformTask('t-match')).status, 'open', 'the match task stays open');
  equal(await lastToolOutput(ui.platform), { denied: true, message: 'User denied confirm_task_match.' }, 'the model hears the denial');

  ui.checkClean('the task tools');
} finally {
  await ui.stop();
}
