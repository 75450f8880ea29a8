// A stored document opened by its URL under `zorvane serve` in Chromium: an uploaded SVG
// and an HTML document, each with a script, are served as application/octet-stream with
// nosniff and a sandbox policy, so the browser downloads them and no script of theirs runs
// on the program's origin; the same markup shown as a page of its own does run (the check
// can see a script run). A PDF keeps its type and a page of it comes as a PNG image. A
// stored file of 25 MiB is served whole while serve's peak memory grows by a few MiB only:
// the file is sent from its descriptor, never read whole. A
// second serve in the same browser leaves the first one's page working: both reload.
//
//   node serve_document_files.test.mjs PATH/TO/zorvane
import { createHash } from 'node:crypto';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { call, check, equal, fail, freshDataHome, skip, start, waitUntil } from './e2e_support.mjs';
import { chromiumPath, loadChromium } from './ui_support.mjs';

const zorvane = process.argv[2] && resolve(process.argv[2]);
if (!zorvane || !existsSync(zorvane)) fail('usage: node serve_document_files.test.mjs PATH/TO/zorvane');

// Each document's script announces itself every way a page could notice: the console, a
// dialog, the title, and a command sent to the program.
const script = `console.log('document script ran'); document.title = 'ran'; alert('ran');
fetch('/__zorvane/invoke', { method: 'POST', body: JSON.stringify({ cmd: 'document_delete', args: { id: 'x' } }) });`;
const documents = {
  svg: ['drawing.svg', 'image/svg+xml', `<svg xmlns="http://www.w3.org/2000/svg"><script>${script}</script><rect width="10" height="10"/></svg>`],
  html: ['page.html', 'text/html', `<!doctype html><html><body><script>${script}</script><p>hello</p></body></html>`],
  pdf: ['bill.pdf', 'application/pdf', '%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n'],
};

const home = freshDataHome();
const env = { XDG_DATA_HOME: home.folder };
const ids = {};
for (const [kind, [filename, mediaType, text]] of Object.entries(documents)) {
  const stored = call(zorvane, env, 'document_import_bytes', { company: 'ACME', filename, mediaType, dataBase64: Buffer.from(text).toString('base64'), source: 'upload' });
  if (stored.code !== 0) fail(`importing ${filename}: ${stored.stderr}`);
  ids[kind] = JSON.parse(stored.stdout).id;
}

// 25 MiB of bytes that do not compress, stored from a path (a command's argument could not
// carry them).
const large = Buffer.alloc(26_214_400);
for (let offset = 0; offset < large.length; offset += 32) createHash('sha256').update(String(offset)).digest().copy(large, offset);
const largePath = join(home.folder, 'large.bin');
writeFileSync(largePath, large);
const storedLarge = call(zorvane, env, 'document_import_paths', { company: 'ACME', paths: [largePath], source: 'upload' });
if (storedLarge.code !== 0) fail(`importing large.bin: ${storedLarge.stderr}`);
ids.large = JSON.parse(storedLarge.stdout)[0].id;

// A second serve, with a data folder of its own, for the same browser.
const secondHome = freshDataHome();
const secondEnv = { XDG_DATA_HOME: secondHome.folder };
const secondIds = {};
{
  const [filename, mediaType, text] = documents.pdf;
  const stored = call(zorvane, secondEnv, 'document_import_bytes', { company: 'ACME', filename, mediaType, dataBase64: Buffer.from(text).toString('base64'), source: 'upload' });
  if (stored.code !== 0) fail(`importing ${filename} for the second serve: ${stored.stderr}`);
  secondIds.pdf = JSON.parse(stored.stdout).id;
}

