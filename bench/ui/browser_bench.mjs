// The interface's speeds on the product's own road: `zorvane serve` (Release) with its SQL
// plug-in, Debian's Chromium driving the built page, every command through the serve bridge.
//
// - getMessages of a chat of 500 messages, 50 of them with 500 KB of tool_calls_json
//   (target under 300 ms): the page's time (wall), the CPU of the page's process and of
//   the program during the read, where the time went (the program's answer, the transfer,
//   the page's reading of the reply, the rows' tool calls), and the page's JS heap.
// - The sidebar with 5,000 chats: the page load until every chat row is shown, listChats
//   alone, and deleting a chat from its row menu until the list is drawn again (delete,
//   refreshChats and the render of the whole list).
// - The Vouchers page over 50,000 vouchers of one ledger (vouchers_bench.mjs).
//
// Run by `scripts/bench ui` (or `scripts/bench ui-browser`), after the Release build:
// - The Documents page with 100,000 documents (documents_page_bench.mjs).
//
//   node bench/ui/browser_bench.mjs [--runs N] [--only messages|sidebar|documents|vouchers]
//     [--zorvane P] [--fake-tally P] [--fake-platform P] [--profile yes]
// `--profile yes` adds the page's own profile of one getMessages: self time by function.
// Without paths it takes the programs of build/bench. Wall times on a loaded machine are
// mostly the load; the CPU times beside them are what the code costs.
import { readFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { startUi } from '../../tests/e2e/ui_support.mjs';
import { messagesQuery, seedBigChat } from './big-chat.mjs';
import { benchDocuments } from './documents_page_bench.mjs';
import { benchOptions, benchPrograms, root } from './bench_options.mjs';
import { mib, ms, report } from './report.mjs';
import { benchVouchers } from './vouchers_bench.mjs';

const options = benchOptions({ runs: 10, only: '', profile: '' });
const runs = Number(options.runs);
const programs = benchPrograms(options);

// ---- Measuring -----------------------------------------------------------------------

// CPU seconds of a process and its threads, from /proc.
function processCpuMs(pid) {
  const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  // utime and stime are fields 14 and 15 of the line, 12 and 13 after the name.
  return ((Number(fields[11]) + Number(fields[12])) * 1000) / 100;
}

// Chromium's processes by kind with their CPU time so far (milliseconds).
async function chromiumCpuMs(browserSession) {
  const { processInfo } = await browserSession.send('SystemInfo.getProcessInfo');
  const byType = {};
  for (const { type, cpuTime } of processInfo) byType[type] = (byType[type] ?? 0) + cpuTime * 1000;
  return byType;
}

// Runs `work` and answers its result with the CPU the page (renderer), the rest of
// Chromium and the program spent meanwhile.
async function withCpu(context, work) {
  const before = { chromium: await chromiumCpuMs(context.browserSession), program: processCpuMs(context.programPid) };
  const result = await work();
  const after = { chromium: await chromiumCpuMs(context.browserSession), program: processCpuMs(context.programPid) };
  const page = (after.chromium.renderer ?? 0) - (before.chromium.renderer ?? 0);
  const chromium = Object.keys(after.chromium).reduce((sum, type) => sum + after.chromium[type] - (before.chromium[type] ?? 0), 0);
  return { result, cpu: { page, otherChromium: chromium - page, program: after.program - before.program } };
}

// The figures with the load average at the end of the measuring.
function reportWithLoad(title, rows) {
  report(`${title} (load average ${loadavg().map((value) => value.toFixed(1)).join(' ')})`, rows);
}

// The page's CPU profile of `work`: self time summed by function, the largest first.
async function printProfile(session, work) {
  await session.send('Profiler.enable');
  await session.send('Profiler.setSamplingInterval', { interval: 200 });
  await session.send('Profiler.start');
  await work();
  const { profile } = await session.send('Profiler.stop');
  const byFunction = new Map();
  const deltas = profile.timeDeltas;
  const nodes = new Map(profile.nodes.map((node) => [node.id, node]));
  profile.samples.forEach((id, index) => {
    const { functionName, url, lineNumber } = nodes.get(id).callFrame;
    const key = `${functionName || '(anonymous)'} ${url ? `${url.split('/').pop()}:${lineNumber + 1}` : ''}`;
    byFunction.set(key, (byFunction.get(key) ?? 0) + (deltas[index] ?? 0) / 1000);
  });
  const total = [...byFunction.values()].reduce((sum, value) => sum + value, 0);
  console.log(`  page profile of one read (${ms(total)} sampled; self time):`);
  for (const [key, value] of [...byFunction].sort((a, b) => b[1] - a[1]).slice(0, 12)) console.log(`    ${ms(value).padStart(10)}  ${key}`);
}

// ---- The chat store inside the page --------------------------------------------------

// The interface's own chat store, bundled from its sources as the page build does, and run
// in the served page: the same transport (HTTP to the serve bridge), the same reading.
async function chatStoreBundle() {
  const requireFromUi = createRequire(join(root, 'ui/package.json'));
  const esbuild = requireFromUi('esbuild');
  const output = await esbuild.build({
    stdin: {
      contents: "import { ChatStore } from './src/assistant/chat-store'; window.__benchChatStore = new ChatStore();",
      resolveDir: join(root, 'ui'),
      loader: 'ts',
    },
    bundle: true,
    format: 'iife',
    target: 'es2022',
    minify: true,
    write: false,
  });
  return output.outputFiles[0].text;
}

// The big chat, seeded through the serve bridge.
function seedThroughServe(ui, db, filler) {
  return seedBigChat(async (query, values) => {
    const answer = await ui.invoke('plugin:sql|execute', { db, query, values });
    if (!answer.ok) throw new Error(`seeding the chat: ${answer.error}`);
  }, { filler });
}

async function benchMessages(ui, context, db) {
  const { page } = context;
  await page.evaluate(await chatStoreBundle());
  for (const filler of [false, true]) {
    const { chatId, toolCallsBytes } = await seedThroughServe(ui, db, filler);
    const pageSession = await page.context().newCDPSession(page);
    const heap = async (collect) => {
      if (collect) await pageSession.send('HeapProfiler.collectGarbage');
      return (await pageSession.send('Runtime.getHeapUsage')).usedSize;
    };
    const read = (what) =>
      page.evaluate(
        async ({ chatId, what, query }) => {
          const store = window.__benchChatStore;
          window.__benchMessages = null;
          performance.clearResourceTimings();
          const started = performance.now();
          const result = what === 'select' ? await store.select(query, [chatId]) : await store.getMessages(chatId);
          const ended = performance.now();
          window.__benchMessages = result;
          const [request] = performance.getEntriesByType('resource').filter((entry) => entry.name.endsWith('/__zorvane/invoke'));
          return {
            count: result.length,
            withToolCalls: result.filter((message) => message.toolCalls || message.tool_calls_json).length,
            wall: ended - started,
            untilAnswer: request ? request.responseStart - request.requestStart : NaN,
            transfer: request ? request.responseEnd - request.responseStart : NaN,
            afterTransfer: request ? ended - request.responseEnd : NaN,
            bytes: request ? request.decodedBodySize : NaN,
          };
        },
        { chatId, what, query: messagesQuery },
      );

    const first = await read('messages');
    if (first.count !== 500 || first.withToolCalls !== 50) throw new Error(`read ${first.count} messages, ${first.withToolCalls} with tool calls`);
    const samples = [];
    for (let run = 0; run < runs; run += 1) {
      await page.evaluate(() => (window.__benchMessages = null));
      const before = await heap(true);
      const { result, cpu } = await withCpu(context, () => read('messages'));
      const withGarbage = await heap(false);
      const retained = (await heap(true)) - before;
      samples.push({ ...result, ...cpu, heapPeak: withGarbage - before, retained });
    }
    // The plug-in's rows alone (reply read, no tool calls parsed): what the rows' step costs.
    const selects = [];
    for (let run = 0; run < runs; run += 1) selects.push((await withCpu(context, () => read('select'))).result.wall);
    if (options.profile) await printProfile(pageSession, () => read('messages'));
    await page.evaluate(() => (window.__benchMessages = null));
    await pageSession.detach();

    const pick = (key) => samples.map((sample) => sample[key]);
    reportWithLoad(`getMessages, 500 messages, 50 with tool calls (${filler ? 'one plain text output' : 'voucher rows output'}; ${mib(toolCallsBytes)} of tool_calls_json, reply ${mib(samples[0].bytes)}), ${runs} runs`, [
      ['wall in the page', pick('wall')],
      ['CPU of the page (renderer)', pick('page')],
      ['CPU of the program (zorvane serve)', pick('program')],
      ['CPU of the rest of Chromium', pick('otherChromium')],
      ['  until the answer starts', pick('untilAnswer')],
      ['  transfer of the answer', pick('transfer')],
      ['  reading the reply and the rows', pick('afterTransfer')],
      ['  the select alone (no tool calls read)', selects],
      ['JS heap growth, garbage included', pick('heapPeak'), mib],
      ['JS heap held by the messages', pick('retained'), mib],
    ]);
  }
}

// ---- The sidebar ---------------------------------------------------------------------

const chatList = 'ul[aria-label="Chat list"]';

async function benchSidebar(ui, context, db) {
  const inserted = await ui.invoke('plugin:sql|execute', {
    db,
    query: `WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 4999)
            INSERT INTO chats (id, title, company, created_at, updated_at)
            SELECT 'chat-' || i, 'Chat number ' || i || ' about the books', CASE WHEN i % 3 = 0 THEN 'ACME Traders' ELSE '' END,
                   strftime('%Y-%m-%dT%H:%M:%fZ', '2025-01-01', '+' || i || ' minutes'), strftime('%Y-%m-%dT%H:%M:%fZ', '2025-01-01', '+' || i || ' minutes')
            FROM n`,
  });
  if (!inserted.ok) throw new Error(`seeding the chats: ${inserted.error}`);
  const total = (await ui.invoke('plugin:sql|select', { db, query: 'SELECT COUNT(*) AS n FROM chats' })).value[0].n;
  const { page } = context;
  const rowsShown = () => page.evaluate((selector) => document.querySelector(selector)?.childElementCount ?? 0, chatList);

  const loads = [];
  for (let run = 0; run < Math.min(runs, 5) + 1; run += 1) {
    const { result } = await withCpu(context, async () => {
      await ui.open('/tasks');
      // Polled once a frame in the page: cheap next to the render it waits for.
      await page.waitForFunction(({ selector, total }) => document.querySelector(selector)?.childElementCount === total, { selector: chatList, total }, { polling: 'raf', timeout: 120000 });
      return page.evaluate(() => {
        const [navigation] = performance.getEntriesByType('navigation');
        const paint = performance.getEntriesByName('first-contentful-paint')[0];
        return { shown: performance.now(), loaded: navigation.loadEventEnd, firstPaint: paint ? paint.startTime : NaN };
      });
    });
    // The first load fills the caches (page files, database pages): not counted.
    if (run > 0) loads.push(result);
  }
  const loadCpu = [];
  for (let run = 0; run < Math.min(runs, 5); run += 1) {
    const { cpu } = await withCpu(context, async () => {
      await ui.open('/tasks');
      await page.waitForFunction(({ selector, total }) => document.querySelector(selector)?.childElementCount === total, { selector: chatList, total }, { polling: 'raf', timeout: 120000 });
    });
    loadCpu.push(cpu);
  }

  await page.evaluate(await chatStoreBundle());
  const lists = [];
  for (let run = 0; run < runs; run += 1) {
    const { result, cpu } = await withCpu(context, () =>
      page.evaluate(async () => {
        const started = performance.now();
        const chats = await window.__benchChatStore.listChats();
        return { wall: performance.now() - started, count: chats.length };
      }),
    );
    if (result.count !== total) throw new Error(`listChats answered ${result.count} chats`);
    lists.push({ ...result, ...cpu });
  }

  // Deleting the newest chats one by one through their row menus; the time runs from the
  // choice of "Delete" until the row is gone from the redrawn list.
  const deletions = [];
  for (let run = 0; run < runs; run += 1) {
    const { result, cpu } = await withCpu(context, () =>
      page.evaluate(async (selector) => {
        const list = document.querySelector(selector);
        const row = list.firstElementChild;
        const id = row.getAttribute('data-chat-id');
        row.querySelector('button[aria-haspopup="menu"]').click();
        const nextFrame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
        let remove = null;
        while (!(remove = [...row.querySelectorAll('[role="menuitem"]')].find((item) => item.textContent === 'Delete'))) await nextFrame();
        const before = list.childElementCount;
        const started = performance.now();
        remove.click();
        while (list.querySelector(`li[data-chat-id="${id}"]`)) await nextFrame();
        return { wall: performance.now() - started, rows: before - 1 };
      }, chatList),
    );
    deletions.push({ ...result, ...cpu });
  }

  reportWithLoad(`Sidebar with ${total} chats, ${loads.length} loads, ${runs} list reads and deletions`, [
    ['page load until every row is shown', loads.map((load) => load.shown)],
    ['  first contentful paint', loads.map((load) => load.firstPaint)],
    ['  load event', loads.map((load) => load.loaded)],
    ['  CPU of the page during the load', loadCpu.map((cpu) => cpu.page)],
    ['  CPU of the program during the load', loadCpu.map((cpu) => cpu.program)],
    ['listChats alone, wall', lists.map((list) => list.wall)],
    ['  CPU of the page', lists.map((list) => list.page)],
    ['  CPU of the program', lists.map((list) => list.program)],
    ['delete until the list is redrawn, wall', deletions.map((deletion) => deletion.wall)],
    ['  CPU of the page', deletions.map((deletion) => deletion.page)],
    ['  CPU of the program', deletions.map((deletion) => deletion.program)],
  ]);
}

// The serve bridge closes a connection idle for 3 s; a request Node's fetch writes on such a
// connection just then fails unanswered (EPIPE, or the other side closed) and is sent again
// once. Had the first one run, the seed's second insert fails on its id and says so.
function withResend(ui) {
  const invoke = ui.invoke.bind(ui);
  ui.invoke = async (cmd, args) => {
    try {
      return await invoke(cmd, args);
    } catch (failure) {
      if (!['EPIPE', 'ECONNRESET', 'UND_ERR_SOCKET'].includes(failure?.cause?.code)) throw failure;
      return invoke(cmd, args);
    }
  };
  return ui;
}

// ---- Main ----------------------------------------------------------------------------

if (options.only !== 'vouchers') {
const ui = withResend(await startUi({ ...programs, signedIn: true, settings: { tallyCompany: 'ACME Traders' } }));
try {
  const page = await ui.open('/tasks');
  await page.getByRole('heading', { name: 'Tasks' }).waitFor({ timeout: 60000 });
  const browserSession = await page.context().browser().newBrowserCDPSession();
  const context = { page, browserSession, programPid: ui.server.child.pid };
  const db = (await ui.invoke('plugin:sql|load', { db: 'sqlite:chats.db' })).value;
  const wanted = (part) => options.only === '' || options.only === part;
  if (wanted('messages')) await benchMessages(ui, context, db);
  if (wanted('sidebar')) {
    await ui.invoke('plugin:sql|execute', { db, query: 'DELETE FROM messages' });
    await ui.invoke('plugin:sql|execute', { db, query: 'DELETE FROM chats' });
    await benchSidebar(ui, context, db);
  }
  if (wanted('documents')) await benchDocuments(ui, { page, runs: Math.min(runs, 5), reportWithLoad });
  ui.checkClean('the benchmark pages');
} finally {
  await ui.stop();
}
}
if (options.only === '' || options.only === 'vouchers') await benchVouchers(programs, Math.min(runs, 5));
