// The harness of the interface's end-to-end tests: `zorvane serve` on a fresh data folder
// whose settings point at a running TallyPrime double, Debian's Chromium through
// playwright-core, every console error, page error and content-security-policy violation
// collected (any of them fails the test), the policy header checked on every answer of the
// program, and a screenshot of each page kept in e2e-artifacts/ beside the program.
//
//   const ui = await startUi({ zorvane, fakeTally, fakePlatform, fakeBrowser, signedIn: true });
//   try { const page = await ui.open('/'); ...; await ui.screenshot('start'); } finally { await ui.stop(); }
//
// `ui.stopTally()` and `ui.restartTally()` take TallyPrime away and bring it back on its port.
// With `fakePlatform` the platform double runs too and is the program's platform origin
// (`ui.platform.control(...)` steers it); with `fakeBrowser` sign-ins go through the scripted
// browser; `signedIn` writes a session the double accepts before the program starts; `env`
// adds variables to the program's environment (a dialog's test answer). Two computers of one
// organization: a second `startUi` given `shared: {tallyPort, platform}` of the first runs its
// own program and data folder against the same doubles, which the first one stops.
// `ui.newTab(route)` opens another tab of the same browser on the program.
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { crc32, deflateSync } from 'node:zlib';
import { fail, freshDataHome, invokeServe, skip, start, waitForOutput, waitUntil, waitWhileRunning } from './e2e_support.mjs';

export const chromiumPath = '/usr/bin/chromium';

// The policy the program must send for `platformOrigin` as the platform's API origin.
export function expectedPolicy(platformOrigin) {
  return `default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data: blob:; font-src 'self'; connect-src 'self' ${platformOrigin}; object-src 'none'; frame-src 'none'; base-uri 'none'; form-action 'none'`;
}

export async function loadChromium() {
  try {
    return (await import('playwright-core')).chromium;
  } catch {
    skip('playwright-core is not installed (npm ci in tests/e2e)');
  }
}

// Starts the TallyPrime double (with the company fixture file `fixture`, else its small
// company) on `port` (0: a free one) and answers its port and a stopper; `extraArgs` go to
// the double as they are (a generated company: ['--generate-ledgers', '500', ...]).
export async function startFakeTally(fakeTally, fixture, wantedPort = 0, extraArgs = []) {
  const process = start(fakeTally, ['--port', String(wantedPort), ...(fixture ? ['--company', fixture] : []), ...extraArgs], {});
  const [, port] = await waitForOutput(process, /listening on port (\d+)/, 'fake_tally');
  return { port: Number(port), stop: () => process.stop() };
}

// Writes settings.json in the data folder so the program talks to the double; `extra`
// adds settings keys.
export function pointAtTally(dataFolder, port, extra = {}) {
  mkdirSync(dataFolder, { recursive: true, mode: 0o700 });
  writeFileSync(join(dataFolder, 'settings.json'), JSON.stringify({ settings: { tallyHost: '127.0.0.1', tallyPort: port, ...extra } }));
}

// Starts the platform double; answers its origin, its control paths and a stopper.
export async function startFakePlatform(fakePlatform) {
  const process = start(fakePlatform, ['--port', '0'], {});
  const [, port] = await waitForOutput(process, /listening on port (\d+)/, 'fake_platform');
  const origin = `http://127.0.0.1:${port}`;
  const control = async (path, body) => {
    const response = await fetch(`${origin}/__control/${path}`, body === undefined ? {} : { method: 'POST', body: JSON.stringify(body) });
    if (!response.ok) fail(`fake_platform control ${path}: ${response.status} ${await response.text()}`);
    return response.json();
  };
  return {
    origin,
    control,
    requests: (endpoint) => control(`requests?endpoint=${encodeURIComponent(endpoint)}`),
    stop: () => process.stop(),
  };
}

// A session the double accepts, written where the program keeps it (owner-only), so the
// interface starts signed in.
export async function writeSignedInSession(dataFolder, platform) {
  const { accessToken, refreshToken } = await platform.control('tokens', { clientId: 'client-e2e' });
  mkdirSync(dataFolder, { recursive: true, mode: 0o700 });
  const session = {
    accessToken,
    refreshToken,
    expiresAtMs: Date.now() + 24 * 3600 * 1000,
    email: 'ada@example.com',
    name: 'Ada Lovelace',
    userId: 'user-7f3a',
    clientId: 'client-e2e',
    apiOrigin: platform.origin,
    scope: 'openid profile email offline_access',
  };
  writeFileSync(join(dataFolder, 'oauth-session.json'), JSON.stringify(session), { mode: 0o600 });
}

