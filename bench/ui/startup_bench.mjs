// How fast the interface starts for a person opening it: the chat page over the Release
// `zorvane serve` (signed in, with the TallyPrime and platform doubles) against a static
// page served by a plain file server, both loaded 9 times, each load in a fresh Chromium
// profile. Printed per page: first contentful paint and, for the chat page, the frame drawn
// (the sidebar shown) and interactive (the composer takes text), each as a median, minimum
// and maximum and as a ratio to the static page's paint; then the start-up's commands through
// the bridge, counted, with any command sent more than once named. Beside them, the window's
// first painted frame under Xvfb (when Xvfb runs). With --before, an earlier build of the
// program is loaded in the same run, turn about with the static page and this build, so a
// change is measured under the same load on the machine.
//
// Targets: first paint within 2.5x the static page's, interactive within 5x; no start-up
// command repeated. Reported, never asserted.
//
// Run by `scripts/bench ui-startup`, after the Release build:
//   node bench/ui/startup_bench.mjs [--runs N] [--window yes|no] [--before P]
//     [--zorvane P] [--fake-tally P] [--fake-platform P]
// Without paths it takes the programs of build/bench.
import { spawnSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { loadavg, tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { freshDataHome, start, waitUntil } from '../../tests/e2e/e2e_support.mjs';
import { pointAtTally, startFakePlatform, startFakeTally, startUi, writeSignedInSession } from '../../tests/e2e/ui_support.mjs';
import { benchOptions, benchPrograms } from './bench_options.mjs';
import { median, report } from './report.mjs';

const options = benchOptions({ runs: 9, window: 'yes', before: '' });
const runs = Number(options.runs);
const programs = benchPrograms(options);

// A page of the size of a plain document: a heading and a paragraph, no script.
const staticPage = '<!doctype html><html lang="en"><head><meta charset="utf-8"><title>Static</title></head><body><h1>Static page</h1><p>Served by a plain file server.</p></body></html>';

function serveStatic() {
  const server = createServer((_, response) => {
    response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-store' });
    response.end(staticPage);
  });
  return new Promise((resolveServer) => server.listen(0, '127.0.0.1', () => resolveServer({ origin: `http://127.0.0.1:${server.address().port}`, close: () => server.close() })));
}

const firstContentfulPaint = (page) =>
  page.evaluate(
    () =>
      new Promise((resolvePaint) => {
        const found = () => performance.getEntriesByName('first-contentful-paint')[0]?.startTime;
        if (found() !== undefined) return resolvePaint(found());
        new PerformanceObserver(() => found() !== undefined && resolvePaint(found())).observe({ type: 'paint', buffered: true });
      }),
  );

// One load in a fresh profile: first paint, and (when `marks` is given: a test run in the page
// at every frame that notes in `window.__marks` the time each of its marks first held, and
// holds once all have) the time from the navigation's start to each mark; the bridge commands
// it sent.
async function load(browser, address, marks = null) {
  const context = await browser.newContext({ viewport: { width: 1100, height: 720 } });
  // The page checks its marks itself at every frame from its first script on, and hands them
  // out once all hold: the benchmark does not reach into the page while it starts (Playwright's
  // own script, injected at a wait's first poll, would take the page's main thread for tens of
  // milliseconds in the middle of the start).
  let marked = null;
  if (marks) {
    marked = new Promise((resolveMarks) => context.exposeBinding('__startupMarked', (_, times) => resolveMarks(times)));
    await context.addInitScript(`(() => {
      const marks = ${marks.toString()};
      const paint = () => performance.getEntriesByName('first-contentful-paint')[0]?.startTime;
      const check = () => (marks() && paint() !== undefined ? window.__startupMarked({ ...window.__marks, paint: paint() }) : requestAnimationFrame(check));
      requestAnimationFrame(check);
    })()`);
  }
  const commands = [];
  context.on('request', (request) => {
    if (!request.url().includes('/__zorvane/invoke')) return;
    try {
      commands.push(JSON.parse(request.postData() ?? '{}').cmd);
    } catch {
      commands.push('(unreadable)');
    }
  });
  const page = await context.newPage();
  await page.goto(address);
  const times = marks ? await Promise.race([marked, new Promise((_, reject) => setTimeout(() => reject(new Error(`${address}: the marks did not all hold within 60 s`)), 60000).unref())]) : { paint: await firstContentfulPaint(page) };
  await context.close();
  return { ...times, commands };
}

// The window's first frame that is not blank, from the program's start, under Xvfb.
async function windowFirstPaint() {
  if (spawnSync('which', ['Xvfb', 'xdotool', 'import']).status !== 0) return 'Xvfb, xdotool or ImageMagick missing';
  const home = freshDataHome();
  const tally = await startFakeTally(programs.fakeTally);
  const platform = await startFakePlatform(programs.fakePlatform);
  pointAtTally(home.dataFolder, tally.port, { tallyCompany: 'ACME Traders' });
  await writeSignedInSession(home.dataFolder, platform);
  const xvfb = start('Xvfb', ['-displayfd', '1', '-screen', '0', '1400x1000x24', '-nolisten', 'tcp'], {});
  const shots = mkdtempSync(join(tmpdir(), 'zorvane-bench-'));
  let program;
  try {
    const number = await waitUntil(() => xvfb.output.stdout.match(/^(\d+)\n/), 10000, 'Xvfb');
    const env = { DISPLAY: `:${number[1]}`, XDG_DATA_HOME: home.folder, ZORVANE_PLATFORM_ORIGIN: platform.origin };
    const x = (command, args) => spawnSync(command, args, { env: { ...process.env, ...env }, encoding: 'utf8' });
    const shot = join(shots, 'window.png');
    const started = Date.now();
    program = start(programs.zorvane, [], env, home.folder);
    let windowId = '';
    const painted = await waitUntil(() => {
      windowId ||= x('xdotool', ['search', '--onlyvisible', '--name', 'Zorvane']).stdout.trim().split('\n')[0];
      if (!windowId) return false;
      x('import', ['-window', windowId, shot]);
      return Number(x('identify', ['-format', '%[fx:standard_deviation]', shot]).stdout) > 0.02 ? Date.now() : false;
    }, 90000, 'the first painted frame');
    copyFileSync(shot, join(dirname(programs.zorvane), 'startup-bench-window.png'));
    return painted - started;
  } finally {
    if (program) await program.stop();
    await xvfb.stop();
    await tally.stop();
    await platform.stop();
    home.remove();
    rmSync(shots, { recursive: true, force: true });
  }
}

const loadAverage = () => loadavg().map((value) => value.toFixed(1)).join(' ');
// The frame drawn (the sidebar shown) and interactive (the composer takes text), both noted in
// the page, so neither waits for the other's round trip to the benchmark.
const chatMarks = () => {
  const marks = (window.__marks ??= {});
  if (marks.frame === undefined && document.querySelector('aside[aria-label="Sidebar"]') !== null) marks.frame = performance.now();
  if (marks.interactive === undefined && document.querySelector('textarea[name="message"]')?.disabled === false) marks.interactive = performance.now();
  return marks.frame !== undefined && marks.interactive !== undefined;
};
const builds = [['this build', programs.zorvane]];
if (options.before) builds.unshift(['before', options.before]);
const uis = [];
for (const [name, zorvane] of builds) uis.push({ name, ui: await startUi({ ...programs, zorvane, signedIn: true, settings: { tallyCompany: 'ACME Traders' } }), loads: [] });
const staticServer = await serveStatic();
try {
  const browser = uis[0].ui.page.context().browser();
  const staticLoads = [];
  const loadAtStart = loadAverage();
  // Turn about, so a change of load on the machine falls on every page alike.
  for (let run = 0; run < runs; run += 1) {
    staticLoads.push(await load(browser, `${staticServer.origin}/`));
    for (const entry of uis) entry.loads.push(await load(browser, `${entry.ui.origin}/chat?token=${entry.ui.token}`, chatMarks));
  }
  const staticPaint = median(staticLoads.map((entry) => entry.paint));
  const ratio = (values) => `${(median(values) / staticPaint).toFixed(1)}x`;
  report(`Start-up, ${runs} loads each in a fresh profile (load average ${loadAtStart} at the start, ${loadAverage()} at the end)`, [
    ['static page: first contentful paint', staticLoads.map((entry) => entry.paint)],
    ...uis.flatMap(({ name, loads }) => [
      [`chat page, ${name}: first contentful paint`, loads.map((entry) => entry.paint)],
      [`chat page, ${name}: frame drawn (sidebar shown)`, loads.map((entry) => entry.frame)],
      [`chat page, ${name}: interactive (composer takes text)`, loads.map((entry) => entry.interactive)],
    ]),
  ]);
  for (const { name, loads } of uis) {
    console.log(`  ${name}: ratios to the static page's paint: first paint ${ratio(loads.map((entry) => entry.paint))} (target 2.5x), frame drawn ${ratio(loads.map((entry) => entry.frame))}, interactive ${ratio(loads.map((entry) => entry.interactive))} (target 5x)`);
  }

  // The commands of one start-up of this build (the first load's, every load sends the same ones).
  const { commands } = uis[uis.length - 1].loads[0];
  const counts = new Map();
  for (const command of commands) counts.set(command, (counts.get(command) ?? 0) + 1);
  const repeated = [...counts].filter(([, count]) => count > 1);
  console.log(`  start-up commands: ${commands.length} (${[...counts].map(([command, count]) => (count > 1 ? `${command} x${count}` : command)).join(', ')})`);
  console.log(`  repeated: ${repeated.length === 0 ? 'none' : repeated.map(([command, count]) => `${command} x${count}`).join(', ')}`);

  if (options.window === 'yes') {
    const windowPaint = await windowFirstPaint().catch((error) => `not measured: ${error.message}`);
    console.log(`  window under Xvfb: first painted frame ${typeof windowPaint === 'number' ? `${windowPaint} ms after the program's start` : `(${windowPaint})`}`);
  }
} finally {
  staticServer.close();
  for (const { ui } of uis) await ui.stop();
}
