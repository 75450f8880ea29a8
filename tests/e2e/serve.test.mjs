// `zorvane serve` in headless Chromium: the test page calls commands, receives events and a
// three-message progress channel in order, uses the chat database and the settings store;
// requests without the token are refused; the cookies the page gets, which the browser also
// sends to any other program on 127.0.0.1, drive nothing; every file the session leaves in
// the data folder is its owner's only, though serve was started with umask 000; a temporary
// file of an interrupted write is gone after the start. Then five starts and stops in a row on one port:
// each ends with 0 on SIGTERM or SIGINT, leaves no process and frees the port; a second
// serve on the same data folder is refused.
//
//   node serve.test.mjs PATH/TO/zorvane
import { createServer } from 'node:http';
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { alive, check, equal, expectedConfig, fail, freshDataHome, listenable, pageLog, pageResults, skip, sqlite, start, waitForOutput, waitUntil, call } from './e2e_support.mjs';

const zorvane = process.argv[2] && resolve(process.argv[2]);
if (!zorvane || !existsSync(zorvane)) fail('usage: node serve.test.mjs PATH/TO/zorvane');
const chromiumPath = '/usr/bin/chromium';
if (!existsSync(chromiumPath)) skip(`${chromiumPath} is not installed`);
let chromium;
try {
  ({ chromium } = await import('playwright-core'));
} catch {
  skip('playwright-core is not installed (npm ci in tests/e2e)');
}

