// What a long streamed answer costs the page: the chat page over the Release `zorvane
// serve`, signed in, with the TallyPrime and platform doubles; the platform double streams
// an answer holding a 300-row table in 100 fragments. Printed per run: the page's long tasks
// (over 50 ms: how many, the longest, their sum) and the main thread's busy time while the
// answer arrived (Chromium's task duration), then their medians. With --before, an earlier
// build of the program streams the same answer in the same run, turn about with this build,
// so a change is measured under the same load on the machine.
//
// Target: no long task over 50 ms. Reported, never asserted.
//
// Run by `scripts/bench ui-streaming`, after the Release build:
//   node bench/ui/streaming_bench.mjs [--runs N] [--rows N] [--fragments N] [--delay MS] [--before P]
//     [--zorvane P] [--fake-tally P] [--fake-platform P]
// Without paths it takes the programs of build/bench.
import { loadavg } from 'node:os';
import { startUi } from '../../tests/e2e/ui_support.mjs';
import { benchOptions, benchPrograms } from './bench_options.mjs';
import { report } from './report.mjs';

const options = benchOptions({ runs: 3, rows: 300, fragments: 100, delay: 20, before: '' });
const programs = benchPrograms(options);

// The answer: a sentence, a table of `rows` rows, a closing sentence; cut into `fragments`
// pieces of about equal length.
export function tableAnswer(rows) {
  const lines = ['Here are the ledger balances:', '', '| # | Ledger | Group | Balance |', '| ---: | --- | --- | ---: |'];
  for (let row = 1; row <= rows; row += 1) lines.push(`| ${row} | Ledger ${row} | Sundry Debtors | ${(row * 1234.5).toFixed(2)} |`);
  lines.push('', `That is ${rows} ledgers.`);
  return lines.join('\n');
}

export function fragmentsOf(text, count) {
  const size = Math.ceil(text.length / count);
  const pieces = [];
  for (let at = 0; at < text.length; at += size) pieces.push(text.slice(at, at + size));
  return pieces;
}

const rows = Number(options.rows);
const answer = tableAnswer(rows);
const pieces = fragmentsOf(answer, Number(options.fragments));

// One streamed answer in `ui`'s page: its long tasks and the main thread's busy time.
async function streamOnce(ui, session, label) {
  const { page } = ui;
  const taskSeconds = async () => (await session.send('Performance.getMetrics')).metrics.find((metric) => metric.name === 'TaskDuration').value;
  await ui.open('/chat');
  await page.waitForFunction(() => document.querySelector('textarea[name="message"]')?.disabled === false, null, { timeout: 60000 });
  await ui.platform.control('model-script', { answers: [{ stream: [...pieces.map((content) => ({ delta: { content } })), { finish: 'stop' }], delayMs: Number(options.delay) }] });
  await page.evaluate(() => {
    window.__longTasks = [];
  });
  const before = await taskSeconds();
  await page.fill('textarea[name="message"]', `Show the ledger balances (${label})`);
  await page.keyboard.press('Enter');
  await page.waitForFunction((last) => document.body.textContent.includes(last), `That is ${rows} ledgers.`, { timeout: 120000 });
  await page.waitForFunction(() => document.querySelector('textarea[name="message"]')?.disabled === false, null, { timeout: 60000 });
  const busy = ((await taskSeconds()) - before) * 1000;
  const longTasks = await page.evaluate(() => window.__longTasks);
  return { busy, count: longTasks.length, longest: Math.max(0, ...longTasks), sum: longTasks.reduce((total, value) => total + value, 0) };
}

const builds = [['this build', programs.zorvane]];
if (options.before) builds.unshift(['before', options.before]);
const uis = [];
try {
  for (const [name, zorvane] of builds) {
    const ui = await startUi({ ...programs, zorvane, signedIn: true, settings: { tallyCompany: 'ACME Traders', tallyDataFolder: '/nonexistent/zorvane-bench' } });
    uis.push({ name, ui, results: [] });
    await ui.page.context().addInitScript(() => {
      window.__longTasks = [];
      new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) window.__longTasks.push(entry.duration);
      }).observe({ type: 'longtask', buffered: true });
    });
    uis[uis.length - 1].session = await ui.page.context().newCDPSession(ui.page);
    await uis[uis.length - 1].session.send('Performance.enable');
  }
  const loadAtStart = loadavg().map((value) => value.toFixed(1)).join(' ');
  for (let run = 0; run < Number(options.runs); run += 1) {
    for (const entry of uis) entry.results.push(await streamOnce(entry.ui, entry.session, `${entry.name}, run ${run + 1}`));
  }
  const count = (value) => `${value}`;
  report(`A ${rows}-row table streamed in ${pieces.length} fragments, ${Number(options.delay)} ms apart, ${options.runs} runs (load average ${loadAtStart} at the start, ${loadavg().map((value) => value.toFixed(1)).join(' ')} at the end)`, uis.flatMap(({ name, results }) => [
    [`${name}: long tasks (over 50 ms)`, results.map((entry) => entry.count), count],
    [`${name}: longest task`, results.map((entry) => entry.longest)],
    [`${name}: long tasks together`, results.map((entry) => entry.sum)],
    [`${name}: main thread busy while streaming`, results.map((entry) => entry.busy)],
  ]));
  await uis[uis.length - 1].ui.screenshot('streaming-bench');
} finally {
  for (const { ui } of uis) await ui.stop();
}
