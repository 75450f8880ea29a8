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
// - The Tasks page with 5,000 tasks over 1,000 documents (tasks_page_bench.mjs).
// - The Documents page with 100,000 documents (documents_page_bench.mjs).
// - The document sheet's preview of a 25 MiB, 100-page PDF (preview_bench.mjs): click to the
//   first page drawn (target 400 ms), and the memory of the page and the program through all
//   100 pages within 1.5x of the sheet at page 1.
// - The statement panel on a company of 301 ledgers: from the card's click until the 500 rows
//   of its statement are drawn (target 500 ms), from the pick of a row's counterparty until
//   the row shows it (50 ms), and Ketrin over 1,000 rows with the double answering each in
//   300 ms: the run, the page's longest task (100 ms) and the log lines in the DOM (under 500).
//
// Run by `scripts/bench ui` (or `scripts/bench ui-browser`), after the Release build:
//   node bench/ui/browser_bench.mjs [--runs N]
//     [--only messages|sidebar|statement|tasks|documents|preview|vouchers[,...]]
//     [--zorvane P] [--fake-tally P] [--fake-platform P] [--profile yes] [--trace yes|FILE]
//     [--ketrin-rows N]
// `--profile yes` adds the page's own profile of one getMessages and of the Ketrin run: self
// time by function. `--trace` traces the Ketrin run instead and prints the page's main-thread
// time by event (Paint, Layout, script...); a FILE keeps the trace.
// Without paths it takes the programs of build/bench. Wall times on a loaded machine are
// mostly the load; the CPU times beside them are what the code costs.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { callTool, modelAnswer, modelJson, startUi, statementPdf } from '../../tests/e2e/ui_support.mjs';
import { messagesQuery, seedBigChat } from './big-chat.mjs';
import { benchDocuments } from './documents_page_bench.mjs';
import { benchPreview } from './preview_bench.mjs';
import { benchOptions, benchPrograms, root } from './bench_options.mjs';
import { mib, ms, report, verdict } from './report.mjs';
import { benchTasks } from './tasks_page_bench.mjs';
import { longTaskBreakdown, printBreakdown, selfTimeByName, traceCategories } from './trace_breakdown.mjs';
import { benchVouchers } from './vouchers_bench.mjs';

const options = benchOptions({ runs: 10, only: '', profile: '', trace: '', 'ketrin-rows': '1000' });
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

// The figures with the load average at the end of the measuring; with `verdicts` (the name
// they go under), a verdict line for every row that names its target in milliseconds.
function reportWithLoad(title, rows, verdicts = '') {
  report(`${title} (load average ${loadavg().map((value) => value.toFixed(1)).join(' ')})`, rows, { verdicts });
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
      ['wall in the page (target 300 ms)', pick('wall')],
      ['CPU of the page (renderer)', pick('page')],
      ['CPU of the program (zorvane serve)', pick('program')],
      ['CPU of the rest of Chromium', pick('otherChromium')],
      ['  until the answer starts', pick('untilAnswer')],
      ['  transfer of the answer', pick('transfer')],
      ['  reading the reply and the rows', pick('afterTransfer')],
      ['  the select alone (no tool calls read)', selects],
      ['JS heap growth, garbage included', pick('heapPeak'), mib],
      ['JS heap held by the messages', pick('retained'), mib],
    ], `getMessages of the big chat in Chromium (${filler ? 'plain text' : 'voucher rows'})`);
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

// ---- The statement panel -------------------------------------------------------------

// The posting company with 290 ledgers more (301 in all) under expense, party and income
// groups, written beside the program.
function statementFixture(zorvane) {
  const fixture = JSON.parse(readFileSync(join(root, 'tests/fakes/fixtures/posting_company.json'), 'utf8'));
  const parents = ['Indirect Expenses', 'Sundry Creditors', 'Sundry Debtors', 'Sales Accounts', 'Purchase Accounts'];
  for (let index = 0; index < 290; index += 1) fixture.companies[0].ledgers.push({ name: `Ledger ${String(index).padStart(3, '0')} ${['Freight', 'Supplies', 'Services', 'Consulting', 'Rent'][index % 5]}`, parent: parents[index % parents.length] });
  const folder = join(dirname(zorvane), 'e2e-artifacts');
  mkdirSync(folder, { recursive: true });
  const path = join(folder, 'bench_statement_company.json');
  writeFileSync(path, JSON.stringify(fixture));
  return path;
}

