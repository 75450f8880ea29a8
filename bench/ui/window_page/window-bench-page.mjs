// The page of the window benchmark: runs in the desktop window's web view in place of the
// interface, with the interface's own chat store and bridge client (bundled from ui/src as
// the page build bundles them). It seeds the big chats through the window's bridge, reads
// them with getMessages and, apart, step by step along the same road, and writes what it
// measured to the application log (source "bench"), where bench/ui/window_bench.mjs reads
// it. Around each series of reads it writes a marker and waits, so the driver can take the
// processes' memory and CPU at the edges.
import { checkToolCalls, ChatStore } from '../../../ui/src/assistant/chat-store';
import { invokeCommand } from '../../../ui/src/frame/bridge';
import { messagesQuery, seedBigChat } from '../big-chat.mjs';

const runs = 11;
const pause = (millis) => new Promise((resolve) => setTimeout(resolve, millis));
const show = (text) => {
  document.getElementById('status').textContent = text;
};
const log = (message, data) => invokeCommand('app_log', { level: 'info', source: 'bench', message, data: data ?? null });
// Written, then a pause in which the driver sees the line before the next step starts.
const mark = async (message, data) => {
  await log(message, data);
  await pause(400);
};

async function readSeries(store, db, chatId, toolCallsBytes) {
  const first = await store.getMessages(chatId);
  const withToolCalls = first.filter((message) => message.toolCalls).length;
  if (first.length !== 500 || withToolCalls !== 50) throw new Error(`read ${first.length} messages, ${withToolCalls} with tool calls`);

  // The whole road as the interface takes it.
  await mark('reads begin', { chatId });
  const walls = [];
  for (let run = 0; run < runs; run += 1) {
    const started = performance.now();
    const messages = await store.getMessages(chatId);
    walls.push(performance.now() - started);
    if (messages.length !== 500) throw new Error(`read ${messages.length} messages`);
    await pause(100);
  }
  await mark('reads end', { chatId });

  // The same road in its steps: the bridge's answer (the program's select and the reply's
  // way into the page), the reply's parse, the tool calls' parse and their shape checks.
  const handler = window.webkit.messageHandlers.zorvane;
  const request = JSON.stringify({ cmd: 'plugin:sql|select', args: { db, query: messagesQuery, values: [chatId] } });
  const steps = [];
  let replyChars = 0;
  for (let run = 0; run < runs; run += 1) {
    const started = performance.now();
    const text = await handler.postMessage(request);
    const answered = performance.now();
    const rows = JSON.parse(text).value;
    const parsed = performance.now();
    const toolCalls = rows.map((row) => (row.tool_calls_json === null ? undefined : JSON.parse(row.tool_calls_json)));
    const toolCallsParsed = performance.now();
    const checked = toolCalls.filter((value) => checkToolCalls(value) !== undefined).length;
    const ended = performance.now();
    if (checked !== 50) throw new Error(`${checked} rows passed the checks`);
    replyChars = text.length;
    steps.push({ bridge: answered - started, replyParse: parsed - answered, toolCallsParse: toolCallsParsed - parsed, shapeChecks: ended - toolCallsParsed });
    await pause(100);
  }
  return { chatId, toolCallsBytes, replyChars, walls, steps };
}

async function main() {
  show('seeding…');
  const db = await invokeCommand('plugin:sql|load', { db: 'sqlite:chats.db' });
  const execute = (query, values) => invokeCommand('plugin:sql|execute', { db, query, values });
  // A small command's round trip: what the bridge costs by itself.
  const small = [];
  for (let run = 0; run < 50; run += 1) {
    const started = performance.now();
    await invokeCommand('plugin:sql|select', { db, query: 'SELECT 1 AS n', values: [] });
    small.push(performance.now() - started);
  }
  const store = new ChatStore();
  const series = [];
  for (const filler of [false, true]) {
    const { chatId, toolCallsBytes } = await seedBigChat(execute, { filler });
    show(`reading ${chatId}…`);
    series.push(await readSeries(store, db, chatId, toolCallsBytes));
  }
  await log('results', { runs, small, series, userAgent: navigator.userAgent });
  show('done');
}

main().catch((failure) => {
  const text = failure instanceof Error ? `${failure.message}\n${failure.stack}` : String(failure);
  show(`failed: ${text}`);
  void log('failed', { text });
});
