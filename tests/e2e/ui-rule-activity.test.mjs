// The "Rule activity" button and sheet through `zorvane serve` in headless Chromium, signed
// in, with the TallyPrime double (ACME Traders and Beta Industries open) and the platform
// double (ACME Traders has no organization, so its tasks live in the program's own tables).
// Three rule tasks are stored through the serve bridge: one asking a question (with its
// stored thread), one with an entry to approve, and one cut off while "working".
// - the button shows the icon with a dot (nothing runs, two tasks wait);
// - the sheet: "Nothing is running.", "Waiting for you (2)" with "Has a question for you"
//   and "Entry ready for approval", not the cut-off one (rule-activity.png);
// - a row leads to "/tasks?task={id}" and closes the sheet; Escape closes it and the focus
//   returns to the button;
// - in the page, the policy frames nothing: a blob: PDF frame and a blob: HTML frame are
//   both refused, and the HTML frame's inline script does not run.
//
//   node ui-rule-activity.test.mjs PATH/TO/zorvane PATH/TO/fake_tally PATH/TO/fake_platform
import { existsSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { check, equal, fail, skip, waitUntil } from './e2e_support.mjs';
import { startUi, textPdf, twoCompanyFixture } from './ui_support.mjs';

const [zorvane, fakeTally, fakePlatform] = process.argv.slice(2, 5).map((path) => path && resolve(path));
if (![zorvane, fakeTally, fakePlatform].every((path) => path && existsSync(path))) fail('usage: node ui-rule-activity.test.mjs PATH/TO/zorvane PATH/TO/fake_tally PATH/TO/fake_platform');
if (!existsSync('/usr/bin/chromium')) skip('/usr/bin/chromium is not installed');

const wait = { timeout: 60000 };
const acme = 'ACME Traders';
const tallyFixture = twoCompanyFixture(join(dirname(zorvane), 'e2e-artifacts'));
const ui = await startUi({ zorvane, fakeTally, fakePlatform, signedIn: true, tallyFixture, settings: { tallyCompany: acme } });

async function command(name, args) {
  const answer = await ui.invoke(name, args);
  if (!answer.ok) fail(`${name}: ${answer.error}`);
  return answer.value;
}

// A rule task of ACME Traders in `phase`, as the routing leaves it.
async function ruleTask(title, phase, extra = {}) {
  const detail = { kind: 'handle_document', ruleId: 'r-1', ruleTitle: 'Freight bills', ruleBody: 'Book freight.', routeReason: 'Freight letterhead.', phase, question: null, proposal: null, error: null, ...extra };
  return command('task_upsert', { input: { company: acme, type: 'handle_document', title, documentId: null, dedupeKey: `rule:${title}`, detail, reopen: false } });
}

try {
  await ui.platform.control('organizations', { answer: 'normal', organizations: [] });
  const asking = await ruleTask('Invoice from Sharma', 'needs_input', { question: 'Which ledger takes the freight?' });
  await command('task_thread_save', {
    taskId: asking.id,
    messagesJson: JSON.stringify([
      { role: 'user', content: 'Handle this document' },
      { role: 'assistant', content: [{ type: 'tool-call', toolCallId: 'q1', toolName: 'ask_user', input: { question: 'Which ledger takes the freight?' } }] },
    ]),
  });
  const proposal = { approvalId: 'a-1', toolCallId: 'c-1', kind: 'done', tool: 'mark_task_done', input: { reason: 'Already recorded.' } };
  await ruleTask('Invoice from Gupta', 'proposed', { proposal });
  await ruleTask('Cut off invoice', 'working');

  const page = await ui.open('/rules');
  const button = page.getByRole('button', { name: 'Rule activity' });
  await page.locator('[data-testid="rule-activity-dot"]').waitFor(wait);
  equal(await button.getAttribute('title'), 'Rule activity', 'the button is titled "Rule activity"');
  equal(await page.locator('[data-testid="rule-activity-count"]').count(), 0, 'no count while nothing runs');
  check(true, 'the icon carries the dot: two tasks wait');

  await button.click();
  const sheet = page.getByRole('dialog', { name: 'Rule activity' });
  await sheet.waitFor(wait);
  await sheet.getByText('Documents the rule agents are handling. Click one to open its task.').waitFor(wait);
  await sheet.getByText('Running (0)').waitFor(wait);
  await sheet.getByText('Nothing is running.').waitFor(wait);
  await sheet.getByText('Waiting for you (2)').waitFor(wait);
  const sharma = sheet.getByRole('button', { name: /Invoice from Sharma/ });
  const gupta = sheet.getByRole('button', { name: /Invoice from Gupta/ });
  check((await sharma.textContent()).includes('Has a question for you'), 'the asking task: "Has a question for you"');
  check((await gupta.textContent()).includes('Entry ready for approval'), 'the proposed task: "Entry ready for approval"');
  equal(await sheet.getByText('Cut off invoice').count(), 0, 'the cut-off working task is not waiting');
  const shot = await ui.screenshot('rule-activity');
  console.log(`ok - screenshot ${shot}`);

  // Escape closes the sheet; the focus goes back to the button.
  await page.keyboard.press('Escape');
  await sheet.waitFor({ state: 'detached', ...wait });
  equal(await page.evaluate(() => document.activeElement?.getAttribute('aria-label')), 'Rule activity', 'Escape returns the focus to the button');

  // A row leads to its task and closes the sheet; the addresses the page passed are kept.
  await page.evaluate(() => {
    window.__addresses = [];
    const push = history.pushState.bind(history);
    history.pushState = (state, unused, url) => {
      window.__addresses.push(String(url));
      return push(state, unused, url);
    };
  });
  await button.click();
  await sheet.getByRole('button', { name: /Invoice from Sharma/ }).click();
  await sheet.waitFor({ state: 'detached', ...wait });
  await page.waitForFunction(() => location.pathname === '/tasks', null, wait);
  const addresses = await page.evaluate(() => window.__addresses);
  equal(addresses, [`/tasks?task=${encodeURIComponent(asking.id)}`], 'the row led to /tasks?task={id}');
  // The tasks page opens that task's sheet and then drops the parameter from the address.
  const taskSheet = page.locator('[data-testid="task-sheet"]');
  await taskSheet.waitFor(wait);
  equal(await taskSheet.getAttribute('aria-label'), 'Invoice from Sharma', 'the tasks page opened the task the row named');
  await page.keyboard.press('Escape');
  await taskSheet.waitFor({ state: 'detached', ...wait });

  // Frames of the page's own blob: addresses are refused: documents are shown as page images,
  // never framed, so neither a PDF nor an HTML page (with its inline script) is framed.
  const pdf = textPdf(['Invoice 12', 'Total 1,180.00']).toString('base64');
  await page.evaluate((base64) => {
    const bytes = Uint8Array.from(atob(base64), (character) => character.charCodeAt(0));
    const frame = document.createElement('iframe');
    frame.title = 'PDF frame';
    frame.src = URL.createObjectURL(new Blob([bytes], { type: 'application/pdf' }));
    document.body.appendChild(frame);
  }, pdf);
  await waitUntil(() => ui.problems.some((problem) => /^CSP violation: frame-src blocked blob/.test(problem)), 30000, 'the refusal of the PDF frame');
  const ran = await page.evaluate(
    () =>
      new Promise((done) => {
        window.__framed = false;
        const frame = document.createElement('iframe');
        frame.title = 'HTML frame';
        frame.addEventListener('load', () => setTimeout(() => done(window.__framed), 500), { once: true });
        frame.src = URL.createObjectURL(new Blob(['<!doctype html><p>page</p><script>parent.__framed = true;</script>'], { type: 'text/html' }));
        document.body.appendChild(frame);
      }),
  );
  equal(ran, false, "a blob: HTML frame's inline script does not run");
  // Each refusal is reported twice: as the violation and as the browser's console line.
  const refusal = [/^CSP violation: frame-src blocked blob/, /^console error: Framing 'blob:.*' violates the following Content Security Policy directive: "frame-src 'none'"/];
  const refused = ui.problems.filter((problem) => /^CSP violation/.test(problem));
  equal(refused.length, 2, `the two frames are the two violations (${ui.problems.join(' | ')})`);
  ui.checkClean('the rule-activity page', refusal);
  console.log('ok - ui-rule-activity');
} finally {
  await ui.stop();
}
