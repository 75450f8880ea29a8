// What a long streamed answer costs the page: the chat page over the Release `zorvane
// serve`, signed in, with the TallyPrime and platform doubles; the platform double streams
// an answer holding a 300-row table in 100 fragments. Printed per run, for sending (Enter
// until the answer's first words show) and streaming (from there until the answer is whole)
// apart: the page's long tasks (over 50 ms of wall time: how many, the longest, their sum),
// the most CPU time one main-thread task took (from a trace: a task's wall time beyond its
// CPU time is the thread waiting for a core on a loaded machine), and the main thread's busy
// time from Enter to the end (Chromium's task duration); then their medians. With --before,
// an earlier build of the program streams the same answer in the same run, turn about with
// this build, so a change is measured under the same load on the machine.
//
// Target: no long task over 50 ms while streaming; its verdict is on this build's longest task
// of the median run (0 when no task took over 50 ms). Reported, never asserted.
//
// Run by `scripts/bench ui-streaming`, after the Release build:
//   node bench/ui/streaming_bench.mjs [--runs N] [--rows N] [--fragments N] [--delay MS] [--before P]
//     [--typing MS] [--breakdown yes] [--zorvane P] [--fake-tally P] [--fake-platform P]
// --typing MS waits that long between the composer being ready and sending (the time a person
// takes to type; the page fetches the turn's code while idle). --breakdown yes prints what each
// long task of each build's last run was made of (layout with its object counts, paint with
// its area, style, script).
// Without paths it takes the programs of build/bench.
import { loadavg } from 'node:os';
import { startUi } from '../../tests/e2e/ui_support.mjs';
import { benchOptions, benchPrograms } from './bench_options.mjs';
import { report, verdict } from './report.mjs';
import { longTaskBreakdown, mainThreadTasks, markTime, printBreakdown, traceCategories } from './trace_breakdown.mjs';

const options = benchOptions({ runs: 3, rows: 300, fragments: 100, delay: 20, before: '', breakdown: 'no', typing: 0 });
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

// One streamed answer in `ui`'s page, in two phases: sending (Enter until the answer's first
// words show; the first send also loads the turn's code when the page had no idle time to
// fetch it) and streaming (from there until the answer is whole and the composer is back).
// Per phase: the long tasks as the page saw them (wall time) and, from a trace, the CPU time
// of the main thread's tasks, which tells the page's own work from waiting for a core.
async function streamOnce(ui, session, label, breakdown = false) {
  const { page } = ui;
  const browser = page.context().browser();
  const taskSeconds = async () => (await session.send('Performance.getMetrics')).metrics.find((metric) => metric.name === 'TaskDuration').value;
  await ui.open('/chat');
  await page.waitForFunction(() => document.querySelector('textarea[name="message"]')?.disabled === false, null, { timeout: 60000 });
  if (Number(options.typing) > 0) await page.waitForTimeout(Number(options.typing));
  await ui.platform.control('model-script', { answers: [{ stream: [...pieces.map((content) => ({ delta: { content } })), { finish: 'stop' }], delayMs: Number(options.delay) }] });
  await page.evaluate((firstWords) => {
    window.__longTasks = [];
    window.__firstFragment = null;
    const observer = new MutationObserver(() => {
      if (!document.querySelector('[data-message-id="streaming"]')?.textContent.includes(firstWords)) return;
      window.__firstFragment = performance.mark('first-fragment').startTime;
      observer.disconnect();
    });
    observer.observe(document.body, { subtree: true, childList: true, characterData: true });
  }, answer.slice(0, 16));
  await browser.startTracing(page, { categories: traceCategories });
  const before = await taskSeconds();
  await page.fill('textarea[name="message"]', `Show the ledger balances (${label})`);
  await page.keyboard.press('Enter');
  await page.waitForFunction((last) => document.body.textContent.includes(last), `That is ${rows} ledgers.`, { timeout: 120000 });
  await page.waitForFunction(() => document.querySelector('textarea[name="message"]')?.disabled === false, null, { timeout: 60000 });
  const busy = ((await taskSeconds()) - before) * 1000;
  const { longTasks, firstFragment } = await page.evaluate(() => ({ longTasks: window.__longTasks, firstFragment: window.__firstFragment }));
  const trace = JSON.parse((await browser.stopTracing()).toString());
  if (breakdown) printBreakdown(label, longTaskBreakdown(trace));
  const split = markTime(trace, 'first-fragment');
  const tasks = mainThreadTasks(trace);
  const phase = (streaming) => {
    const wall = longTasks.filter((task) => (firstFragment !== null && task.start >= firstFragment) === streaming).map((task) => task.duration);
    const cpu = tasks.filter((task) => (split !== null && task.ts >= split) === streaming).map((task) => task.cpu);
    return { count: wall.length, longest: Math.max(0, ...wall), sum: wall.reduce((total, value) => total + value, 0), cpu: Math.max(0, ...cpu) };
  };
  return { busy, sending: phase(false), streaming: phase(true) };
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
        for (const entry of list.getEntries()) window.__longTasks.push({ start: entry.startTime, duration: entry.duration });
      }).observe({ type: 'longtask', buffered: true });
    });
    uis[uis.length - 1].session = await ui.page.context().newCDPSession(ui.page);
    await uis[uis.length - 1].session.send('Performance.enable');
  }
  const loadAtStart = loadavg().map((value) => value.toFixed(1)).join(' ');
  for (let run = 0; run < Number(options.runs); run += 1) {
    const trace = options.breakdown === 'yes' && run === Number(options.runs) - 1;
    for (const entry of uis) entry.results.push(await streamOnce(entry.ui, entry.session, `${entry.name}, run ${run + 1}`, trace));
  }
  const count = (value) => `${value}`;
  report(`A ${rows}-row table streamed in ${pieces.length} fragments, ${Number(options.delay)} ms apart, sent ${Number(options.typing)} ms after the composer was ready, ${options.runs} runs (load average ${loadAtStart} at the start, ${loadavg().map((value) => value.toFixed(1)).join(' ')} at the end)`, uis.flatMap(({ name, results }) => [
    [`${name}, sending: long tasks (over 50 ms)`, results.map((entry) => entry.sending.count), count],
    [`${name}, sending: longest task`, results.map((entry) => entry.sending.longest)],
    [`${name}, sending: most CPU in one task`, results.map((entry) => entry.sending.cpu)],
    [`${name}, streaming: long tasks (over 50 ms)`, results.map((entry) => entry.streaming.count), count],
    [`${name}, streaming: longest task`, results.map((entry) => entry.streaming.longest)],
    [`${name}, streaming: most CPU in one task`, results.map((entry) => entry.streaming.cpu)],
    [`${name}, streaming: long tasks together`, results.map((entry) => entry.streaming.sum)],
    [`${name}: main thread busy, Enter to the end`, results.map((entry) => entry.busy)],
  ]));
  verdict(`a ${rows}-row table streamed in ${pieces.length} fragments: the longest task while streaming at most 50 ms`, uis[uis.length - 1].results.map((entry) => entry.streaming.longest), 50);
  await uis[uis.length - 1].ui.screenshot('streaming-bench');
} finally {
  for (const { ui } of uis) await ui.stop();
}