// A statement of `count` rows with bank narrations, in April and May 2024.
function statementRows(count) {
  const parties = ['SUNRISE ESTATES', 'INITECH SUPPLIES', 'GLOBEX CORP', 'SHARMA TRADERS', 'COFFEE HOUSE', 'OVERSEAS BUYER'];
  let balance = 10000000;
  return Array.from({ length: count }, (_, index) => {
    const direction = index % 3 === 0 ? 'cr' : 'dr';
    const amount = 1000 + ((index * 37) % 5000) + 0.5;
    balance = Math.round((balance + (direction === 'cr' ? amount : -amount)) * 100) / 100;
    const day = 1 + (index % 60);
    const date = day <= 30 ? `202404${String(day).padStart(2, '0')}` : `202405${String(day - 30).padStart(2, '0')}`;
    return { date, direction, amount, narration: `NEFT/N${String(100000 + index)}/${parties[index % parties.length]}/HDFC000${index % 10} invoice ${index}`, closingBalance: balance };
  });
}

// A chat of its own in which the scripted model extracts a statement of `count` rows; answers
// with the page on that chat, the card's button in view.
async function extractStatement(ui, count) {
  const page = await ui.open('/chat');
  await page.waitForFunction(() => document.querySelector('textarea[name="message"]')?.disabled === false, null, { timeout: 60000 });
  await ui.platform.control('model-script', {
    answers: [
      callTool('call_extract', 'extract_bank_statement'),
      modelJson({ result: 'bank_statement' }),
      modelJson({ meta: { bankName: 'HDFC Bank', currency: 'INR', openingBalance: 10000000 }, rows: statementRows(count), hasMore: false }),
      // A full page asks for the next one.
      modelJson({ rows: [], hasMore: false }),
      modelAnswer(`Extracted ${count} rows.`),
    ],
  });
  await page.setInputFiles('[data-testid="attach-input"]', { name: `hdfc-${count}.pdf`, mimeType: 'application/pdf', buffer: statementPdf(`Statement ${count}`) });
  await page.getByRole('button', { name: `Remove hdfc-${count}.pdf` }).waitFor({ timeout: 60000 });
  const box = page.getByRole('textbox');
  await box.fill('Extract this statement');
  await box.press('Enter');
  await page.getByRole('region', { name: 'Approval: Extract statement' }).waitFor({ timeout: 60000 });
  await page.getByRole('button', { name: 'Allow' }).click();
  await page.getByText(`Extracted ${count} rows.`).waitFor({ timeout: 120000 });
  await page.waitForFunction(() => !document.querySelector('button[aria-label="Stop"]'), null, { timeout: 60000 });
  // The new statement opens in the panel by itself.
  if ((await page.getByTestId('statement-panel').count()) > 0) await closePanel(page);
  return page;
}

// Clicks the statement card and waits, a frame at a time, until `count` rows are drawn.
function openPanelTimed(page, count) {
  return page.evaluate(async (count) => {
    const nextFrame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
    const card = document.querySelector('[role="button"][aria-label^="Statement:"]');
    const started = performance.now();
    card.click();
    while (document.querySelectorAll('[data-testid="statement-row"]').length !== count) await nextFrame();
    return performance.now() - started;
  }, count);
}

async function closePanel(page) {
  await page.getByRole('button', { name: 'Close panel' }).click();
  await page.getByTestId('statement-panel').waitFor({ state: 'detached', timeout: 60000 });
}

// The rows Ketrin runs over.
const ketrinRows = Number(options['ketrin-rows']);

// The Ketrin run under a Chromium trace (kept in the file `--trace` names unless it is "yes"), with the page's main-thread time by event name.
async function tracedKetrin(page, run) {
  const browser = page.context().browser();
  await browser.startTracing(page, { categories: traceCategories });
  const answer = await run();
  const text = (await browser.stopTracing()).toString();
  if (options.trace !== 'yes') writeFileSync(options.trace, text);
  const trace = JSON.parse(text);
  console.log('  main thread of the page during the run (self time by event; CPU ms, wall ms, count):');
  for (const [name, sum] of selfTimeByName(trace).slice(0, 16)) console.log(`    ${sum.cpu.toFixed(0).padStart(8)} ${sum.wall.toFixed(0).padStart(8)} ${String(sum.count).padStart(7)}  ${name}`);
  const longest = longTaskBreakdown(trace, 50, 'cpu').sort((a, b) => b.cpu - a.cpu);
  printBreakdown('  the longest tasks by CPU', longest.slice(0, 5));
  return answer;
}