export async function startUi({ zorvane, fakeTally, fakePlatform, fakeBrowser, signedIn = false, settings = {}, tallyFixture, tallyArgs = [], platformOrigin = 'http://127.0.0.1:9', env: extraEnv = {}, shared = null }) {
  if (!fakeTally && !shared) fail('startUi needs the fake_tally program');
  const artifacts = join(dirname(zorvane), 'e2e-artifacts');
  mkdirSync(artifacts, { recursive: true });
  const home = freshDataHome();
  // Doubles another start owns are left running when this one stops.
  let tally = shared ? { port: shared.tallyPort, stop: async () => {} } : await startFakeTally(fakeTally, tallyFixture, 0, tallyArgs);
  let tallyRunning = true;
  const platform = shared ? { ...shared.platform, stop: async () => {} } : fakePlatform ? await startFakePlatform(fakePlatform) : null;
  pointAtTally(home.dataFolder, tally.port, settings);
  if (signedIn) {
    if (!platform) fail('a signed-in start needs the platform double');
    await writeSignedInSession(home.dataFolder, platform);
  }
  const env = { XDG_DATA_HOME: home.folder, ZORVANE_PLATFORM_ORIGIN: platform ? platform.origin : platformOrigin, ...extraEnv };
  if (fakeBrowser) env.ZORVANE_TEST_OPENER = fakeBrowser;
  const server = start(zorvane, ['serve'], env);
  const problems = [];
  const answers = [];
  let browser;
  const stop = async () => {
    if (browser) await browser.close();
    await server.stop();
    if (tallyRunning) await tally.stop();
    if (platform) await platform.stop();
    home.remove();
  };
  try {
    const [, address, port, token] = await waitForOutput(
      server,
      /Zorvane serves on (http:\/\/127\.0\.0\.1:(\d+)\/\?token=([0-9a-f]+))/,
      'the serve address',
    );
    const origin = `http://127.0.0.1:${port}`;
    const chromium = await loadChromium();
    try {
      browser = await chromium.launch({
        executablePath: chromiumPath,
        args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'],
      });
    } catch (error) {
      await stop();
      skip(`chromium could not start: ${error.message.split('\n')[0]}`);
    }
    const context = await browser.newContext({ viewport: { width: 1100, height: 720 } });
    // Violations are reported to the page as events; the binding carries them out.
    await context.exposeBinding('__reportViolation', (_, text) => problems.push(`CSP violation: ${text}`));
    await context.addInitScript(() => {
      document.addEventListener('securitypolicyviolation', (event) => {
        window.__reportViolation(`${event.violatedDirective} blocked ${event.blockedURI || 'inline'} (${event.sourceFile || ''}:${event.lineNumber || 0})`);
      });
    });
    const watch = (tab) => {
      tab.on('console', (message) => {
        if (message.type() === 'error') problems.push(`console error: ${message.text()}`);
      });
      tab.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
      tab.on('response', (response) => {
        if (response.url().startsWith(origin)) answers.push({ url: response.url(), headers: response.headers() });
      });
      return tab;
    };
    const page = watch(await context.newPage());
    const routeAddress = (route) => `${origin}${route}${route.includes('?') ? '&' : '?'}token=${token}`;
    return {
      page,
      origin,
      token,
      address,
      dataFolder: home.dataFolder,
      tallyPort: tally.port,
      platform,
      server,
      answers,
      problems,
      artifacts,
      // TallyPrime goes away (the double stops; its port stays the program's setting) and
      // comes back on the same port with the same companies.
      async stopTally() {
        if (!tallyRunning) return;
        tallyRunning = false;
        await tally.stop();
      },
      async restartTally() {
        if (tallyRunning) return;
        tally = await startFakeTally(fakeTally, tallyFixture, this.tallyPort, tallyArgs);
        tallyRunning = true;
      },
      // The token the page was opened with.
      token,
      // Runs a command through the serve bridge, as the page does; answers {ok, value|error}.
      invoke(cmd, args = {}) {
        return invokeServe(origin, token, cmd, args);
      },
      // The settings the interface saved.
      storedSettings() {
        return JSON.parse(readFileSync(join(home.dataFolder, 'settings.json'), 'utf8')).settings;
      },
      // Opens a route of the interface as a user reloading the window on it would.
      async open(route = '/') {
        await page.goto(routeAddress(route));
        return page;
      },
      // Another tab of the same browser, opened on a route.
      async newTab(route = '/') {
        const tab = watch(await context.newPage());
        await tab.goto(routeAddress(route));
        return tab;
      },
      async screenshot(name) {
        const path = join(artifacts, `${name}.png`);
        await page.screenshot({ path, fullPage: true });
        return path;
      },
      // Fails the test when anything went wrong in the page; `expected` lists patterns of
      // problems the test caused on purpose (a refused request it scripted).
      checkClean(what, expected = []) {
        const unexpected = problems.filter((problem) => !expected.some((pattern) => pattern.test(problem)));
        if (unexpected.length) fail(`${what}: ${unexpected.join(' | ')}`);
        console.log(`ok - ${what}: no console error and no CSP violation`);
      },
      stop,
    };
  } catch (error) {
    await stop();
    throw error;
  }
}

