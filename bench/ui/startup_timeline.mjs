// One start of the chat page over the Release `zorvane serve`, as a timeline from the
// navigation's start: when the event stream is asked for, answered and seen open by the page;
// when each bridge command is sent and answered; when each script is fetched and run; when the
// composer takes text. Read from one Chromium trace (its network and script events, and marks
// the page's fetch and EventSource note through an init script), so every time is on one clock.
//
//   node bench/ui/startup_timeline.mjs [--loads N] [--save trace.json] [--zorvane P] [--fake-tally P] [--fake-platform P]
// Prints the timeline of the last of N loads (the earlier ones warm the machine's caches).
import { writeFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { startUi } from '../../tests/e2e/ui_support.mjs';
import { benchOptions, benchPrograms } from './bench_options.mjs';
import { traceCategories } from './trace_breakdown.mjs';

const options = benchOptions({ loads: 3, save: '' });
const programs = benchPrograms(options);

// Marks the page's own bridge traffic on the trace's clock: the stream's construction and
// open, each command's fetch and answer.
function markBridge() {
  const Source = window.EventSource;
  window.EventSource = class extends Source {
    constructor(...args) {
      super(...args);
      performance.mark('stream: created');
      this.addEventListener('open', () => performance.mark('stream: open event runs'), { once: true });
    }
  };
  const send = window.fetch.bind(window);
  window.fetch = async (input, init) => {
    const url = String(input instanceof Request ? input.url : input);
    if (!url.includes('/__zorvane/invoke')) return send(input, init);
    let command = '?';
    try {
      command = JSON.parse(init?.body ?? '{}').cmd;
    } catch {}
    performance.mark(`command sent: ${command}`);
    const response = await send(input, init);
    const text = await response.clone().text();
    performance.mark(`command answered: ${command}`);
    return new Response(text, { status: response.status, headers: response.headers });
  };
}

// Checked by the page itself at every frame, so the benchmark does not reach into the page
// while it starts; it calls out once the composer takes text.
function markComposer() {
  const check = () => {
    if (document.querySelector('textarea[name="message"]')?.disabled !== false) return requestAnimationFrame(check);
    performance.mark('composer enabled');
    window.__composerEnabled();
  };
  requestAnimationFrame(check);
}

async function traceOneLoad(ui, browser) {
  const context = await browser.newContext({ viewport: { width: 1100, height: 720 } });
  await context.addInitScript(markBridge);
  const enabled = new Promise((resolveEnabled) => context.exposeBinding('__composerEnabled', () => resolveEnabled()));
  await context.addInitScript(markComposer);
  const page = await context.newPage();
  await browser.startTracing(page, { categories: [...traceCategories, 'devtools.timeline.async', 'netlog', 'loading', 'v8'] });
  await page.goto(`${ui.origin}/chat?token=${ui.token}`);
  await enabled;
  const trace = JSON.parse((await browser.stopTracing()).toString('utf8'));
  await context.close();
  return trace.traceEvents ?? trace;
}

const short = (url) => url.replace(/^https?:\/\/[^/]+/, '').replace(/\?token=[0-9a-f]+/, '?token=…');

// [time, text] rows from the trace, times in ms from the navigation's start.
function timeline(events) {
  const navigation = events.find((event) => event.name === 'navigationStart' && (event.args?.data?.isLoadingMainFrame ?? true));
  const zero = navigation.ts;
  const rows = [];
  const at = (event, text) => rows.push([(event.ts - zero) / 1000, text, event.dur ? event.dur / 1000 : undefined]);
  const urls = new Map();
  for (const event of events) {
    const data = event.args?.data ?? {};
    if (event.name === 'ResourceSendRequest') {
      urls.set(data.requestId, short(data.url));
      at(event, `request sent      ${data.requestMethod ?? 'GET'} ${short(data.url)}`);
    } else if (event.name === 'ResourceReceiveResponse' && urls.has(data.requestId)) {
      at(event, `response headers  ${urls.get(data.requestId)}`);
    } else if (event.name === 'ResourceFinish' && urls.has(data.requestId)) {
      at(event, `response complete ${urls.get(data.requestId)}`);
    } else if ((event.name === 'v8.compileModule' || event.name === 'v8.evaluateModule' || event.name === 'EvaluateScript' || event.name === 'v8.compile') && event.ph === 'X') {
      const url = data.url ?? event.args?.fileName ?? data.fileName ?? '';
      if (url && !url.startsWith('chrome')) at(event, `${event.name.padEnd(17)} ${short(url)}`);
    } else if ((event.cat ?? '').includes('blink.user_timing') && / /.test(event.name) && event.ph !== 'e') {
      at(event, event.name);
    } else if (event.name === 'firstContentfulPaint') {
      at(event, 'first contentful paint');
    }
  }
  return rows.sort((a, b) => a[0] - b[0]);
}

const ui = await startUi({ ...programs, signedIn: true, settings: { tallyCompany: 'ACME Traders' } });
try {
  const browser = ui.page.context().browser();
  let events = [];
  for (let load = 0; load < Number(options.loads); load += 1) events = await traceOneLoad(ui, browser);
  if (options.save) writeFileSync(options.save, JSON.stringify(events));
  console.log(`Start of /chat over serve (load average ${loadavg().map((value) => value.toFixed(1)).join(' ')}); ms from the navigation's start`);
  for (const [time, text, duration] of timeline(events)) console.log(`${time.toFixed(1).padStart(8)}  ${text}${duration === undefined ? '' : ` (${duration.toFixed(1)} ms)`}`);
} finally {
  await ui.stop();
}