const home = freshDataHome();
const env = { XDG_DATA_HOME: home.folder, ZORVANE_E2E_COMMANDS: '1', ZORVANE_TEST_DIALOG_ANSWER: JSON.stringify(join(home.folder, 'table.csv')) };
// What set-up answers before the page has written any settings.
const configBefore = expectedConfig(zorvane, { XDG_DATA_HOME: home.folder });
// A write interrupted by a process that has ended: its temporary file names that process.
const endedWriter = spawnSync('true').pid;
const interrupted = join(home.dataFolder, `.settings.json.tmp-${endedWriter}-0123456789abcdef`);
mkdirSync(home.dataFolder, { recursive: true, mode: 0o700 });
writeFileSync(interrupted, '{"half":');
// Whatever the umask the program is started with, its files are private.
process.umask(0);
const server = start(zorvane, ['serve'], env);
let browser;
try {
  const line = await waitForOutput(server, /Zorvane serves on (http:\/\/127\.0\.0\.1:(\d+)\/\?token=([0-9a-f]+))/, 'the serve address');
  const [, address, port, token] = line;
  const origin = `http://127.0.0.1:${port}`;
  check(!existsSync(interrupted), 'the temporary file of an interrupted write is removed at start');

  for (const [what, url, options] of [
    ['the page without a token', `${origin}/`, {}],
    ['a command without a token', `${origin}/__zorvane/invoke`, { method: 'POST', body: '{"cmd":"app_log","args":{}}' }],
    ['the event stream without a token', `${origin}/__zorvane/events`, {}],
    ['the page with a wrong token', `${origin}/?token=${'0'.repeat(token.length)}`, {}],
  ]) {
    const response = await fetch(url, options);
    equal(response.status, 403, `${what} gets 403`);
  }

  try {
    browser = await chromium.launch({
      executablePath: chromiumPath,
      args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'],
    });
  } catch (error) {
    skip(`chromium could not start: ${error.message.split('\n')[0]}`);
  }
  const page = await (await browser.newContext()).newPage();
  const consoleLines = [];
  page.on('console', (message) => consoleLines.push(message.text()));
  await page.goto(address);
  await page.waitForSelector('#done:not([hidden])', { timeout: 15000 }).catch(() => fail(`the page did not finish: ${consoleLines.join(' | ')}`));
  const shown = async (id) => (await page.textContent(`#${id}`)).trim();

  equal(await shown('transport'), 'transport: http', 'the bridge client chose the HTTP transport');
  equal(await shown('config'), configBefore, 'tally_get_config shows what `zorvane call` answers');
  const pristine = freshDataHome();
  const direct = call(zorvane, { XDG_DATA_HOME: pristine.folder }, 'tally_get_config');
  pristine.remove();
  if (direct.code === 0) equal(direct.stdout, '["localhost",9000]', 'a fresh start answers the default connection');
  else console.log(`note - tally_get_config is not available yet (${direct.stderr}); compared with its message`);
  equal(await shown('event'), '[1,2,3]', 'the emitted events arrive in order');
  equal(JSON.parse(await shown('progress')), { answer: 'done', steps: [1, 2, 3] }, 'the three progress messages arrive in order');
  equal(JSON.parse(await shown('sql')), { rowsAffected: 1, rows: [{ company: 'Acme', title: 'Test chat' }] }, 'a chat is inserted and selected');
  equal(await shown('sql-text'), 'same', 'texts beyond ASCII, escapes, a NUL and a large text reach the page as stored');
  equal(await shown('sql-refused'), 'error: only the database "sqlite:chats.db" can be opened', 'another database is refused');
  equal(JSON.parse(await shown('files')), { bytes: { status: 200, type: 'application/pdf', nosniff: 'nosniff', policy: "sandbox; default-src 'none'", disposition: `attachment; filename="drawn _page_.pdf"; filename*=UTF-8''drawn%20_page_.pdf`, same: true }, page: { status: 200, type: 'image/png', nosniff: 'nosniff', policy: "sandbox; default-src 'none'", width: 100, height: 50 }, missing: 404 }, "a document's bytes and a page drawn as PNG come from serve with the page's cookie alone");
  equal(JSON.parse(await shown('store')), { tallyCompany: 'Acme Ltd', tallyHost: ' tally-pc ', tallyPort: 9999 }, 'the settings store keeps a value');

  // Another program on 127.0.0.1 that the browser visits receives serve's cookies (cookies
  // are not kept apart by port): the page cookie at any address, the files cookie only under
  // /files/. Both are named for serve's port, hold no token and open no command or event.
  const seen = new Map();
  const other = createServer((request, response) => {
    seen.set(request.url, request.headers.cookie ?? '');
    response.end('other program');
  });
  await new Promise((resolve) => other.listen(0, '127.0.0.1', resolve));
  try {
    const visit = await page.context().newPage();
    for (const path of ['/', '/files/x']) await visit.goto(`http://127.0.0.1:${other.address().port}${path}`);
    await visit.close();
  } finally {
    other.close();
  }
  const atStart = seen.get('/') ?? '';
  const atFiles = seen.get('/files/x') ?? '';
  check(atStart.includes(`zorvane_page_${port}=`) && !atStart.includes('zorvane_files_'), `the other program's start page received the page cookie alone (${atStart})`);
  check(atFiles.includes(`zorvane_files_${port}=`), `the other program's /files/ address received the files cookie (${atFiles})`);
  const cookie = atFiles;
  check(!cookie.includes(token), 'the cookies hold no part of the token');
  const stolen = { Cookie: cookie };
  equal((await fetch(`${origin}/__zorvane/invoke`, { method: 'POST', headers: stolen, body: '{"cmd":"tally_get_config","args":{}}' })).status, 403, 'a command with the received cookies gets 403');
  equal((await fetch(`${origin}/__zorvane/events`, { headers: stolen })).status, 403, 'the event stream with the received cookies gets 403');

  // A page route reloaded in the browser still gets the start page.
  const route = await fetch(`${origin}/documents?token=${token}`);
  equal(route.status, 200, 'a page route answers');
  check((await route.text()).includes('Zorvane bridge test page'), 'a page route serves the start page');

  const schema = sqlite(join(home.dataFolder, 'chats.db'), '.schema');
  for (const part of ['CREATE TABLE chats', 'CREATE TABLE messages', 'idx_messages_chat_id ', 'idx_messages_chat_id_created_at', 'idx_chats_updated_at', "company TEXT NOT NULL DEFAULT ''"]) {
    check(schema.includes(part), `the chat database schema holds ${part}`);
  }
  check(pageResults(home.dataFolder) !== null, 'the page wrote its results to the application log');
  const [dialog] = await waitUntil(() => pageLog(home.dataFolder, 'dialog results'), 5000, 'the dialog results');
  equal(dialog.refused, 'error: this path was not chosen in this session', 'a path the user did not choose is refused');
  equal(readFileSync(join(home.folder, 'table.csv'), 'utf8'), 'Date,Amount\n20250401,100.00\n', 'the page wrote the file chosen in the dialog');
  const after = call(zorvane, { XDG_DATA_HOME: home.folder }, 'tally_get_config');
  if (after.code === 0) equal(after.stdout, '["tally-pc",9999]', 'set-up reads the settings the page stored');

  // A document stored beside the running serve, then every file and folder the session
  // left in the data folder: none open to group or others.
  const stored = call(zorvane, { XDG_DATA_HOME: home.folder }, 'document_import_bytes', { company: 'Acme', filename: 'note.txt', mediaType: 'text/plain', dataBase64: Buffer.from('a note').toString('base64'), source: 'e2e' });
  equal(stored.code, 0, `a document is stored (${stored.stderr})`);
  const open = execFileSync('find', [home.dataFolder, '-perm', '/077'], { encoding: 'utf8' });
  equal(open, '', 'no file or folder in the data folder is open to group or others');
  check(execFileSync('find', [home.dataFolder, '-type', 'f'], { encoding: 'utf8' }).includes('/documents/'), 'the documents are among the files checked');
} finally {
  if (browser) await browser.close();
  const ended = await server.stop();
  if (process.exitCode !== 1) equal([ended.code, ended.signal], [0, null], 'serve ends cleanly on SIGTERM');
  home.remove();
}

const again = freshDataHome();
try {
  const port = await listenable(0);
  for (let round = 1; round <= 5; round += 1) {
    const signal = round % 2 === 1 ? 'SIGTERM' : 'SIGINT';
    const run = start(zorvane, ['serve', '--port', String(port)], { XDG_DATA_HOME: again.folder });
    await waitUntil(() => run.output.stdout.includes(`http://127.0.0.1:${port}/`) || run.child.exitCode !== null, 10000, `start ${round}`);
    if (round === 1) {
      // One program per data folder: a second serve on it says so and ends with 1.
      const second = start(zorvane, ['serve'], { XDG_DATA_HOME: again.folder });
      const refused = await second.exited;
      equal(refused.code, 1, 'a second serve on the same data folder ends with 1');
      check(second.output.stderr.includes('another Zorvane is already running on the data folder'), `the second serve says why (${second.output.stderr.trim()})`);
    }
    const ended = await run.stop(signal);
    equal([ended.code, ended.signal], [0, null], `start ${round} ends with 0 on ${signal} (${run.output.stderr.trim()})`);
    check(!alive(run.child.pid), `start ${round} leaves no process`);
    equal(await listenable(port), port, `start ${round} frees port ${port}`);
  }
} finally {
  again.remove();
}