const server = start(zorvane, ['serve'], env);
const second = start(zorvane, ['serve'], secondEnv);
let browser;
try {
  const [, address, port] = await waitUntil(
    () => server.output.stdout.match(/Zorvane serves on (http:\/\/127\.0\.0\.1:(\d+)\/\?token=[0-9a-f]+)/),
    15000, `the serve address (${server.output.stderr})`);
  const origin = `http://127.0.0.1:${port}`;
  const chromium = await loadChromium();
  try {
    browser = await chromium.launch({
      executablePath: chromiumPath,
      args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'],
    });
  } catch (error) {
    skip(`chromium could not start: ${error.message.split('\n')[0]}`);
  }
  const context = await browser.newContext({ acceptDownloads: true });
  const signs = [];
  context.on('console', (message) => { if (message.text().includes('document script ran')) signs.push(`console: ${message.text()}`); });
  context.on('dialog', (dialog) => { signs.push(`dialog: ${dialog.message()}`); dialog.dismiss().catch(() => {}); });
  const page = await context.newPage();
  // The page's address sets the cookie that opens the program's files; the document URLs
  // carry no token.
  await page.goto(address);
  check((await context.cookies(`${origin}/files/`)).some((cookie) => cookie.name === `zorvane_files_${port}`), 'the page load set the files cookie');

  for (const kind of ['svg', 'html']) {
    const [filename, , text] = documents[kind];
    const url = `${origin}/files/documents/${ids[kind]}`;
    const headers = await page.evaluate(async (target) => {
      const response = await fetch(target);
      return { status: response.status, type: response.headers.get('content-type'), nosniff: response.headers.get('x-content-type-options'), policy: response.headers.get('content-security-policy'), body: await response.text() };
    }, url);
    equal(headers, { status: 200, type: 'application/octet-stream', nosniff: 'nosniff', policy: "sandbox; default-src 'none'", body: text }, `${kind}: served as bytes that cannot run, with the cookie alone`);

    const opened = await context.newPage();
    const downloaded = opened.waitForEvent('download', { timeout: 15000 });
    await opened.goto(url).catch(() => {});
    const download = await downloaded;
    equal(download.suggestedFilename(), filename, `${kind}: opening its URL downloads it under its name`);
    equal(await opened.title(), '', `${kind}: nothing of it became the page`);
    await opened.close();
  }
  // Every script a page of ours could start has run by the time its page is loaded and
  // closed; the control below shows a running one is seen.
  equal(signs, [], 'no script of an uploaded document ran');

  const control = await context.newPage();
  await control.setContent(documents.html[2]);
  await waitUntil(() => signs.length > 0, 10000, 'the control page to run its script');
  check(signs.some((sign) => sign.startsWith('console:')), 'the same markup shown as a page of its own runs its script (the check sees it)');
  await control.close();

  // The 25 MiB file through serve: its peak memory grows by a few MiB at most.
  const token = address.match(/token=([0-9a-f]+)/)[1];
  const peak = () => Number(readFileSync(`/proc/${server.child.pid}/status`, 'utf8').match(/^VmHWM:\s+(\d+) kB$/m)[1]) * 1024;
  const fetchFile = async (id) => Buffer.from(await (await fetch(`${origin}/files/documents/${id}`, { headers: { 'X-Zorvane-Token': token } })).arrayBuffer());
  equal((await fetchFile(ids.pdf)).toString('latin1'), documents.pdf[2], 'a small file first, so every part of serving has run once');
  const before = peak();
  const served = await fetchFile(ids.large);
  const grown = peak() - before;
  equal(served.equals(large), true, 'the 25 MiB file is served whole');
  check(grown < 8 * 1024 * 1024, `serving it grew serve's peak memory by ${(grown / 1048576).toFixed(1)} MiB (at most 8)`);

  const pdf = await page.evaluate(async ([bytes, drawn]) => {
    const [file, image] = await Promise.all([fetch(bytes), fetch(drawn)]);
    return { file: file.headers.get('content-type'), image: image.headers.get('content-type'), png: new Uint8Array(await image.arrayBuffer()).slice(1, 4).reduce((text, byte) => text + String.fromCharCode(byte), '') };
  }, [`${origin}/files/documents/${ids.pdf}`, `${origin}/files/documents/${ids.pdf}/pages/1?width=200`]);
  equal(pdf, { file: 'application/pdf', image: 'image/png', png: 'PNG' }, 'a PDF keeps its type and its page comes as a PNG image');

  // A second serve in the same browser sets cookies of its own: each page reloads (its
  // address no longer holds the token), finds the token it kept and still draws its pages.
  const [, secondAddress, secondPort] = await waitUntil(
    () => second.output.stdout.match(/Zorvane serves on (http:\/\/127\.0\.0\.1:(\d+)\/\?token=[0-9a-f]+)/),
    15000, `the second serve's address (${second.output.stderr})`);
  const secondOrigin = `http://127.0.0.1:${secondPort}`;
  const secondPage = await context.newPage();
  await secondPage.goto(secondAddress);
  const afterReload = async (shown, at, id) => {
    const reloaded = await shown.reload();
    return shown.evaluate(async ([target, status]) => {
      const token = sessionStorage.getItem('zorvane.token') ?? '';
      const [image, command] = await Promise.all([
        fetch(target),
        fetch('/__zorvane/invoke', { method: 'POST', headers: { 'X-Zorvane-Token': token }, body: '{"cmd":"tally_get_config","args":{}}' }),
      ]);
      return { page: status, address: location.search.includes('token') ? 'token' : 'clean', image: [image.status, image.headers.get('content-type')], command: (await command.json()).ok };
    }, [`${at}/files/documents/${id}/pages/1?width=200`, reloaded?.status() ?? 0]);
  };
  const whole = { page: 200, address: 'clean', image: [200, 'image/png'], command: true };
  equal(await afterReload(page, origin, ids.pdf), whole, 'the first serve\'s page reloads beside a second serve, with its token and its page images');
  equal(await afterReload(secondPage, secondOrigin, secondIds.pdf), whole, 'the second serve\'s page reloads too');
  equal(await afterReload(page, origin, ids.pdf), whole, 'the first page reloads again after the second did');
} finally {
  await browser?.close();
  const [ended] = await Promise.all([server.stop(), second.stop()]);
  home.remove();
  secondHome.remove();
  if (ended.code !== 0 && process.exitCode !== 1) fail(`serve ended with ${JSON.stringify(ended)} (${server.output.stderr.trim()})`);
}