// The double's small company fixture with Beta Industries open too (in another country),
// written beside the program's artifacts; answers its path.
export function twoCompanyFixture(folder) {
  const source = new URL('../fakes/fixtures/small_company.json', import.meta.url);
  const fixture = JSON.parse(readFileSync(source, 'utf8'));
  const beta = fixture.companies.find((company) => company.name === 'Beta Industries');
  Object.assign(beta, { loaded: true, guid: '5f2c1a7e-0000-4000-8000-beta00000002', books_from: '20230401', starting_from: '20230401', country_name: 'United States', currency_name: '$' });
  mkdirSync(folder, { recursive: true });
  const path = join(folder, 'two_companies.json');
  writeFileSync(path, JSON.stringify(fixture));
  return path;
}

// What lies outside its box on the page: for every element matching `boxes`, each visible
// element inside it whose bounding box crosses the box's edge (1 px of rounding allowed),
// and a page wider than the window. Answers descriptions; empty when the layout holds.
export function layoutProblems(page, boxes) {
  return page.evaluate((selector) => {
    const problems = [];
    const root = document.scrollingElement ?? document.documentElement;
    if (root.scrollWidth > root.clientWidth + 1) problems.push(`the page is ${root.scrollWidth} px wide in a ${root.clientWidth} px window`);
    const name = (element) => `${element.tagName.toLowerCase()}${element.getAttribute('name') ? `[name=${element.getAttribute('name')}]` : ''}${element.id ? `#${element.id}` : ''} "${(element.textContent ?? '').trim().slice(0, 30)}"`;
    for (const box of document.querySelectorAll(selector)) {
      const outer = box.getBoundingClientRect();
      for (const element of box.querySelectorAll('*')) {
        const inner = element.getBoundingClientRect();
        if (inner.width === 0 || inner.height === 0 || getComputedStyle(element).visibility === 'hidden') continue;
        // Whatever scrolls inside its own box is held by that box.
        if (element.closest('[data-scrolls]') && element.closest('[data-scrolls]') !== element) continue;
        if (inner.left < outer.left - 1 || inner.right > outer.right + 1 || inner.top < outer.top - 1 || inner.bottom > outer.bottom + 1) {
          problems.push(`${name(element)} (${Math.round(inner.left)}..${Math.round(inner.right)} x ${Math.round(inner.top)}..${Math.round(inner.bottom)}) lies outside ${name(box)} (${Math.round(outer.left)}..${Math.round(outer.right)} x ${Math.round(outer.top)}..${Math.round(outer.bottom)})`);
        }
      }
    }
    return problems;
  }, boxes);
}

// ---- The platform double's scripted model, for the chat suites ----

export const modelText = (content) => ({ delta: { content } });
// A streamed answer that calls one tool.
export const callTool = (id, name, input = {}) => ({ stream: [{ delta: { tool_calls: [{ index: 0, id, type: 'function', function: { name, arguments: JSON.stringify(input) } }] } }, { finish: 'tool_calls' }] });
export const modelAnswer = (content, delayMs) => ({ stream: [modelText(content), { finish: 'stop' }], ...(delayMs ? { delayMs } : {}) });
// A non-streamed answer holding JSON (the statement sub-agent's route).
export const modelJson = (value) => ({ message: { role: 'assistant', content: JSON.stringify(value) }, finish: 'stop' });

// The tool result the model heard in its latest text request.
export async function lastToolOutput(platform) {
  const [request] = (await platform.requests('model-text')).slice(-1);
  const message = JSON.parse(request.body).messages.filter((entry) => entry.role === 'tool').at(-1);
  return JSON.parse(typeof message.content === 'string' ? message.content : JSON.stringify(message.content));
}

