// The assistant's raw TallyPrime tools through `zorvane serve` in headless Chromium, signed
// in, with the TallyPrime double on the TDL reference companies (journal and state file
// kept) and the platform double's scripted model; the chat is on Larkspur Textiles with auto
// mode on, as a new user would try it:
// 1. read_tdl_reference runs without a card, and the next model request holds the document;
// 2. tally_xml with the cookbook's ledger statement, taken from the file: the card shows in
//    auto mode, without "Always allow", with its summary and the envelope (assistant-xml.png);
//    after "Allow" the model gets STATUS 1 and the ledger's voucher numbers;
// 3. delete_voucher with a dashed date is an "Error" step, and nothing reaches TallyPrime;
// 4. delete_voucher of a Larkspur voucher while the user switches the sidebar to Marigold
//    Foods: the voucher leaves Larkspur only, and the result is ok with "Deleted voucher…";
// 5. a tally_xml Import the user cancels answers "User denied tally_xml." and the step is
//    "Denied"; nothing reaches TallyPrime.
//
//   node ui-assistant-xml.test.mjs PATH/TO/zorvane PATH/TO/fake_tally PATH/TO/fake_platform
import { existsSync, mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { check, equal, fail, skip, waitUntil } from './e2e_support.mjs';
import { startUi } from './ui_support.mjs';

const [zorvane, fakeTally, fakePlatform] = process.argv.slice(2, 5).map((path) => path && resolve(path));
if (![zorvane, fakeTally, fakePlatform].every((path) => path && existsSync(path))) fail('usage: node ui-assistant-xml.test.mjs PATH/TO/zorvane PATH/TO/fake_tally PATH/TO/fake_platform');
if (!existsSync('/usr/bin/chromium')) skip('/usr/bin/chromium is not installed');

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
const reference = (key) => readFileSync(join(root, 'ui', 'src', 'assistant', 'tdl-reference', `${key}.md`), 'utf8');
// The first `xml` block after a heading of the document.
const exampleAfter = (key, heading) => {
  const text = reference(key);
  const from = text.indexOf(heading);
  if (from < 0) fail(`${key} has no "${heading}"`);
  return /^```xml\n([\s\S]*?)^```$/m.exec(text.slice(from))[1].trim();
};
const statement = exampleAfter('collections-cookbook', '## 8. Statement of one ledger');
const ledgerImport = exampleAfter('xml-protocol', '## Import of masters');

const wait = { timeout: 60000 };
const scratch = mkdtempSync(join(tmpdir(), 'zorvane-xml-'));
const journal = join(scratch, 'journal.jsonl');
const state = join(scratch, 'state.json');
const ui = await startUi({
  zorvane,
  fakeTally,
  fakePlatform,
  signedIn: true,
  tallyFixture: join(root, 'tests', 'fakes', 'fixtures', 'tdl_reference_company.json'),
  tallyArgs: ['--journal', journal, '--state-out', state],
  settings: { tallyCompany: 'Larkspur Textiles' },
});
const text = (content) => ({ delta: { content } });
let calls = 0;
const toolCall = (name, args) => ({ delta: { tool_calls: [{ index: 0, id: `call_${++calls}`, type: 'function', function: { name, arguments: JSON.stringify(args) } }] }, finish: 'tool_calls' });
const script = (...answers) => ui.platform.control('model-script', { answers });
// The tool results the model's last request carried, newest last.
const toolResults = async () => {
  const [request] = (await ui.platform.requests('model-text')).slice(-1);
  return JSON.parse(request.body).messages.filter((message) => message.role === 'tool').map((message) => (typeof message.content === 'string' ? message.content : JSON.stringify(message.content)));
};
const journalLines = () => (existsSync(journal) ? readFileSync(journal, 'utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line)) : []);
const vouchersOf = (company) => JSON.parse(readFileSync(state, 'utf8')).companies.find((entry) => entry.name === company).vouchers.map((voucher) => voucher.voucher_number);

try {
  const page = await ui.open('/chat');
  const box = page.getByRole('textbox');
  await page.waitForFunction(() => document.querySelector('textarea[name="message"]')?.disabled === false, null, wait);
  await page.getByRole('button', { name: 'Auto', exact: true }).click();
  await page.waitForFunction(() => document.querySelector('button[aria-pressed="true"]')?.textContent?.includes('Auto'), null, wait);
  check(true, 'auto mode is on');
  const send = async (message) => {
    await box.fill(message);
    await box.press('Enter');
  };
  const finished = () => page.waitForFunction(() => !document.querySelector('button[aria-label="Stop"]'), null, wait);
  const approvalCards = page.locator('section[aria-label^="Approval:"]');

  // 1. The reference document: no card, and the model reads it.
  await script({ stream: [toolCall('read_tdl_reference', { doc: 'collections-cookbook' })] }, { stream: [text('I read the cookbook.'), { finish: 'stop' }] });
  await send('How would you read the rent ledger statement?');
  await page.getByText('I read the cookbook.').waitFor(wait);
  await finished();
  await page.locator('section[aria-label="Tool: Read TDL reference"][data-state="output-available"]').waitFor(wait);
  equal(await approvalCards.count(), 0, 'read_tdl_reference runs without a card in auto mode');
  check((await toolResults()).at(-1).includes('Statement of one ledger (use this one)'), 'the next model request holds the cookbook');

  // 2. The cookbook's statement request: the card shows in auto mode.
  await script({ stream: [toolCall('tally_xml', { envelope: statement })] }, { stream: [text('Rent is in three vouchers.'), { finish: 'stop' }] });
  await send('Show me the rent statement');
  const card = page.locator('section[aria-label="Approval: Run Tally XML"]');
  await card.waitFor(wait);
  equal(await card.locator('button').allTextContents(), ['Cancel', 'Allow'], 'the XML card shows in auto mode, without "Always allow"');
  equal(await card.locator('[data-xml-summary="request"]').textContent(), 'Export · Collection · RentStatement', 'the summary names the request');
  equal(await card.locator('[data-xml-summary="company"]').textContent(), 'Larkspur Textiles', 'and the company');
  equal(await card.locator('[data-other-company]').count(), 0, "the chat's own company is not a warning");
  equal(await card.locator('[data-xml-summary="envelope"]').textContent(), statement, 'the envelope follows, line breaks kept');
  await ui.screenshot('assistant-xml');
  await card.getByRole('button', { name: 'Allow' }).click();
  await page.getByText('Rent is in three vouchers.').waitFor(wait);
  await finished();
  const answered = (await toolResults()).at(-1);
  check(answered.includes('<STATUS>1</STATUS>'), 'the model gets STATUS 1');
  check(['PY-1', 'J-1', 'PY-3'].every((number) => answered.includes(`<VOUCHERNUMBER>${number}</VOUCHERNUMBER>`)), "and the rent ledger's voucher numbers");

  // 3. A dashed date: an "Error" step, nothing sent.
  await script({ stream: [toolCall('delete_voucher', { date: '2025-05-10', voucherType: 'Payment', voucherNumber: 'PY-2' })] }, { stream: [text('The date was wrong.'), { finish: 'stop' }] });
  await send('Delete the power bill payment');
  await page.getByText('The date was wrong.').waitFor(wait);
  await finished();
  const failedStep = page.locator('section[aria-label="Tool: Delete voucher"][data-state="output-error"]');
  await failedStep.waitFor(wait);
  check((await failedStep.textContent()).includes('Error'), 'the step shows "Error"');
  check((await toolResults()).at(-1).includes('date must be YYYYMMDD, got: 2025-05-10'), 'the model reads why');
  equal(journalLines().filter((line) => /ACTION="Delete"/.test(line.body ?? '')).length, 0, 'the journal shows no delete sent');

  // 4. The sidebar moves to another company while the card waits: the deletion stays in the chat's company.
  await script({ stream: [toolCall('delete_voucher', { date: '20250510', voucherType: 'Payment', voucherNumber: 'PY-2' })] }, { stream: [text('PY-2 is gone.'), { finish: 'stop' }] });
  await send('Delete it with the right date');
  const deletion = page.locator('section[aria-label="Approval: Delete voucher"]');
  await deletion.waitFor(wait);
  await page.getByRole('button', { name: 'Companies', exact: true }).click();
  await page.getByRole('menu', { name: 'Companies' }).getByRole('menuitem', { name: 'Marigold Foods' }).click();
  await waitUntil(() => ui.storedSettings().tallyCompany === 'Marigold Foods', 30000, 'the switched company in settings.json');
  check(true, 'the user switches the sidebar to Marigold Foods while the card waits');
  await deletion.getByRole('button', { name: 'Allow' }).click();
  await page.getByText('PY-2 is gone.').waitFor(wait);
  await finished();
  const deleted = JSON.parse((await toolResults()).at(-1));
  check(deleted.ok === true && /^Deleted voucher/.test(deleted.message), `the result is ok with "Deleted voucher…" (${JSON.stringify(deleted)})`);
  check(!vouchersOf('Larkspur Textiles').includes('PY-2'), 'PY-2 left Larkspur Textiles');
  equal(vouchersOf('Marigold Foods'), ['MS-1', 'MR-1'], 'Marigold Foods keeps its vouchers');
  const deletes = journalLines().filter((line) => /ACTION="Delete"/.test(line.body ?? ''));
  equal(deletes.map((line) => line.company), ['Larkspur Textiles'], 'the one delete named the chat company');

  // 5. An Import the user cancels.
  const before = journalLines().length;
  await script({ stream: [toolCall('tally_xml', { envelope: ledgerImport })] }, { stream: [text('Nothing was created.'), { finish: 'stop' }] });
  await send('Create a ledger for loom spares');
  const importCard = page.locator('section[aria-label="Approval: Run Tally XML"]');
  await importCard.waitFor(wait);
  equal(await importCard.locator('[data-xml-summary="action"]').allTextContents(), ['LEDGER Create × 1'], 'the card counts the Import\'s actions');
  await importCard.getByRole('button', { name: 'Cancel' }).click();
  await page.getByText('Nothing was created.').waitFor(wait);
  await finished();
  await page.locator('section[aria-label="Tool: Run Tally XML"][data-state="output-denied"]').last().waitFor(wait);
  check((await toolResults()).at(-1).includes('User denied tally_xml.'), 'the model hears "User denied tally_xml."');
  equal(journalLines().slice(before).filter((line) => /Loom Spares/.test(line.body ?? '')).length, 0, 'nothing reaches TallyPrime');
  ui.checkClean('the raw XML tools');
} finally {
  await ui.stop();
}
