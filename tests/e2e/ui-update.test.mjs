// The self-update as a new user meets it, through `zorvane serve` in headless Chromium,
// signed in, running from an installed copy R (R/versions/<version>/ with the three built
// programs and the link R/current) laid out from the programs under test. A second platform
// double is the update server; release keys are made here with `minisign -G -W`, and the
// new version's programs are the built ones with their version text (and its NUL) replaced
// by "0.13.8", so the restarted program reports it.
// 1. A manifest at the running version: "You're up to date." and no card.
// 2. 0.13.8 signed by another key, chunked and slow: "Check for updates" offers it and the
//    card appears; "Dismiss update" hides it and "Check for updates" brings it back;
//    "Restart to update" shows "Updating…" with an indeterminate bar, then the offer
//    returns, R/current unchanged, and the only console error is the updater's.
// 3. The good package with its length, held by the double at a quarter and at half of it
//    until the test has seen the card's percentage there: the percentage climbs, then
//    "Restarting…", and the program restarts from R/versions/0.13.8; at its new address
//    About reads "Version 0.13.8" and "You're up to date." (update.png: the card while
//    downloading).
//
//   node ui-update.test.mjs PATH/TO/zorvane PATH/TO/fake_tally PATH/TO/fake_platform
import { spawnSync } from 'node:child_process';
import { chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, readlinkSync, rmSync, statSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { check, equal, fail, skip, waitUntil, waitWhileRunning } from './e2e_support.mjs';
import { startFakePlatform, startUi } from './ui_support.mjs';

const [built, fakeTally, fakePlatform] = process.argv.slice(2, 5).map((path) => path && resolve(path));
if (![built, fakeTally, fakePlatform].every((path) => path && existsSync(path))) fail('usage: node ui-update.test.mjs PATH/TO/zorvane PATH/TO/fake_tally PATH/TO/fake_platform');
if (!existsSync('/usr/bin/chromium')) skip('/usr/bin/chromium is not installed');
if (spawnSync('minisign', ['-v']).status !== 0) skip('minisign is not installed');

const wait = { timeout: 60000 };
const programs = ['zorvane', 'zorvane-window', 'zorvane-pdf'];
const running = '0.13.7';
const next = '0.13.8';
const work = mkdtempSync(join(tmpdir(), 'zorvane-e2e-update-'));
const root = join(work, 'R');
const artifacts = join(dirname(built), 'e2e-artifacts');
mkdirSync(artifacts, { recursive: true });

function run(command, args) {
  const result = spawnSync(command, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
  if (result.status !== 0) fail(`${command} ${args.join(' ')}: ${result.stderr}`);
}

// The built programs, installed as version `running`.
mkdirSync(join(root, 'versions', running), { recursive: true });
for (const name of programs) copyFileSync(join(dirname(built), name), join(root, 'versions', running, name));
for (const name of programs) chmodSync(join(root, 'versions', running, name), 0o755);
symlinkSync(`versions/${running}`, join(root, 'current'));

function releaseKey(name) {
  const pub = join(work, `${name}.pub`);
  const key = join(work, `${name}.key`);
  run('minisign', ['-G', '-W', '-p', pub, '-s', key]);
  return { key, pubkey: readFileSync(pub).toString('base64') };
}
const release = releaseKey('release');
const other = releaseKey('other');

// A folder of `version` programs: the built ones with every "0.13.7\0" made "0.13.8\0".
function programsOf(version) {
  const folder = join(work, `programs-${version}`);
  mkdirSync(folder, { recursive: true });
  const from = Buffer.from(`${running}\0`);
  const to = Buffer.from(`${version}\0`);
  for (const name of programs) {
    const bytes = readFileSync(join(dirname(built), name));
    let replaced = 0;
    for (let at = bytes.indexOf(from); at >= 0; at = bytes.indexOf(from, at + 1)) {
      to.copy(bytes, at);
      replaced += 1;
    }
    if (name === 'zorvane') check(replaced > 0, `the version text is in ${name}`);
    writeFileSync(join(folder, name), bytes, { mode: 0o755 });
  }
  writeFileSync(join(folder, 'VERSION'), `${version}\n`);
  return folder;
}

// The ZIP of a folder's four files, unpacked names at the top level, and its .minisig.
function packageOf(folder, name, key) {
  const zip = join(work, name);
  run('python3', ['-c', `import sys, zipfile, os
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED, compresslevel=1) as z:
    for n in ['VERSION', 'zorvane', 'zorvane-window', 'zorvane-pdf']:
        z.write(os.path.join(sys.argv[2], n), n)`, zip, folder]);
  run('minisign', ['-S', '-s', key.key, '-m', zip, '-x', `${zip}.minisig`, '-t', `zorvane ${name}`]);
  return { zip, signature: readFileSync(`${zip}.minisig`).toString('base64') };
}

// A small package of the new version signed by the wrong key: refused before it is unpacked.
const small = join(work, 'small');
mkdirSync(small);
writeFileSync(join(small, 'VERSION'), `${next}\n`);
for (const name of programs) writeFileSync(join(small, name), `#!/bin/sh\n${'#'.repeat(400000)}\n`, { mode: 0o755 });
const forged = packageOf(small, 'forged.zip', other);
const good = packageOf(programsOf(next), 'good.zip', release);

// The double sends a package in parts of 64 KiB; the good one stops before the part at a
// quarter and the part at half of it, each time until the test releases it.
const partBytes = 64 * 1024;
const goodParts = Math.ceil(statSync(good.zip).size / partBytes);
check(goodParts >= 8, `the good package has parts enough to hold it midway (${goodParts})`);
const holds = [Math.floor(goodParts / 4), Math.floor(goodParts / 2)];
const shareAt = (part) => Math.floor((100 * part * partBytes) / statSync(good.zip).size);

const updates = await startFakePlatform(fakePlatform);
const manifest = (version, file, signature) => ({
  version,
  notes: 'Faster books',
  pub_date: '2026-12-01T00:00:00Z',
  platforms: { 'linux-x86_64': { url: `${updates.origin}/updates/packages/${file}`, signature } },
});
await updates.control('updates', {
  manifest: manifest(running, 'good.zip', good.signature),
  packages: {
    'forged.zip': { file: forged.zip, chunked: true, delayMs: 150 },
    'good.zip': { file: good.zip, holdAtParts: holds },
  },
});

// Every process started from the new version's folder (the restarted program), ended by id.
function restartedProcesses() {
  const folder = join(root, 'versions', next);
  const found = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (readlinkSync(`/proc/${entry}/exe`).startsWith(`${folder}/`)) found.push(Number(entry));
    } catch {
      // gone, or not ours to read
    }
  }
  return found;
}