// A small well-formed PDF; the model double never reads it.
export function statementPdf(title) {
  return pdfOfObjects(['<< /Type /Catalog /Pages 2 0 R >>', '<< /Type /Pages /Kids [3 0 R] /Count 1 >>', '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>'], title);
}

// A one-page PDF whose text layer holds `lines` (Helvetica, one line each).
export function textPdf(lines) {
  const escaped = (line) => line.replace(/[\\()]/g, (character) => `\\${character}`);
  const content = `BT /F1 12 Tf 72 720 Td 14 TL ${lines.map((line) => `(${escaped(line)}) '`).join(' ')} ET`;
  return pdfOfObjects([
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>',
    `<< /Length ${Buffer.byteLength(content, 'latin1')} >>\nstream\n${content}\nendstream`,
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>',
  ]);
}

// A PDF of `count` pages of 612 x 792 points, page n reading "Page n of {count}" in large
// type. With `size`, a comment line after the header pads the file to exactly that many bytes
// (the objects and the cross-reference stay where a reader looks for them).
export function pagesPdf(count, size = 0) {
  const objects = ['<< /Type /Catalog /Pages 2 0 R >>', '', '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>'];
  const kids = [];
  for (let number = 1; number <= count; number += 1) {
    const content = `BT /F1 48 Tf 72 680 Td (Page ${number} of ${count}) Tj ET BT /F1 14 Tf 72 620 Td (Zorvane test document) Tj ET`;
    kids.push(`${objects.length + 1} 0 R`);
    objects.push(`<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents ${objects.length + 2} 0 R >>`);
    objects.push(`<< /Length ${content.length} >>\nstream\n${content}\nendstream`);
  }
  objects[1] = `<< /Type /Pages /Kids [${kids.join(' ')}] /Count ${count} >>`;
  const plain = pdfOfObjects(objects);
  if (size === 0) return plain;
  // "% " + filler + "\n" after the header's line; the cross-reference's offset grows with it.
  let filler = size - plain.length - 3;
  if (filler < 0) throw new Error(`${count} pages need more than ${size} bytes`);
  let padded = pdfOfObjects(objects, 'x'.repeat(filler));
  filler -= padded.length - size;
  padded = pdfOfObjects(objects, 'x'.repeat(filler));
  if (padded.length !== size) throw new Error(`padded to ${padded.length} bytes, not ${size}`);
  return padded;
}

