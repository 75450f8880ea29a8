// The real interface starts cleanly in both places it runs, signed in (a session the
// platform double accepts is written before the start):
// - through `zorvane serve` in headless Chromium: every answer carries the page's
//   content-security policy, the signed-in page reaches the back end over HTTP, shows the
//   TallyPrime double's connection and finds it online when asked; a page route reloaded
//   gets the same page;
// - in the desktop window under Xvfb: the page reaches the back end through the window's
//   bridge (the stored company's identity is read from the double and logged), nothing is
//   refused by the policy and no console error is printed. The time from start to the
//   first painted frame is printed (target under 1 s; reported, not asserted). A second
//   window on the same data folder shows why it cannot start in a message box and exits 1
//   once it is closed; SIGTERM ends the first window with 0 and no GTK complaint.
// Neither may log a console error or a policy violation; screenshots go to e2e-artifacts/.
//
//   node ui-start.test.mjs PATH/TO/zorvane PATH/TO/fake_tally PATH/TO/fake_platform
import { spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { check, equal, fail, freshDataHome, skip, start, waitForOutput, waitWhileRunning } from './e2e_support.mjs';
import { expectedPolicy, pointAtTally, startFakePlatform, startFakeTally, startUi, writeSignedInSession } from './ui_support.mjs';

const zorvane = process.argv[2] && resolve(process.argv[2]);
const fakeTally = process.argv[3] && resolve(process.argv[3]);
const fakePlatform = process.argv[4] && resolve(process.argv[4]);
if (![zorvane, fakeTally, fakePlatform].every((path) => path && existsSync(path))) fail('usage: node ui-start.test.mjs PATH/TO/zorvane PATH/TO/fake_tally PATH/TO/fake_platform');
if (!existsSync('/usr/bin/chromium')) skip('/usr/bin/chromium is not installed');

// Through serve, in Chromium.
{
  const ui = await startUi({ zorvane, fakeTally, fakePlatform, signedIn: true });
  const platformOrigin = ui.platform.origin;
  const policy = expectedPolicy(platformOrigin);
  try {
    const page = await ui.open('/settings');
    await page.waitForFunction((port) => document.querySelector('input[name="port"]')?.value === String(port), ui.tallyPort, { timeout: 60000 })
      .catch(async () => fail(`the settings page did not show the connection: ${await page.textContent('body').catch(() => '')}`));
    equal(await page.inputValue('input[name="host"]'), '127.0.0.1', 'the settings page shows the stored connection read over HTTP');
    await page.getByRole('button', { name: 'Check Tally status' }).click();
    await page.waitForFunction(() => document.querySelector('[data-testid="sidebar-status"]')?.textContent === 'Tally online', null, { timeout: 60000 })
      .catch(async () => fail(`the page did not find TallyPrime online: ${await page.textContent('body').catch(() => '')}`));
    check(true, 'asked, the page finds the TallyPrime double online');
    await page.evaluate(() => document.fonts.ready);
    check(await page.evaluate(() => document.fonts.check('16px Inter') && [...document.fonts].some((font) => font.family.includes('Inter') && font.status === 'loaded')), 'the bundled Inter font is loaded from our own assets');
    equal(await page.evaluate(() => getComputedStyle(document.documentElement).colorScheme), 'light', 'the page is light');
    await ui.screenshot('serve-start');

    const route = await ui.open('/documents');
    await route.getByRole('heading', { name: 'Documents' }).waitFor({ timeout: 60000 });
    check(true, 'a page route reloaded in the browser serves the interface');

    check(ui.answers.length >= 5, `the page loaded ${ui.answers.length} files from the program`);
    const types = new Set(ui.answers.map((answer) => answer.headers['content-type']));
    for (const type of ['text/html; charset=utf-8', 'text/javascript; charset=utf-8', 'text/css; charset=utf-8', 'font/woff2', 'image/svg+xml']) {
      check(types.has(type), `an answer came as ${type}`);
    }
    const without = ui.answers.filter((answer) => answer.headers['content-security-policy'] !== policy);
    equal(without.map((answer) => answer.url), [], 'every answer of serve carries the content-security policy');
    const origins = await fetch(`${ui.origin}/__zorvane/invoke`, { method: 'POST', headers: { 'X-Zorvane-Token': ui.token }, body: '{"cmd":"plugin:app|platform_origins"}' });
    equal(await origins.json(), { ok: true, value: { apiOrigin: platformOrigin, appOrigin: platformOrigin } }, 'the shell answers the platform origin it was given');
    const invoke = async (cmd) => (await fetch(`${ui.origin}/__zorvane/invoke`, { method: 'POST', headers: { 'X-Zorvane-Token': ui.token }, body: JSON.stringify({ cmd, args: {} }) })).json();
    equal(await invoke('plugin:process|exit'), { ok: false, error: 'Command plugin:process|exit not allowed by ACL' }, 'serve refuses a plug-in command the table does not grant');
    equal(await invoke('plugin:window|title'), { ok: true, value: 'Zorvane' }, 'serve answers a granted window reading');
    ui.checkClean('serve');
  } finally {
    await ui.stop();
  }
}

// In the desktop window, under Xvfb.
{
  for (const tool of ['Xvfb', 'xdotool', 'import', 'identify']) {
    if (spawnSync('sh', ['-c', `command -v ${tool}`]).status !== 0) skip(`${tool} is not installed`);
  }
  const home = freshDataHome();
  const tally = await startFakeTally(fakeTally);
  const platform = await startFakePlatform(fakePlatform);
  pointAtTally(home.dataFolder, tally.port, { tallyCompany: 'ACME Traders' });
  await writeSignedInSession(home.dataFolder, platform);
  const platformOrigin = platform.origin;
  const xvfb = start('Xvfb', ['-displayfd', '1', '-screen', '0', '1400x1000x24', '-nolisten', 'tcp'], {});
  let program;
  let display;
  const x = (command, args) => spawnSync(command, args, { env: { ...process.env, DISPLAY: display }, encoding: 'utf8' });
  try {
    const number = await Promise.race([waitForOutput(xvfb, /^(\d+)\n/, 'Xvfb'), xvfb.exited.then(() => null)]).catch(() => null);
    if (!number) skip(`Xvfb could not start: ${xvfb.output.stderr.split('\n').slice(-3).join(' ')}`);
    display = `:${number[1]}`;
    // ZORVANE_E2E_COMMANDS makes the web view print the page's console, refusals included.
    const env = { DISPLAY: display, XDG_DATA_HOME: home.folder, ZORVANE_E2E_COMMANDS: '1', ZORVANE_PLATFORM_ORIGIN: platformOrigin };
    const screenshot = join(home.folder, 'window.png');
    const started = Date.now();
    program = start(zorvane, [], env, home.folder);
    // The first frame that is not blank: the page has painted.
    let windowId = '';
    let shown = 0;
    const painted = await waitWhileRunning(program, () => {
      windowId ||= x('xdotool', ['search', '--onlyvisible', '--name', '^Zorvane$']).stdout.trim().split('\n')[0];
      if (!windowId) return false;
      shown ||= Date.now();
      x('import', ['-window', windowId, screenshot]);
      const spread = Number(x('identify', ['-format', '%[fx:standard_deviation]', screenshot]).stdout);
      return spread > 0.02 ? Date.now() : false;
    }, 'the first painted frame');
    console.log(`time to first paint: ${painted - started} ms from the start, ${painted - shown} ms after the window was mapped (target under 1000 ms on this machine; reported, not asserted)`);

    const log = join(home.dataFolder, 'logs', 'sablewick.log');
    // The stored company is looked up at once: its identity is read from TallyPrime.
    const identityLine = await waitWhileRunning(program, () => {
      const lines = existsSync(log) ? readFileSync(log, 'utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line)) : [];
      return lines.find((line) => line.source === 'tally' && line.message === 'company_details post_xml');
    }, "the page's identity lookup in sablewick.log");
    check(identityLine.data?.outcome === 'ok', 'the page read the company identity through the window bridge and the double answered');
    await waitWhileRunning(program, async () => (await platform.requests('organizations')).length > 0, 'the organization lookup from the window');
    check(true, 'the window reached the platform double with the session');
    // Let the page settle, then take the picture the person would see.
    await new Promise((done) => setTimeout(done, 1000));
    x('import', ['-window', windowId, screenshot]);
    const artifacts = join(dirname(zorvane), 'e2e-artifacts');
    copyFileSync(screenshot, join(artifacts, 'window-start.png'));
    check(Number(x('identify', ['-format', '%[fx:standard_deviation]', screenshot]).stdout) > 0.02, 'the window shows the interface');

    const consoleLines = program.output.stdout.split('\n').filter((line) => line.startsWith('CONSOLE'));
    const bad = consoleLines.filter((line) => /ERROR|Refused|Content Security Policy/i.test(line));
    equal(bad, [], 'the window printed no console error and no policy refusal');

    // A second window on the same data folder: its reason in a message box, then exit 1.
    const second = start(zorvane, [], env, home.folder);
    const boxId = await waitWhileRunning(second, () => {
      const ids = x('xdotool', ['search', '--onlyvisible', '--name', '^Zorvane$']).stdout.trim().split('\n').filter((id) => id !== '' && id !== windowId);
      return ids[0];
    }, "the second start's message box");
    const boxShot = join(home.folder, 'second-window.png');
    x('import', ['-window', boxId, boxShot]);
    copyFileSync(boxShot, join(artifacts, 'second-window.png'));
    check(second.child.exitCode === null, 'the second start waits while its message box is open');
    x('xdotool', ['windowfocus', '--sync', boxId]);
    x('xdotool', ['key', 'Return']);
    const secondEnd = await second.exited;
    equal(secondEnd.code, 1, 'closing the box ends the second start with 1');
    check(/data folder|already/i.test(second.output.stderr), `the reason is on standard error too (${second.output.stderr.trim()})`);

    const first = program;
    program = null;
    const ended = await first.stop();
    equal([ended.code, ended.signal], [0, null], 'SIGTERM ends the window with 0');
    check(!/Gtk-CRITICAL|gtk_main_quit/.test(first.output.stderr), `no GTK complaint on SIGTERM (${first.output.stderr.split('\n').filter((line) => /Gtk/.test(line)).join(' | ')})`);

    // The platform double, which the window talked to, stops on SIGTERM by itself (the
    // harness would send SIGKILL after 5 s).
    const platformEnd = await platform.stop();
    equal([platformEnd.code, platformEnd.signal], [0, null], 'the platform double ends with 0 on SIGTERM, without SIGKILL');
  } finally {
    if (program) await program.stop();
    await tally.stop();
    await platform.stop();
    await xvfb.stop();
    home.remove();
  }
}