const ui = await startUi({
  zorvane: join(root, 'current', 'zorvane'),
  fakeTally,
  fakePlatform,
  signedIn: true,
  env: { ZORVANE_UPDATE_ENDPOINT: `${updates.origin}/updates/latest.json`, ZORVANE_UPDATE_PUBKEY: release.pubkey },
});
const card = (page) => page.getByTestId('update-card');
const about = (page) => page.getByTestId('about-version');
try {
  // 1. Up to date.
  let page = await ui.open('/settings');
  await about(page).getByText("You're up to date.").waitFor(wait);
  await about(page).getByText(`Version ${running}`, { exact: true }).waitFor(wait);
  equal(await card(page).count(), 0, 'no update card at the running version');
  console.log('ok - a manifest at the running version: up to date, no card');

  // 2. A package signed by another key.
  await updates.control('updates', { manifest: manifest(next, 'forged.zip', forged.signature) });
  await about(page).getByRole('button', { name: 'Check for updates' }).click();
  await about(page).getByText(`Version ${next} is available.`).waitFor(wait);
  await card(page).getByText(`Version ${next} is available`).waitFor(wait);
  await card(page).getByRole('button', { name: 'Dismiss update' }).click();
  await card(page).waitFor({ state: 'detached', ...wait });
  await about(page).getByRole('button', { name: 'Check for updates' }).click();
  await card(page).waitFor(wait);
  console.log('ok - "Check for updates" offers it, "Dismiss update" hides the card, a check brings it back');

  // The refused download lasts a few seconds, which a loaded machine can spend before a
  // look from here: the page itself notes every state the card passes through, from before
  // the click.
  await page.evaluate(() => {
    window.__updateCardStates = [];
    const note = () => {
      const shown = document.querySelector('[data-testid="update-card"]');
      if (!shown) return;
      const bar = shown.querySelector('[role="progressbar"]');
      const state = {
        button: [...shown.querySelectorAll('button')].map((button) => button.textContent.trim()).filter((text) => text.length > 0).join('|'),
        bar: bar ? bar.getAttribute('aria-label') : null,
        valueNow: bar ? bar.getAttribute('aria-valuenow') : null,
      };
      const last = window.__updateCardStates.at(-1);
      if (!last || JSON.stringify(last) !== JSON.stringify(state)) window.__updateCardStates.push(state);
    };
    new MutationObserver(note).observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
    note();
  });
  await card(page).getByRole('button', { name: 'Restart to update' }).click();
  const downloading = await page.waitForFunction(
    () => window.__updateCardStates.find((state) => state.bar === 'Downloading…' && state.button === 'Updating…'),
    null,
    wait,
  );
  equal((await downloading.jsonValue()).valueNow, null, 'the card showed "Updating…" with an indeterminate "Downloading…" bar for a chunked download');
  await card(page).getByRole('button', { name: 'Restart to update' }).waitFor(wait);
  equal(await card(page).getByRole('progressbar').count(), 0, 'the bar is gone after the failure');
  equal(readlinkSync(join(root, 'current')), `versions/${running}`, 'R/current is unchanged');
  equal(readdirSync(join(root, 'versions')).join(','), running, 'nothing of the refused package is left');
  await waitWhileRunning(ui.server, () => ui.problems.some((problem) => problem.includes('[updater] download/install failed')), 'the failure in the console');
  ui.checkClean('a package signed by another key', [/\[updater\] download\/install failed/]);
  ui.problems.length = 0;

  // 3. The good package, with its length.
  await updates.control('updates', { manifest: manifest(next, 'good.zip', good.signature) });
  page = await ui.open('/settings');
  await card(page).waitFor(wait);
  await card(page).getByRole('button', { name: 'Restart to update' }).click();
  // Every percentage the card showed, in order, until `done` holds of the card's text.
  const seen = [];
  const watch = (done, what) =>
    waitUntil(async () => {
      const text = await card(page).innerText().catch(() => '');
      const percent = text.match(/(\d+)%/);
      if (percent && text.includes('Downloading…')) seen.push(Number(percent[1]));
      return done(text, seen.at(-1) ?? -1);
    }, 120000, what);
  // Held at a quarter: the card shows (at least nearly) the share received.
  await watch((_, percent) => percent >= shareAt(holds[0]) - 1, `the percentage at the first hold (${shareAt(holds[0])}%)`);
  await page.screenshot({ path: join(artifacts, 'update.png'), fullPage: true });
  await updates.control('release-held', {});
  await watch((_, percent) => percent >= shareAt(holds[1]) - 1, `the percentage at the second hold (${shareAt(holds[1])}%)`);
  await updates.control('release-held', {});
  await watch((text) => text.includes('Restarting…') || ui.server.output.stdout.split('Zorvane serves on').length > 2, 'the download to finish');
  check(seen.every((value, index) => index === 0 || value >= seen[index - 1]), `the percentage only climbs (${seen.join(',')})`);
  console.log(`ok - the percentage climbs (${seen[0]}% … ${seen.at(-1)}%, held at ${shareAt(holds[0])}% and ${shareAt(holds[1])}%), then "Restarting…"`);

  const [, origin, token] = await waitUntil(
    () => [...ui.server.output.stdout.matchAll(/Zorvane serves on (http:\/\/127\.0\.0\.1:\d+)\/\?token=([0-9a-f]+)/g)][1],
    60000,
    'the restarted program',
  );
  const finalText = await card(page).innerText().catch((error) => `(no card: ${error.message.split('\n')[0]})`);
  check(finalText.includes('Restarting…'), `the card read "Restarting…" once installed (${finalText}; ${ui.problems.join(' | ')})`);
  equal(readlinkSync(join(root, 'current')), `versions/${next}`, 'R/current names the new version');
  const restarted = restartedProcesses();
  check(restarted.length > 0, 'the restarted program runs from R/versions/0.13.8');
  const fresh = await page.context().newPage();
  await fresh.goto(`${origin}/settings?token=${token}`);
  await about(fresh).getByText(`Version ${next}`, { exact: true }).waitFor(wait);
  await about(fresh).getByText("You're up to date.").waitFor(wait);
  equal(readdirSync(join(root, 'versions')).sort().join(','), `${running},${next}`, 'the two versions remain');
  console.log('ok - the program restarted from R/versions/0.13.8 and reports 0.13.8, up to date');
  // The page at the old address lost its program; only the failed loads that causes are
  // expected, never an error of the update itself.
  ui.checkClean('the update', [/^console error: Failed to load resource: net::ERR_/]);
} finally {
  for (const pid of restartedProcesses()) {
    try {
      process.kill(pid, 'SIGTERM');
    } catch {
      // already ended
    }
  }
  await waitUntil(() => restartedProcesses().length === 0, 15000, 'the restarted program to stop').catch(() => {});
  await ui.stop();
  await updates.stop();
  rmSync(work, { recursive: true, force: true });
}