// A PNG `width` x `height` of one colour (8-bit RGB).
export function solidPng(width, height, [red, green, blue]) {
  const chunk = (type, data) => {
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
    const check = Buffer.alloc(4);
    check.writeUInt32BE(crc32(body));
    return Buffer.concat([length, body, check]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const row = Buffer.concat([Buffer.from([0]), Buffer.from(Array.from({ length: width }, () => [red, green, blue]).flat())]);
  const pixels = Buffer.concat(Array.from({ length: height }, () => row));
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', header), chunk('IDAT', deflateSync(pixels)), chunk('IEND', Buffer.alloc(0))]);
}

export function pdfOfObjects(objects, comment = '') {
  let body = `%PDF-1.4\n${comment ? `% ${comment}\n` : ''}`;
  const offsets = [];
  objects.forEach((object, index) => {
    offsets.push(Buffer.byteLength(body, 'latin1'));
    body += `${index + 1} 0 obj\n${object}\nendobj\n`;
  });
  const xref = Buffer.byteLength(body, 'latin1');
  body += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n${offsets.map((offset) => `${String(offset).padStart(10, '0')} 00000 n \n`).join('')}`;
  body += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(body, 'latin1');
}

// An invoice whose text the worker reads (over 200 characters, so the text goes to the
// extraction); the platform double answers its default fields for it (Initech Supplies,
// 15/04/2024, 1,180.00). `tag` keeps two files apart.
export function invoicePdf(tag = '') {
  return textPdf([
    'TAX INVOICE',
    'Initech Supplies Private Limited, 14 Industrial Estate, Pune 411001',
    `Invoice No. INV-0042    Date 15-04-2024    ${tag}`,
    'Bill to ACME Traders, Bengaluru',
    'Office stationery and printer cartridges    1,000.00',
    'IGST 18%    180.00',
    'Total 1,180.00',
    'Thank you for your business. Payment due within 30 days.',
  ]);
}

// The desktop window under Xvfb, signed in, on a fresh data folder pointed at the TallyPrime
// double (`tallyFixture`, `settings` as pointAtTally takes them) and at the platform double,
// for what WebKitGTK shows; `prepare({ home, platform })` runs before the program starts (the
// platform's organizations, a document stored as an earlier drop would have left it).
// Answers null, with the reason printed, when Xvfb, xdotool, ImageMagick or the selection
// reader (ZORVANE_SELECTION_TEXT, the GTK tool e2e_selection_text) is missing. `x(tool, args)`
// runs an X tool on the display; `selected()` selects the whole page and answers its text as a
// person copying it would; `shot(path)` keeps the window's picture; `click(left, top)` clicks
// inside the window; `stop()` ends it all and removes the data folder.
// Which part of a suite with a browser part and a desktop-window part runs: both, unless
// ZORVANE_E2E_PART names one ("browser" or "window"), as ctest does to run the two parts
// as tests of their own (each within its time limit on a loaded machine).
export function testPart() {
  const part = process.env.ZORVANE_E2E_PART ?? '';
  if (!['', 'browser', 'window'].includes(part)) fail(`ZORVANE_E2E_PART is "${part}": "browser", "window" or unset`);
  return (name) => part === '' || part === name;
}

export async function startWindow({ zorvane, fakeTally, fakePlatform, tallyFixture, settings = {}, prepare = async () => {} }) {
  const selectionText = process.env.ZORVANE_SELECTION_TEXT;
  const tools = ['Xvfb', 'xdotool', 'import', 'identify', 'compare'].filter((tool) => spawnSync('sh', ['-c', `command -v ${tool}`]).status !== 0);
  if (tools.length > 0 || !selectionText || !existsSync(selectionText)) {
    console.log(`# the window is not tried: ${tools.length > 0 ? `${tools.join(', ')} missing` : 'ZORVANE_SELECTION_TEXT names no selection reader'}`);
    return null;
  }
  const home = freshDataHome();
  const tally = await startFakeTally(fakeTally, tallyFixture);
  const platform = await startFakePlatform(fakePlatform);
  let xvfb = null;
  let program = null;
  const stop = async () => {
    if (program) await program.stop();
    if (xvfb) await xvfb.stop();
    await tally.stop();
    await platform.stop();
    home.remove();
  };
  try {
    pointAtTally(home.dataFolder, tally.port, settings);
    await writeSignedInSession(home.dataFolder, platform);
    await prepare({ home, platform });
    xvfb = start('Xvfb', ['-displayfd', '1', '-screen', '0', '1400x900x24', '-nolisten', 'tcp'], {});
    const number = await Promise.race([waitForOutput(xvfb, /^(\d+)\n/, 'Xvfb'), xvfb.exited.then(() => null)]).catch(() => null);
    if (!number) {
      const reason = xvfb.output.stderr.split('\n').slice(-3).join(' ');
      await stop();
      skip(`Xvfb could not start: ${reason}`);
    }
    const display = `:${number[1]}`;
    const x = (name, args) => spawnSync(name, args, { env: { ...process.env, DISPLAY: display }, encoding: 'utf8' });
    program = start(zorvane, [], { DISPLAY: display, XDG_DATA_HOME: home.folder, ZORVANE_E2E_COMMANDS: '1', ZORVANE_PLATFORM_ORIGIN: platform.origin }, home.folder);
    const probe = join(home.folder, 'window-start.png');
    // The window counts as up once its picture is more than a blank frame; a loaded machine
    // may take minutes to start the sanitizer build, so only the window's end stops the wait.
    const windowId = await waitWhileRunning(program, () => {
      const id = x('xdotool', ['search', '--onlyvisible', '--name', 'Zorvane$']).stdout.trim().split('\n')[0];
      if (!id) return false;
      x('import', ['-window', id, probe]);
      return Number(x('identify', ['-format', '%[fx:standard_deviation]', probe]).stdout) > 0.02 ? id : false;
    }, 'the painted window');
    x('xdotool', ['windowmove', '--sync', windowId, '0', '0']);
    return {
      home,
      platform,
      x,
      stop,
      shot: (path) => x('import', ['-window', windowId, path]),
      click: (left, top) => x('xdotool', ['mousemove', '--window', windowId, String(left), String(top), 'click', '1']),
      title: () => x('xdotool', ['getwindowname', windowId]).stdout.trim(),
      selected: () => {
        x('xdotool', ['windowfocus', '--sync', windowId]);
        x('xdotool', ['key', 'ctrl+a']);
        return x(selectionText, []).stdout;
      },
      // The page's console lines that report an error or a policy refusal.
      consoleProblems: () => program.output.stdout.split('\n').filter((line) => line.startsWith('CONSOLE') && /ERROR|Refused|Content Security Policy/i.test(line)),
    };
  } catch (error) {
    await stop();
    throw error;
  }
}
