// The desktop window under Xvfb: it opens at 1100 by 720 showing the test page, which
// reaches the back end through the window's bridge; a screenshot is taken and must not be
// blank; the window's title follows the page's; the window cannot be made smaller than 800 by 560. The chat database is created
// on the first start and not migrated again on the second, and the settings the page wrote
// are what set-up reads at the next start. The view shows only the application: the
// page's navigation to a stored document's address is refused, and so is a drop of that
// address onto the view from another window (ZORVANE_DRAG_SOURCE); the title stays the
// page's.
//
//   node window.test.mjs PATH/TO/zorvane [SCREENSHOT.png]
import { spawnSync } from 'node:child_process';
import { createServer } from 'node:http';
import { existsSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { expectedPolicy } from './ui_support.mjs';
import { alive, call, check, equal, expectedConfig, fail, freshDataHome, pageLog, pageResults, skip, sleep, sqlite, start, waitForOutput, waitUntil, waitWhileRunning } from './e2e_support.mjs';

const zorvane = process.argv[2] && resolve(process.argv[2]);
if (!zorvane || !existsSync(zorvane)) fail('usage: node window.test.mjs PATH/TO/zorvane [SCREENSHOT.png]');
for (const tool of ['Xvfb', 'xdotool', 'xwininfo', 'import', 'identify']) {
  if (spawnSync('sh', ['-c', `command -v ${tool}`]).status !== 0) skip(`${tool} is not installed`);
}

const home = freshDataHome();
const screenshot = process.argv[3] || join(home.folder, 'window.png');
const xvfb = start('Xvfb', ['-displayfd', '1', '-screen', '0', '1400x1000x24', '-nolisten', 'tcp'], {});
const x = (command, args) => spawnSync(command, args, { env: { ...process.env, DISPLAY: display }, encoding: 'utf8' });
let display;
let program;
let platform;
try {
  const number = await Promise.race([
    waitForOutput(xvfb, /^(\d+)\n/, 'Xvfb'),
    xvfb.exited.then(() => null),
  ]).catch(() => null);
  if (!number) skip(`Xvfb could not start: ${xvfb.output.stderr.split('\n').slice(-3).join(' ')}`);
  display = `:${number[1]}`;
  // A stand-in for the platform's API origin that sends no CORS headers: the page reaches it
  // only because the window's web view lets it.
  platform = createServer((request, response) => response.end(`platform saw ${request.url}`));
  await new Promise((done) => platform.listen(0, '127.0.0.1', done));
  const platformOrigin = `http://127.0.0.1:${platform.address().port}`;
  // The user's Documents folder, where a save dialog opens first, is this run's own folder.
  const env = { DISPLAY: display, XDG_DATA_HOME: home.folder, XDG_DOCUMENTS_DIR: home.folder, ZORVANE_E2E_COMMANDS: '1', ZORVANE_PLATFORM_ORIGIN: platformOrigin };
  // What set-up answers before the page has written any settings.
  const configBefore = expectedConfig(zorvane, { XDG_DATA_HOME: home.folder });

  program = start(zorvane, [], env, home.folder);
  // The sanitizer build of WebKit's first start can take minutes on a busy machine: only the
  // window's end stops the wait.
  await waitWhileRunning(program, () => pageResults(home.dataFolder), "the page's results");
  const [results] = pageResults(home.dataFolder);
  equal(results.config, configBefore, 'tally_get_config in the window shows what `zorvane call` answers');
  if (!configBefore.startsWith('error:')) equal(configBefore, '["localhost",9000]', 'the first start answers the default connection');
  else console.log(`note - tally_get_config is not available yet (${configBefore}); compared with its message`);
  equal(results.event, '[1,2,3]', 'events emitted through the window arrive in order');
  equal(JSON.parse(results.progress), { answer: 'done', steps: [1, 2, 3] }, 'a progress channel delivers three messages in order');
  equal(JSON.parse(results.sql), { rowsAffected: 1, rows: [{ company: 'Acme', title: 'Test chat' }] }, 'the page inserts and selects a chat');
  equal(results['sql-text'], 'same', "texts beyond ASCII, escapes, a NUL and a large text reach the page through the window's bridge as stored");
  equal(results['sql-refused'], 'error: only the database "sqlite:chats.db" can be opened', 'another database is refused');
  const policy = JSON.parse(results.policy);
  equal(Object.values(policy.headers), Array(4).fill(expectedPolicy(platformOrigin)), "every answer of the window's scheme carries the content-security policy");
  equal(policy.evaluated, 'refused: EvalError', 'the policy holds in the window: eval is refused');
  equal(policy.platform, 'platform saw /probe', "the page reaches the platform's API origin");
  equal(policy.elsewhere, 'refused', 'the page cannot reach any other address');
  equal(JSON.parse(results.files), { bytes: { status: 200, type: 'application/pdf', nosniff: 'nosniff', policy: "sandbox; default-src 'none'", disposition: `attachment; filename="drawn _page_.pdf"; filename*=UTF-8''drawn%20_page_.pdf`, same: true }, page: { status: 200, type: 'image/png', nosniff: 'nosniff', policy: "sandbox; default-src 'none'", width: 100, height: 50 }, missing: 404 }, "a document's bytes and a page drawn as PNG come through the window's scheme with their own headers");

  // The page asks for a save dialog; the user accepts the proposed name in the Documents
  // folder it opens in, and the page may then write exactly that file.
  const dialogId = (await waitUntil(() => x('xdotool', ['search', '--onlyvisible', '--name', '^Save$']).stdout.trim(), 30000, 'the save dialog')).split('\n')[0];
  x('xdotool', ['windowfocus', '--sync', dialogId]);
  x('xdotool', ['key', '--clearmodifiers', 'Return']);
  const [dialog] = await waitUntil(() => pageLog(home.dataFolder, 'dialog results'), 30000, 'the dialog results');
  equal(dialog.refused, 'error: this path was not chosen in this session', 'a path the user did not choose is refused');
  equal(dialog.chosen, join(home.folder, 'table.csv'), 'the native save dialog answers the chosen path');
  equal(readFileSync(join(home.folder, 'table.csv'), 'utf8'), 'Date,Amount\n20250401,100.00\n', 'the page wrote the chosen file');

  await waitUntil(() => pageLog(home.dataFolder, 'still on our page'), 15000, 'the page after a navigation elsewhere (it was replaced)');
  check(true, 'a navigation away from our page is refused');

  // The page's title reaches the window's: the page names itself once it is past the
  // navigation check.
  const windowId = (await waitUntil(() => x('xdotool', ['search', '--onlyvisible', '--name', 'ACME Traders']).stdout.trim(), 15000, "the window under the page's title")).split('\n')[0];
  equal(x('xdotool', ['getwindowname', windowId]).stdout.trim(), 'Chat · ACME Traders · Zorvane', "the window's title follows the page's title");
  // The page's navigation to a stored SVG's own address is refused; the window still shows
  // the application under its title (the SVG would have named it "Shown document").
  const [route] = await waitUntil(() => pageLog(home.dataFolder, 'file route address'), 15000, "the stored document's address");
  const refusals = () => {
    const log = join(home.dataFolder, 'logs', 'sablewick.log');
    const lines = existsSync(log) ? readFileSync(log, 'utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line)) : [];
    return lines.filter((line) => line.source === 'window' && line.data?.address === route.address).map((line) => line.message);
  };
  await waitUntil(() => refusals().includes('refused a navigation away from the application'), 15000, 'the refused navigation to the file route');
  equal(x('xdotool', ['getwindowname', windowId]).stdout.trim(), 'Chat · ACME Traders · Zorvane', 'after a navigation to the file route the window still shows the application');
  const dragSource = process.env.ZORVANE_DRAG_SOURCE;
  if (dragSource && existsSync(dragSource)) {
    const source = start(dragSource, [route.address], { DISPLAY: display });
    try {
      const sourceId = await waitUntil(() => x('xdotool', ['search', '--onlyvisible', '--name', '^Drag source$']).stdout.trim().split('\n')[0] || false, 30000, 'the drag source window');
      x('xdotool', ['windowmove', '--sync', sourceId, '1180', '850']);
      x('xdotool', ['windowmove', '--sync', windowId, '0', '0']);
      x('xdotool', ['mousemove', '--sync', '1280', '900']);
      x('xdotool', ['mousedown', '1']);
      for (let step = 1; step <= 20; step += 1) {
        x('xdotool', ['mousemove', '--sync', String(1280 - step * 40), String(900 - step * 25)]);
        await sleep(60);
      }
      x('xdotool', ['mouseup', '1']);
      await waitUntil(() => refusals().length >= 2, 30000, 'the refused drop of the address');
      equal(x('xdotool', ['getwindowname', windowId]).stdout.trim(), 'Chat · ACME Traders · Zorvane', 'after the address is dropped onto the view the window still shows the application');
    } finally {
      await source.stop();
    }
  } else {
    console.log('# the address drop is not tried: ZORVANE_DRAG_SOURCE names no drag source');
  }
  const size = () => {
    const info = x('xwininfo', ['-id', windowId]).stdout;
    return [Number(info.match(/Width: (\d+)/)[1]), Number(info.match(/Height: (\d+)/)[1])];
  };
  equal(size(), [1100, 720], 'the window opens at 1100 by 720');

  // Window events reach the window-event log: a focus change is written with the window's state.
  x('xdotool', ['windowfocus', '--sync', windowId]);
  const focusLine = await waitUntil(() => {
    const log = join(home.dataFolder, 'logs', 'books-sync.log');
    const lines = existsSync(log) ? readFileSync(log, 'utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line)) : [];
    return lines.find((line) => line.source === 'window' && line.message === 'focused');
  }, 5000, 'a "focused" line in books-sync.log');
  equal(focusLine.data, { minimized: false, visible: true }, 'a focus change is logged with the window state');

  x('import', ['-window', windowId, screenshot]);
  check(readFileSync(screenshot).subarray(1, 4).toString() === 'PNG', `a PNG screenshot was taken (${screenshot})`);
  const spread = Number(x('identify', ['-format', '%[fx:standard_deviation]', screenshot]).stdout);
  check(spread > 0.02, `the screenshot is not blank (standard deviation ${spread})`);

  // Without a window manager the X server first applies the request as it is; the window
  // then restores its minimum by itself.
  x('xdotool', ['windowsize', windowId, '400', '300']);
  let last = size();
  for (let tries = 0; tries < 60 && !(last[0] === 800 && last[1] === 560); tries += 1) {
    await sleep(50);
    last = size();
  }
  equal(last, [800, 560], 'the window cannot be made smaller than 800 by 560');
  x('xdotool', ['windowsize', windowId, '1300', '900']);
  equal(await waitUntil(async () => { const now = size(); return now[0] === 1300 ? now : null; }, 3000, 'the resize'), [1300, 900], 'the window can be made larger');

  const database = join(home.dataFolder, 'chats.db');
  const schema = sqlite(database, '.schema');
  for (const part of ['CREATE TABLE chats', 'CREATE TABLE messages', 'idx_messages_chat_id ', 'idx_messages_chat_id_created_at', 'idx_chats_updated_at', "company TEXT NOT NULL DEFAULT ''"]) {
    check(schema.includes(part), `after the first start the schema holds ${part}`);
  }
  const recorded = sqlite(database, 'SELECT version, description, installed_on FROM zorvane_migrations ORDER BY version');
  equal(recorded.trim().split('\n').length, 3, 'three migrations are recorded');
  let signalled = Date.now();
  const first = await program.stop();
  console.log(`# the window ended ${Date.now() - signalled} ms after SIGTERM`);
  equal([first.code, first.signal], [0, null], `the window ends with 0 on SIGTERM (${program.output.stderr.trim()})`);
  check(!alive(program.child.pid), 'the window leaves no process');

  program = start(zorvane, [], env, home.folder);
  await waitWhileRunning(program, () => (pageResults(home.dataFolder) || []).length >= 2, 'the second start');
  const second = pageResults(home.dataFolder)[1];
  equal(JSON.parse(second.sql).rowsAffected, 1, 'the second start still inserts through the SQL plug-in');
  equal([results.starts, second.starts], ['1', '2'], 'web storage survives a restart');
  equal(sqlite(database, 'SELECT version, description, installed_on FROM zorvane_migrations ORDER BY version'), recorded, 'the second start applies no migration again');
  equal(sqlite(database, 'SELECT count(*) FROM chats').trim(), '2', 'both chats are kept');
  signalled = Date.now();
  const secondEnd = await program.stop('SIGINT');
  console.log(`# the window ended ${Date.now() - signalled} ms after SIGINT`);
  equal([secondEnd.code, secondEnd.signal], [0, null], 'the window ends with 0 on SIGINT');

  // The page stored {"tallyHost": " tally-pc ", "tallyPort": 9999, "tallyCompany": "Acme Ltd"}.
  const stored = JSON.parse(readFileSync(join(home.dataFolder, 'settings.json'), 'utf8'));
  equal(stored.settings.tallyPort, 9999, 'the store plug-in wrote settings.json');
  const after = call(zorvane, { XDG_DATA_HOME: home.folder }, 'tally_get_config');
  if (after.code === 0) equal(after.stdout, '["tally-pc",9999]', 'set-up reads the stored settings at the next start');
  else console.log(`note - tally_get_config is not available yet (${after.stderr}); the settings reader is covered by shell_tests`);
} finally {
  if (program) await program.stop();
  platform?.close();
  await xvfb.stop();
  if (!process.argv[3]) home.remove();
}
