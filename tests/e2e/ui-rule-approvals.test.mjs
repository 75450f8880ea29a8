// An approved rule-agent entry reaches TallyPrime once, whoever approves it and from where.
// Two computers of one organization: two `zorvane serve` programs, each with its own data
// folder and session, against one platform double (the organization's tasks, threads and
// events) and one TallyPrime double (ACME Traders of payable_recording_company.json, whose
// requests are journaled). Each rule task is seeded on the platform with its conversation
// ending in a proposed entry, as a run leaves it.
// 1. A journal approved from two tabs of one computer at once: one journal in TallyPrime; the
//    tab that lost sees "This entry was already answered" with the first answer.
// 2. A journal approved on computer A while computer B shows the same card (B's view is the
//    one it had before A answered, as 20 s later with nothing refreshed): B's approval is
//    refused with the first one's result; one journal in TallyPrime.
// 3. The same for a ledger save, from two tabs at once and from B's old card: the ledger is
//    saved once.
// 4. A purchase recorded on A, approved again from B's old card: refused; nothing more reaches
//    TallyPrime and the recorded purchase's payable record stays as it was.
//
//   node ui-rule-approvals.test.mjs PATH/TO/zorvane PATH/TO/fake_tally PATH/TO/fake_platform
import { existsSync, mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { check, equal, fail, skip, waitUntil } from './e2e_support.mjs';
import { modelAnswer, startUi } from './ui_support.mjs';

const [zorvane, fakeTally, fakePlatform] = process.argv.slice(2, 5).map((path) => path && resolve(path));
if (![zorvane, fakeTally, fakePlatform].every((path) => path && existsSync(path))) fail('usage: node ui-rule-approvals.test.mjs PATH/TO/zorvane PATH/TO/fake_tally PATH/TO/fake_platform');
if (!existsSync('/usr/bin/chromium')) skip('/usr/bin/chromium is not installed');

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
const wait = { timeout: 90000 };
const company = 'ACME Traders';
const organization = { id: 'org-acme', name: 'ACME', booksSource: 'tally', tallyCompanyGuid: '5f2c1a7e-0000-4000-8000-acme00000003', tallyBooksFrom: '2024-04-01' };
const journalFile = join(mkdtempSync(join(tmpdir(), 'zorvane-rule-approvals-')), 'journal.jsonl');
const tallyFixture = join(root, 'tests', 'fakes', 'fixtures', 'payable_recording_company.json');

const a = await startUi({ zorvane, fakeTally, fakePlatform, signedIn: true, tallyFixture, tallyArgs: ['--journal', journalFile], settings: { tallyCompany: company } });
let b = null;

// TallyPrime's imports whose request holds `marker`.
const importsOf = (marker) =>
  (existsSync(journalFile) ? readFileSync(journalFile, 'utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line)) : []).filter(
    (line) => (line.request ?? '').toLowerCase().startsWith('import') && (line.body ?? '').includes(marker),
  );
const store = () => a.platform.control(`tasks?org=${organization.id}`);
const taskOf = async (id) => (await store()).tasks.find((task) => task.id === id);
const threadOf = async (id) => (await store()).threads[id] ?? [];
const resultsOf = async (id) => (await threadOf(id)).flatMap((message) => (message.role === 'tool' ? message.content : [])).filter((part) => part.type === 'tool-result');

// A rule task whose conversation ends in the proposal of `tool` with `input`.
const seeded = [];
async function seedProposal(id, tool, kind, input) {
  const approvalId = `a-${id}`;
  const callId = `c-${id}`;
  seeded.push({
    id,
    type: 'handle_document',
    title: `Initech supplies: ${id}`,
    documentId: null,
    dedupeKey: `invoice:${id}`,
    detail: {
      kind: 'handle_document',
      invoice: { documentDate: '20240415', documentNumber: 'INV-0042', vendorName: 'Initech Supplies' },
      ruleId: 'r-1',
      ruleTitle: 'Initech supplies',
      ruleBody: 'Book Initech invoices to Rent with input IGST.',
      routeReason: 'Initech letterhead.',
      window: { from: '2024-04-15', to: '2024-05-15' },
      windowReason: 'invoice_date',
      phase: 'proposed',
      question: null,
      proposal: { approvalId, toolCallId: callId, kind, tool, input },
      error: null,
    },
  });
  const current = await store();
  await a.platform.control('tasks', {
    org: organization.id,
    tasks: [...current.tasks.filter((task) => task.id !== id), seeded.at(-1)],
    events: current.events,
    threads: {
      ...current.threads,
      [id]: [
        { role: 'user', content: 'Handle this document' },
        {
          role: 'assistant',
          content: [
            { type: 'tool-call', toolCallId: callId, toolName: tool, input },
            { type: 'tool-approval-request', approvalId, toolCallId: callId, isAutomatic: false },
          ],
        },
      ],
    },
  });
}

// A tab of `ui` showing the task's card, its approve button ready.
async function cardOn(ui, page, id, approve) {
  await page.goto(`${ui.origin}/tasks?task=${encodeURIComponent(id)}&token=${ui.token}`);
  const sheet = page.locator('[data-testid="task-sheet"]');
  await sheet.waitFor(wait);
  const button = sheet.getByRole('button', { name: approve, exact: true });
  await button.waitFor(wait);
  await page.waitForFunction((name) => [...document.querySelectorAll('button')].some((found) => found.textContent?.trim() === name && !found.disabled), approve, wait);
  return { sheet, button };
}

const refusal = (sheet) => sheet.getByRole('alert').filter({ hasText: 'This entry was already answered' });

// Waits until the task's approved call has its result stored (the run after the answer ended).
const settled = (id) => waitUntil(async () => (await resultsOf(id)).length > 0 && !['proposed', 'working'].includes((await taskOf(id))?.detail?.phase), 90000, `the run after the answer of ${id}`);

try {
  await a.platform.control('organizations', { organizations: [organization] });
  await a.platform.control('rules', { organization: organization.id, rules: [{ id: 'r-1', title: 'Initech supplies', body: 'Book Initech invoices to Rent with input IGST.', enabled: true, updatedAt: '2026-12-01T00:00:00.000Z' }] });
  const names = ['Initech Supplies', 'Rent', 'Input IGST', 'Input CGST', 'Indirect Expenses'];
  await a.platform.control('books', {
    org: organization.id,
    ledgers: names.map((name, index) => ({ name, guid: `guid-${index}`, parent: name === 'Initech Supplies' ? 'Sundry Creditors' : 'Indirect Expenses' })),
    groups: [{ name: 'Indirect Expenses', parent: 'Primary', nature: 'Expenses' }],
    syncedAt: new Date().toISOString(),
  });
  b = await startUi({ zorvane, shared: { tallyPort: a.tallyPort, platform: a.platform }, signedIn: true, settings: { tallyCompany: company } });

  const journal = (narration) => ({ date: '20240415', narration, lines: [{ ledger: 'Input CGST', side: 'debit', amount: 9 }, { ledger: 'Rent', side: 'credit', amount: 9 }], explanation: 'RCM.' });
  const pageA = await a.open('/tasks');
  const pageB = await b.open('/tasks');
  const tabA2 = await a.newTab('/tasks');

  // ---- 1. A journal from two tabs at once ----
  await seedProposal('j-tabs', 'record_journal', 'journal', journal('RCM from two tabs'));
  await a.platform.control('model-script', { answers: [modelAnswer('Recorded the journal.')] });
  const [first, second] = [await cardOn(a, pageA, 'j-tabs', 'Approve & record in Tally'), await cardOn(a, tabA2, 'j-tabs', 'Approve & record in Tally')];
  // Both clicks are given in the same moment, each in its own tab.
  await Promise.all([first.button.evaluate((button) => button.click()), second.button.evaluate((button) => button.click())]);
  await settled('j-tabs');
  // Both tabs are done answering: one ran the journal, the other shows why it did not.
  await waitUntil(async () => (await first.sheet.getByRole('alert').count()) + (await second.sheet.getByRole('alert').count()) > 0 || importsOf('RCM from two tabs').length > 1, 60000, 'the answer of the tab that lost');
  equal(importsOf('RCM from two tabs').length, 1, 'a journal approved from two tabs at once reaches TallyPrime once');
  const lost = (await refusal(first.sheet).count()) > 0 ? first.sheet : second.sheet;
  const lostText = await refusal(lost).textContent();
  check(/^This entry was already answered: (approved|Approved the proposed journal)/.test(lostText), `the tab that lost is told the entry was already answered, with the first answer (${lostText})`);
  equal((await threadOf('j-tabs')).flatMap((message) => (message.role === 'tool' ? message.content : [])).filter((part) => part.type === 'tool-approval-response').length, 1, 'one answer is stored');

  // ---- 2. A journal approved on A while B shows the card ----
  await seedProposal('j-computers', 'record_journal', 'journal', journal('RCM from two computers'));
  await a.platform.control('model-script', { answers: [modelAnswer('Recorded the journal.')] });
  const stale = await cardOn(b, pageB, 'j-computers', 'Approve & record in Tally');
  const fresh = await cardOn(a, pageA, 'j-computers', 'Approve & record in Tally');
  await fresh.button.click();
  await settled('j-computers');
  equal(importsOf('RCM from two computers').length, 1, 'A\'s approval reached TallyPrime');
  await stale.button.click();
  await refusal(stale.sheet).waitFor(wait);
  const staleText = await refusal(stale.sheet).textContent();
  check(staleText.startsWith('This entry was already answered: approved; the result: '), `B sees that A approved it and what came of it (${staleText})`);
  await a.screenshot('rule-approvals-first');
  await b.screenshot('rule-approvals-stale-card');
  equal(importsOf('RCM from two computers').length, 1, 'B\'s approval from its old card sends nothing: the journal reached TallyPrime once');

  // ---- 3. A ledger save, from two tabs at once and from B's old card ----
  const ledger = (name) => ({ name, parent: 'Indirect Expenses', explanation: 'For courier bills.' });
  await seedProposal('l-tabs', 'save_ledger', 'ledger', ledger('Courier Charges'));
  await a.platform.control('model-script', { answers: [modelAnswer('Saved the ledger.')] });
  const ledgerFirst = await cardOn(a, pageA, 'l-tabs', 'Approve & save in Tally');
  const ledgerSecond = await cardOn(a, tabA2, 'l-tabs', 'Approve & save in Tally');
  await Promise.all([ledgerFirst.button.evaluate((button) => button.click()), ledgerSecond.button.evaluate((button) => button.click())]);
  await settled('l-tabs');
  await waitUntil(async () => (await refusal(ledgerFirst.sheet).count()) + (await refusal(ledgerSecond.sheet).count()) > 0, 60000, 'the refusal of the ledger in the tab that lost');
  equal(importsOf('Courier Charges').length, 1, 'a ledger approved from two tabs at once is saved once (created, not then altered)');

  await seedProposal('l-computers', 'save_ledger', 'ledger', ledger('Packing Charges'));
  await a.platform.control('model-script', { answers: [modelAnswer('Saved the ledger.')] });
  const ledgerStale = await cardOn(b, pageB, 'l-computers', 'Approve & save in Tally');
  await (await cardOn(a, pageA, 'l-computers', 'Approve & save in Tally')).button.click();
  await settled('l-computers');
  await ledgerStale.button.click();
  await refusal(ledgerStale.sheet).waitFor(wait);
  check((await refusal(ledgerStale.sheet).textContent()).includes('approved; the result: '), 'B sees the ledger save A approved, with its result');
  equal(importsOf('Packing Charges').length, 1, 'a ledger approved on A and then from B\'s old card is saved once');

  // ---- 4. A purchase recorded on A, approved again from B's old card ----
  const purchase = {
    date: '20240415',
    invoiceNumber: 'INV-0042',
    supplierLedger: 'Initech Supplies',
    createSupplier: false,
    expenseLines: [{ ledger: 'Rent', amount: 1000 }],
    gstLines: [{ head: 'igst', ledger: 'Input IGST', amount: 180 }],
    narration: 'Initech rent INV-0042',
    explanation: 'Rent with IGST.',
  };
  await seedProposal('p-computers', 'record_purchase', 'purchase', purchase);
  const purchaseStale = await cardOn(b, pageB, 'p-computers', 'Approve & record in Tally');
  await (await cardOn(a, pageA, 'p-computers', 'Approve & record in Tally')).button.click();
  await waitUntil(async () => (await taskOf('p-computers'))?.type === 'awaiting_payment' && (await taskOf('p-computers'))?.detail?.payable?.billRef === 'INV-0042', 90000, 'the purchase recorded and the task awaiting payment');
  // The steps after the recording end with the task snoozed until the bill is due (or closed).
  await waitUntil(async () => (await resultsOf('p-computers')).length > 0 && ['snoozed', 'done'].includes((await taskOf('p-computers'))?.status), 90000, 'the purchase\'s run ended');
  const recorded = await taskOf('p-computers');
  const sent = importsOf('INV-0042').length;
  check(sent >= 1, `the purchase reached TallyPrime (${sent} import request(s))`);
  await purchaseStale.button.click();
  await refusal(purchaseStale.sheet).waitFor(wait);
  check((await refusal(purchaseStale.sheet).textContent()).includes('approved; the result: '), 'B sees that the purchase was recorded');
  equal(importsOf('INV-0042').length, sent, 'B\'s approval from its old card sends nothing to TallyPrime');
  equal(await taskOf('p-computers'), recorded, 'the recorded purchase\'s task and payable record stay as they were');

  a.checkClean('computer A');
  b.checkClean('computer B');
  console.log('ok - ui-rule-approvals');
} finally {
  if (b) await b.stop();
  await a.stop();
}
