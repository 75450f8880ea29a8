// How fast the interface starts for a person opening it: the chat page over the Release
// `zorvane serve` (signed in, with the TallyPrime and platform doubles) against a static
// page served by a plain file server, both loaded 9 times, each load in a fresh Chromium
// profile. Printed per page: first contentful paint and, for the chat page, the frame drawn
// (the sidebar shown) and interactive (the composer takes text), each as a median, minimum
// and maximum and as a ratio to the static page's paint; then the start-up's commands through
// the bridge, counted, with any command sent more than once named. Beside them, the window's
// first painted frame under Xvfb from the program's start, against Chromium's own first frame
// of the same chat page over serve (a headed Chromium under its own Xvfb, fresh profile, from
// its start), both found the same way: the first screenshot of the window that is not blank
// (`--window-runs` starts of each, turn about). With --before, an earlier build of the
// program is loaded in the same run, turn about with the static page and this build, so a
// change is measured under the same load on the machine.
//
// Targets: first paint within 2.5x the static page's, interactive within 5x (the ratios of
// loads made side by side); no start-up command repeated; the window's first painted frame
// under 1 s (Chromium's reported beside it). Reported, never asserted.
//
// Run by `scripts/bench ui-startup`, after the Release build:
//   node bench/ui/startup_bench.mjs [--runs N] [--window yes|no] [--window-runs N] [--before P]
//     [--zorvane P] [--fake-tally P] [--fake-platform P]
// Without paths it takes the programs of build/bench.
import { spawnSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { loadavg, tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { freshDataHome, start, waitUntil } from '../../tests/e2e/e2e_support.mjs';
import { chromiumPath, pointAtTally, startFakePlatform, startFakeTally, startUi, writeSignedInSession } from '../../tests/e2e/ui_support.mjs';
import { benchOptions, benchPrograms } from './bench_options.mjs';
import { median, report, reported, verdict } from './report.mjs';

const options = benchOptions({ runs: 9, window: 'yes', 'window-runs': 3, before: '' });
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

// The first frame that is not blank of the window named "Zorvane" that `launch(env, folder)`
// opens on a fresh Xvfb, from the launch; `name` names its screenshot, kept beside the program.
async function firstPaintedFrame(name, launch, env = {}) {
  const xvfb = start('Xvfb', ['-displayfd', '1', '-screen', '0', '1400x1000x24', '-nolisten', 'tcp'], {});
  const shots = mkdtempSync(join(tmpdir(), 'zorvane-bench-'));
  let program;
  try {
    const number = await waitUntil(() => xvfb.output.stdout.match(/^(\d+)\n/), 10000, 'Xvfb');
    const display = { ...env, DISPLAY: `:${number[1]}` };
    const x = (command, args) => spawnSync(command, args, { env: { ...process.env, ...display }, encoding: 'utf8' });
    const shot = join(shots, `${name}.png`);
    const started = Date.now();
    program = launch(display, shots);
    let windowId = '';
    const painted = await waitUntil(() => {
      windowId ||= x('xdotool', ['search', '--onlyvisible', '--name', 'Zorvane']).stdout.trim().split('\n')[0];
      if (!windowId) return false;
      x('import', ['-window', windowId, shot]);
      return Number(x('identify', ['-format', '%[fx:standard_deviation]', shot]).stdout) > 0.02 ? Date.now() : false;
    }, 90000, `the first painted frame of ${name}`);
    copyFileSync(shot, join(dirname(programs.zorvane), `startup-bench-${name}.png`));
    return painted - started;
  } finally {
    if (program) await program.stop();
    await xvfb.stop();
    rmSync(shots, { recursive: true, force: true });
  }
}

// The window's and Chromium's first painted frames, `count` starts of each, turn about: the
// window signed in with the doubles; Chromium (headed, a fresh profile, as an app window)
// showing the chat page of `ui`, the program already serving.
async function firstFrames(ui, count) {
  const home = freshDataHome();
  const tally = await startFakeTally(programs.fakeTally);
  const platform = await startFakePlatform(programs.fakePlatform);
  pointAtTally(home.dataFolder, tally.port, { tallyCompany: 'ACME Traders' });
  await writeSignedInSession(home.dataFolder, platform);
  const frames = { window: [], chromium: [] };
  try {
    for (let run = 0; run < count; run += 1) {
      frames.window.push(await firstPaintedFrame('window', (env) => start(programs.zorvane, [], { ...env, XDG_DATA_HOME: home.folder, ZORVANE_PLATFORM_ORIGIN: platform.origin }, home.folder), {}));
      frames.chromium.push(
        await firstPaintedFrame('chromium', (env, folder) =>
          start(chromiumPath, ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--window-size=1100,720', `--user-data-dir=${join(folder, 'profile')}`, `--app=${ui.origin}/chat?token=${ui.token}`], env),
        ),
      );
    }
    return frames;
  } finally {
    await tally.stop();
    await platform.stop();
    home.remove();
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
  // Each chat page load against the static page's load made just before it.
  const { loads } = uis[uis.length - 1];
  const times = (value) => `${value.toFixed(2)}x`;
  verdict("the chat page's first contentful paint within 2.5x a static page's", loads.map((entry, run) => entry.paint / staticLoads[run].paint), 2.5, times);
  verdict('the chat page interactive (composer takes text) within 5x the static page\'s paint', loads.map((entry, run) => entry.interactive / staticLoads[run].paint), 5, times);

  // The commands of one start-up of this build: the load that sent the most before its marks
  // held (a load ends there, so a later command of a quick start may be left out).
  const { commands } = uis[uis.length - 1].loads.reduce((most, entry) => (entry.commands.length > most.commands.length ? entry : most));
  const counts = new Map();
  for (const command of commands) counts.set(command, (counts.get(command) ?? 0) + 1);
  const repeated = [...counts].filter(([, count]) => count > 1);
  console.log(`  start-up commands: ${commands.length} (${[...counts].map(([command, count]) => (count > 1 ? `${command} x${count}` : command)).join(', ')})`);
  console.log(`  repeated: ${repeated.length === 0 ? 'none' : repeated.map(([command, count]) => `${command} x${count}`).join(', ')}`);
  verdict('start-up commands sent more than once, at most 0', [repeated.length], 0, (value) => `${value} (${repeated.map(([command, count]) => `${command} x${count}`).join(', ') || 'none'})`);

  if (options.window === 'yes') {
    if (spawnSync('which', ['Xvfb', 'xdotool', 'import']).status !== 0) {
      console.log('  window under Xvfb: not measured (Xvfb, xdotool or ImageMagick missing)');
      verdict("the window's first painted frame under Xvfb, from the program's start, under 1 s", [], 1000);
    } else {
      const frames = await firstFrames(uis[uis.length - 1].ui, Number(options['window-runs']));
      report(`First painted frame under Xvfb from the start, ${frames.window.length} starts each, turn about (load average ${loadAverage()})`, [
        ['the window (GTK, WebKitGTK)', frames.window],
        ['Chromium, the same page over serve (program already serving)', frames.chromium],
      ]);
      verdict("the window's first painted frame under Xvfb, from the program's start, under 1 s", frames.window, 1000);
      reported("the window's first painted frame against Chromium's (same page, same way), median ratio", `${(median(frames.window) / median(frames.chromium)).toFixed(2)}x (${median(frames.window).toFixed(0)} against ${median(frames.chromium).toFixed(0)} ms)`);
    }
  }
} finally {
  staticServer.close();
  for (const { ui } of uis) await ui.stop();
}