async function benchStatement(ui, context) {
  await ui.invoke('document_queue_pause', {});
  const page = await extractStatement(ui, 500);
  context.page = page;
  const opens = [];
  for (let run = 0; run < Math.min(runs, 5) + 1; run += 1) {
    const { result, cpu } = await withCpu(context, () => openPanelTimed(page, 500));
    // The first open loads the panel's code: not counted.
    if (run > 0) opens.push({ wall: result, ...cpu });
    await closePanel(page);
  }
  await openPanelTimed(page, 500);
  const panel = page.getByTestId('statement-panel');
  await panel.getByRole('button', { name: 'Select bank account…' }).click();
  await page.getByRole('option', { name: 'HDFC Bank' }).click();
  await panel.getByText(/transactions already in Tally\.$/).waitFor({ timeout: 60000 });

  // Each run picks the first ledger of the list for another row; the time runs from the
  // option's click until the row's button names the ledger.
  const picks = [];
  for (let run = 0; run < runs; run += 1) {
    const button = panel.getByTestId('statement-row').nth(run).getByRole('button', { name: /^Counterparty for / });
    await button.click();
    const option = page.getByRole('listbox').getByRole('option').first();
    await option.waitFor({ timeout: 60000 });
    const { result, cpu } = await withCpu(context, () =>
      page.evaluate(async (row) => {
        const nextFrame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
        const option = document.querySelector('[role="listbox"] [role="option"]');
        const name = option.textContent;
        const button = document.querySelectorAll('[data-testid="statement-row"]')[row].querySelector('button[aria-haspopup="listbox"]');
        const started = performance.now();
        option.click();
        while (button.textContent.replace('▾', '').trim() !== name) await nextFrame();
        return performance.now() - started;
      }, run),
    );
    picks.push({ wall: result, ...cpu });
  }
  reportWithLoad(`Statement panel, 500 rows, ${opens.length} opens and ${picks.length} picks`, [
    ['panel open to rows (target 500 ms)', opens.map((open) => open.wall)],
    ['  CPU of the page', opens.map((open) => open.page)],
    ['counterparty pick to render (target 50 ms)', picks.map((pick) => pick.wall)],
    ['  CPU of the page', picks.map((pick) => pick.page)],
  ], 'the statement panel');

  // Ketrin over a statement of 1,000 rows (`--ketrin-rows`), every answer 300 ms late.
  const ketrinPage = await extractStatement(ui, ketrinRows);
  context.page = ketrinPage;
  await openPanelTimed(ketrinPage, ketrinRows);
  const ketrinPanel = ketrinPage.getByTestId('statement-panel');
  await ketrinPanel.getByRole('button', { name: 'Select bank account…' }).click();
  await ketrinPage.getByRole('option', { name: 'HDFC Bank' }).click();
  await ketrinPanel.getByText(/transactions already in Tally\.$/).waitFor({ timeout: 60000 });
  await ui.platform.control('evaluate-script', { answers: [], defaultDelayMs: 300 });
  await ketrinPanel.getByRole('button', { name: 'Auto-suggest with Ketrin' }).click();
  const dialog = ketrinPage.getByRole('dialog', { name: 'Ketrin auto-suggest' });
  await dialog.waitFor({ timeout: 60000 });
  const profiling = options.profile ? await ketrinPage.context().newCDPSession(ketrinPage) : null;
  const runKetrin = () =>
    ketrinPage.evaluate(async (total) => {
      const tasks = [];
      const observer = new PerformanceObserver((list) => tasks.push(...list.getEntries().map((entry) => entry.duration)));
      observer.observe({ type: 'longtask' });
      const lines = () => document.querySelectorAll('[data-testid="ketrin-log-line"]').length;
      let mostLines = 0;
      const run = [...document.querySelectorAll('button')].find((button) => button.textContent === 'Run all extracted transactions');
      const started = performance.now();
      run.click();
      const ended = () => new RegExp(`END {4}${total} done`).test(document.querySelector('[data-testid="ketrin-log"]')?.textContent ?? '');
      while (!ended()) {
        mostLines = Math.max(mostLines, lines());
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
      const wall = performance.now() - started;
      observer.disconnect();
      return { wall, longest: Math.max(0, ...tasks), longTasks: tasks.length, mostLines: Math.max(mostLines, lines()) };
    }, ketrinRows);
  const { result: ketrin, cpu: ketrinCpu } = await withCpu(context, async () => {
    if (options.trace) return tracedKetrin(ketrinPage, runKetrin);
    if (!profiling) return runKetrin();
    let answer;
    await printProfile(profiling, async () => {
      answer = await runKetrin();
    });
    return answer;
  });
  await ui.platform.control('evaluate-script', { answers: [], defaultDelayMs: 0 });
  reportWithLoad(`Ketrin, ${ketrinRows.toLocaleString('en-US')} rows × 300 ledgers, each answer 300 ms late`, [
    ['Ketrin run', ketrin.wall],
    ['  CPU of the page', ketrinCpu.page],
    ['  CPU of the program', ketrinCpu.program],
    ['longest task (target 100 ms)', ketrin.longest],
    ['  long tasks (over 50 ms)', ketrin.longTasks, String],
    ['log lines in the DOM (most seen)', ketrin.mostLines, String],
  ], `Ketrin over ${ketrinRows.toLocaleString('en-US')} rows`);
  verdict(`Ketrin over ${ketrinRows.toLocaleString('en-US')} rows: log lines in the DOM at their most under 500`, [ketrin.mostLines], 499, String);
  await dialog.getByRole('button', { name: 'Close' }).click();
}

// ---- Main ----------------------------------------------------------------------------

// The sections in their order; `--only NAME[,NAME...]` runs those named, in this order. The
// vouchers section starts programs of its own (its company and documents); the others share
// one page.
const sections = [
  { name: 'messages', run: benchMessages },
  {
    name: 'sidebar',
    run: async (ui, context, db) => {
      const clear = async () => {
        await ui.invoke('plugin:sql|execute', { db, query: 'DELETE FROM messages' });
        await ui.invoke('plugin:sql|execute', { db, query: 'DELETE FROM chats' });
      };
      await clear();
      await benchSidebar(ui, context, db);
      // The sections after this one measure their own pages, not these 5,000 chats in the
      // sidebar, whose drawing at each page load is this section's figure.
      await clear();
    },
  },
  { name: 'statement', run: benchStatement },
  { name: 'tasks', run: (ui, context) => benchTasks(ui, { page: context.home, runs: Math.min(runs, 5), reportWithLoad }) },
  { name: 'documents', run: (ui, context) => benchDocuments(ui, { page: context.home, runs: Math.min(runs, 5), reportWithLoad }) },
  { name: 'preview', run: (ui, context) => benchPreview(ui, { page: context.home, browserSession: context.browserSession, programPid: context.programPid, reportWithLoad }) },
  { name: 'vouchers', ownPrograms: true },
];
const only = options.only ? options.only.split(',') : [];
const chosen = sections.filter((section) => only.length === 0 || only.includes(section.name));
if (only.some((name) => !sections.some((section) => section.name === name))) {
  console.error(`--only takes ${sections.map((section) => section.name).join(', ')}`);
  process.exit(2);
}

const onPage = chosen.filter((section) => !section.ownPrograms);
if (onPage.length > 0) {
  const tallyFixture = onPage.some((section) => section.name === 'statement') ? statementFixture(programs.zorvane) : undefined;
  const ui = await startUi({ ...programs, signedIn: true, tallyFixture, settings: { tallyCompany: 'ACME Traders' } });
  try {
    const page = await ui.open('/tasks');
    await page.getByRole('heading', { name: 'Tasks' }).waitFor({ timeout: 60000 });
    const browserSession = await page.context().browser().newBrowserCDPSession();
    const context = { page, home: page, browserSession, programPid: ui.server.child.pid };
    const db = (await ui.invoke('plugin:sql|load', { db: 'sqlite:chats.db' })).value;
    for (const section of onPage) await section.run(ui, context, db);
    ui.checkClean('the benchmark pages');
  } finally {
    await ui.stop();
  }
}
if (chosen.some((section) => section.name === 'vouchers')) await benchVouchers(programs, Math.min(runs, 5));
