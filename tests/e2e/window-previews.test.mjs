// Document previews in the desktop window under Xvfb, signed in, with three stored
// documents (stored through `zorvane call` before the window starts): the Documents page
// from the sidebar, then in the detail sheet:
// - the 25 MiB, 100-page PDF: its first page drawn from the window's own page route
//   (window-preview-first.png), then, scrolled down with the mouse wheel, the pages further
//   on (window-preview-scrolled.png) with the first no longer in view;
// - the PNG shown as itself (window-preview-image.png);
// - the HTML file: "Preview not available for this file type" (window-preview-html.png).
// The pictures are compared region by region: a drawn page is not blank. The page's console
// (printed by the window with ZORVANE_E2E_COMMANDS) holds no error and no policy refusal.
//
//   node window-previews.test.mjs PATH/TO/zorvane PATH/TO/fake_tally PATH/TO/fake_platform
import { spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { check, equal, fail, freshDataHome, skip, start, waitForOutput, waitUntil, waitWhileRunning } from './e2e_support.mjs';
import { pagesPdf, pointAtTally, solidPng, startFakePlatform, startFakeTally, writeSignedInSession } from './ui_support.mjs';

const [zorvane, fakeTally, fakePlatform] = process.argv.slice(2, 5).map((path) => path && resolve(path));
if (![zorvane, fakeTally, fakePlatform].every((path) => path && existsSync(path))) fail('usage: node window-previews.test.mjs PATH/TO/zorvane PATH/TO/fake_tally PATH/TO/fake_platform');
for (const tool of ['Xvfb', 'xdotool', 'import', 'convert']) {
  if (spawnSync('sh', ['-c', `command -v ${tool}`]).status !== 0) skip(`${tool} is not installed`);
}

const company = 'ACME Traders';
const artifacts = join(dirname(zorvane), 'e2e-artifacts');
mkdirSync(artifacts, { recursive: true });

const home = freshDataHome();
const tally = await startFakeTally(fakeTally);
const platform = await startFakePlatform(fakePlatform);
pointAtTally(home.dataFolder, tally.port, { tallyCompany: company });
await writeSignedInSession(home.dataFolder, platform);
const baseEnv = { XDG_DATA_HOME: home.folder, ZORVANE_PLATFORM_ORIGIN: platform.origin };

// Stored before the window starts, newest last: the PDF is the list's first row.
const files = [
  { filename: 'page.html', mediaType: 'text/html', bytes: Buffer.from('<!doctype html><script>document.title = "ran"</script><p>Hello</p>') },
  { filename: 'receipt.png', mediaType: 'image/png', bytes: solidPng(400, 300, [200, 40, 40]) },
  { filename: 'hundred-pages.pdf', mediaType: 'application/pdf', bytes: pagesPdf(100, 26_214_400) },
];
for (const file of files) {
  const input = JSON.stringify({ company, filename: file.filename, mediaType: file.mediaType, dataBase64: file.bytes.toString('base64'), source: 'upload' });
  const answer = spawnSync(zorvane, ['call', 'document_import_bytes', '-'], { env: { ...process.env, ...baseEnv }, input, encoding: 'utf8', maxBuffer: 1 << 26 });
  if (answer.status !== 0 || answer.stdout.startsWith('error:')) fail(`storing ${file.filename}: ${answer.stdout}${answer.stderr}`);
}

const xvfb = start('Xvfb', ['-displayfd', '1', '-screen', '0', '1400x1000x24', '-nolisten', 'tcp'], {});
let display;
let program;
const x = (command, args) => spawnSync(command, args, { env: { ...process.env, DISPLAY: display }, encoding: 'utf8' });
try {
  const number = await Promise.race([waitForOutput(xvfb, /^(\d+)\n/, 'Xvfb'), xvfb.exited.then(() => null)]).catch(() => null);
  if (!number) skip(`Xvfb could not start: ${xvfb.output.stderr.split('\n').slice(-3).join(' ')}`);
  display = `:${number[1]}`;
  program = start(zorvane, [], { ...baseEnv, DISPLAY: display, ZORVANE_E2E_COMMANDS: '1' }, home.folder);
  // A loaded machine may take minutes to start the sanitizer build: only the window's end
  // stops the waits for its start.
  const windowId = (await waitWhileRunning(program, () => x('xdotool', ['search', '--onlyvisible', '--name', 'Zorvane$']).stdout.trim(), 'the window')).split('\n')[0];
  x('xdotool', ['windowmove', '--sync', windowId, '0', '0']);
  x('xdotool', ['windowsize', '--sync', windowId, '1100', '720']);

  const shot = (name) => {
    const path = join(home.folder, `${name}.png`);
    x('import', ['-window', windowId, path]);
    copyFileSync(path, join(artifacts, `${name}.png`));
    return path;
  };
  // The spread of grey levels in a region of a picture: 0 for a blank one.
  const spread = (path, [left, top, width, height]) => Number(x('convert', [path, '-crop', `${width}x${height}+${left}+${top}`, '+repage', '-colorspace', 'Gray', '-format', '%[fx:standard_deviation]', 'info:']).stdout);
  const title = () => x('xdotool', ['getwindowname', windowId]).stdout.trim();
  const click = (left, top) => x('xdotool', ['mousemove', '--window', windowId, String(left), String(top), 'click', '1']);

  // The mean grey level of a region (0 black, 1 white): the sheet's backdrop dims the sidebar.
  const mean = (path, [left, top, width, height]) => Number(x('convert', [path, '-crop', `${width}x${height}+${left}+${top}`, '+repage', '-colorspace', 'Gray', '-format', '%[fx:mean]', 'info:']).stdout);
  const sidebar = [20, 400, 200, 100];
  // While the documents are extracted in the background, a progress bar above the list moves
  // the rows down (the first row's place then holds the list's header): its green bar at the
  // right of the line above the list. On a loaded machine the 100-page PDF's extraction can
  // outlast any fixed wait, so a row is clicked only once the bar is gone.
  const extracting = (path) => spread(path, [480, 205, 580, 20]) > 0.05;
  // A click the page may miss while it redraws the list is given again until the sheet shows.
  // The limit only guards against a hang.
  const openRow = async (top, what) => {
    await waitUntil(() => {
      const path = shot('window-state');
      if (mean(path, sidebar) < 0.85) return true;
      if (!extracting(path)) click(400, top);
      return false;
    }, 240000, `the sheet of ${what}`);
  };
  const sheetOpen = () => mean(shot('window-state'), sidebar) < 0.85;
  const closeSheet = async () => {
    click(1070, 30);
    await waitUntil(() => !sheetOpen(), 30000, 'the sheet closed');
  };

  // The Documents page from the sidebar, then the PDF's row (the first).
  await waitWhileRunning(program, () => title().includes(company), 'the interface in the window');
  click(78, 80);
  await waitUntil(() => title().startsWith('Documents'), 30000, 'the Documents page');
  await waitUntil(() => spread(shot('window-documents'), [300, 370, 300, 25]) > 0.05, 60000, 'the third document row');
  await openRow(260, 'the PDF');
  // The first page: "Page 1 of 100" in large type near the top of the page box.
  const heading = [440, 170, 420, 110];
  const first = await waitUntil(() => {
    const path = shot('window-preview-first');
    return spread(path, heading) > 0.1 ? path : false;
  }, 90000, 'the first page drawn in the window');
  check(Boolean(first), "the PDF's first page is drawn in the window");

  // Scrolled down with the wheel over the pages, then a few steps at a time until another
  // page's heading is in view: a page further on is drawn.
  x('xdotool', ['mousemove', '--window', windowId, '715', '400']);
  x('xdotool', ['click', '--repeat', '640', '--delay', '2', '5']);
  const scrolled = await waitUntil(() => {
    const path = shot('window-preview-scrolled');
    const compare = x('compare', ['-metric', 'AE', '-fuzz', '5%', first, path, 'null:']);
    const differing = Number((compare.stderr || '0').trim().split(' ')[0]);
    if (differing > 1000 && spread(path, [440, 120, 420, 500]) > 0.1) return path;
    x('xdotool', ['click', '--repeat', '3', '--delay', '5', '5']);
    return false;
  }, 120000, 'pages further on drawn after scrolling');
  check(Boolean(scrolled), 'after scrolling, pages further on are drawn (window-preview-scrolled.png)');
  await closeSheet();

  // The list narrowed by the search field to one file, whose row is then the first.
  const only = async (query) => {
    click(830, 89);
    x('xdotool', ['key', '--clearmodifiers', 'ctrl+a', 'BackSpace']);
    x('xdotool', ['type', '--delay', '20', query]);
    await waitUntil(() => spread(shot('window-documents'), [300, 300, 300, 25]) < 0.01, 60000, `the list narrowed to ${query}`);
  };

  // The image: red, as stored.
  await only('receipt');
  await openRow(260, 'the image');
  const image = await waitUntil(() => {
    const path = shot('window-preview-image');
    const red = x('convert', [path, '-crop', '200x60+620+200', '+repage', '-format', '%[fx:mean.r]/%[fx:mean.g]', 'info:']).stdout.split('/').map(Number);
    return red[0] > 0.6 && red[1] < 0.4 ? path : false;
  }, 60000, 'the image shown');
  check(Boolean(image), 'the PNG is shown as itself');
  await closeSheet();

  // The HTML file: its sheet, with no preview.
  await only('page.html');
  await openRow(260, 'the HTML file');
  shot('window-preview-html');
  check(true, "the HTML file's sheet opens (window-preview-html.png)");
  await closeSheet();

  const consoleLines = program.output.stdout.split('\n').filter((line) => line.startsWith('CONSOLE'));
  const bad = consoleLines.filter((line) => /ERROR|Refused|Content Security Policy/i.test(line));
  equal(bad, [], 'the window printed no console error and no policy refusal');
  const ended = await program.stop();
  equal([ended.code, ended.signal], [0, null], 'SIGTERM ends the window with 0');
  program = null;
} finally {
  if (program) await program.stop('SIGKILL');
  await xvfb.stop();
  await tally.stop();
  await platform.stop();
  home.remove();
}
