// getMessages in the desktop window, the road people's chats take: the window program
// (GTK and WebKitGTK under Xvfb, the script-message bridge, the SQL plug-in) with the
// benchmark page of window_page/ in place of the interface; the page runs the interface's
// own chat store on the big chat of big-chat.mjs (500 messages, 50 with about 500 KB of
// tool_calls_json; voucher rows, then one plain text) and reports what it measured.
//
// Printed, with the load average: the page's wall time of getMessages; its split (the
// bridge's answer, the reply's parse, the tool calls' parse, the shape checks); a small
// command's round trip; the CPU of the program and of the web view's process during the
// reads; their peak resident memory during the reads over what they held before; and, on
// the database the page seeded, the program's share alone (chat_select_timing: the select
// into the reply text, the page answer, the JavaScript string) with the query plan. The
// bridge's answer less the program's share is the web view carrying the reply into the
// page (its serialisation, the message between the processes, the page's copy).
//
// Then, in the same Xvfb, the document sheet's preview of a 25 MiB PDF in the window with the
// interface as built (window_preview_bench.mjs): click to the first page drawn, target 400 ms.
//
// Run by `scripts/bench ui-window` after the Release build (build/bench):
//   node bench/ui/window_bench.mjs [--window P] [--timing P] [--keep yes] [--perf FILE] [--parts chat,preview]
// `--perf FILE` records perf profiles of the program and the page's process during the reads
// of the first chat into FILE (perf report -i FILE).
// `--keep yes` keeps the data folder (with the seeded chats.db) and prints where it is.
import { spawnSync } from 'node:child_process';
import { existsSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { freshDataHome, start, waitUntil } from '../../tests/e2e/e2e_support.mjs';
import { median, mib, report } from './report.mjs';
import { benchWindowPreview } from './window_preview_bench.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const options = {
  window: join(root, 'build/bench/bench/ui/window-bench/zorvane-window'),
  timing: join(root, 'build/bench/bench/ui/chat_select_timing'),
  preview: join(root, 'build/bench/zorvane-window-preview'),
  zorvane: join(root, 'build/bench/zorvane'),
  'fake-tally': join(root, 'build/bench/tests/fakes/fake_tally'),
  'fake-platform': join(root, 'build/bench/tests/fakes/fake_platform'),
  keep: '',
  perf: '',
  parts: 'chat,preview',
};
for (let index = 2; index < process.argv.length; index += 2) {
  const name = process.argv[index].replace(/^--/, '');
  if (!(name in options) || process.argv[index + 1] === undefined) {
    console.error(`unknown or incomplete option ${process.argv[index]}`);
    process.exit(2);
  }
  options[name] = name === 'keep' || name === 'parts' ? process.argv[index + 1] : resolve(process.argv[index + 1]);
}
for (const path of [options.window, options.timing]) {
  if (!existsSync(path)) {
    console.error(`${path} is missing: build the Release tree first (scripts/bench builds it)`);
    process.exit(2);
  }
}
if (spawnSync('sh', ['-c', 'command -v Xvfb']).status !== 0) {
  console.error('Xvfb is not installed');
  process.exit(2);
}

// ---- Processes -------------------------------------------------------------------------

const procStat = (pid) => readFileSync(`/proc/${pid}/stat`, 'utf8');
// The program and every process under it (the web view's processes, their sandbox), by pid.
function processTree(rootPid) {
  const parents = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const fields = procStat(name).split(') ')[1].split(' ');
      parents.set(Number(name), Number(fields[1]));
    } catch {
      // Gone meanwhile.
    }
  }
  const tree = [rootPid];
  for (let index = 0; index < tree.length; index += 1) {
    for (const [pid, parent] of parents) if (parent === tree[index]) tree.push(pid);
  }
  return tree;
}

// Which of the program's processes a pid is: the program itself, the web view's page
// process, or the rest (network process, sandbox helpers).
function kind(pid, programPid) {
  if (pid === programPid) return 'program';
  const name = readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  return name.startsWith('WebKitWebProces') ? 'page' : 'other';
}

function sample(programPid) {
  const byKind = { program: { cpu: 0, rss: 0, peak: 0 }, page: { cpu: 0, rss: 0, peak: 0 }, other: { cpu: 0, rss: 0, peak: 0 } };
  for (const pid of processTree(programPid)) {
    try {
      const fields = procStat(pid).split(') ')[1].split(' ');
      const status = readFileSync(`/proc/${pid}/status`, 'utf8');
      const kilobytes = (key) => Number(status.match(new RegExp(`^${key}:\\s+(\\d+) kB`, 'm'))?.[1] ?? 0) * 1024;
      const entry = byKind[kind(pid, programPid)];
      entry.cpu += ((Number(fields[11]) + Number(fields[12])) * 1000) / 100;
      entry.rss += kilobytes('VmRSS');
      entry.peak += kilobytes('VmHWM');
    } catch {
      // Gone meanwhile.
    }
  }
  return byKind;
}

// Starts each process's peak resident size afresh from what it holds now.
function resetPeaks(programPid) {
  for (const pid of processTree(programPid)) {
    try {
      writeFileSync(`/proc/${pid}/clear_refs`, '5');
    } catch {
      // Not ours to reset, or gone.
    }
  }
}

// ---- Report ----------------------------------------------------------------------------

const loads = () => loadavg().map((value) => value.toFixed(1)).join(' ');

// ---- Main ------------------------------------------------------------------------------

const home = freshDataHome();
const xvfb = start('Xvfb', ['-displayfd', '1', '-screen', '0', '1400x1000x24', '-nolisten', 'tcp'], {});
let program;
try {
  const [, display] = await waitUntil(() => xvfb.output.stdout.match(/^(\d+)\n/), 10000, 'Xvfb');
  const loadAtStart = loads();
  if (options.parts.split(',').includes('chat')) {
    program = start(options.window, [], { DISPLAY: `:${display}`, XDG_DATA_HOME: home.folder }, home.folder);
    const programPid = program.child.pid;
    const log = join(home.dataFolder, 'logs', 'sablewick.log');
    const benchLines = () => (existsSync(log) ? readFileSync(log, 'utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line)).filter((line) => line.source === 'bench') : []);

    // The processes at the edges of each series of reads, as the page marks them.
    const edges = new Map();
    let seen = 0;
    let results = null;
    let profiler = null;
    await waitUntil(() => {
      const lines = benchLines();
      for (; seen < lines.length; seen += 1) {
        const { message, data } = lines[seen];
        if (message === 'failed') throw new Error(`the page failed: ${data.text}`);
        if (message === 'reads begin') {
          if (options.perf && !profiler) {
            const pids = processTree(programPid).filter((pid) => kind(pid, programPid) !== 'other');
            profiler = start('perf', ['record', '-F', '999', '-g', '-o', options.perf, '-p', pids.join(',')], {});
          }
          resetPeaks(programPid);
          edges.set(data.chatId, { before: sample(programPid), load: loads() });
        } else if (message === 'reads end') {
          edges.get(data.chatId).after = sample(programPid);
          if (profiler) profiler.child.kill('SIGINT');
        } else if (message === 'results') {
          results = data;
        }
      }
      if (program.child.exitCode !== null) throw new Error(`the window ended early: ${program.output.stderr}`);
      return results;
    }, 600000, `the page's results (${program.output.stderr})`);
    await program.stop();
    program = null;

    console.log(`getMessages in the desktop window (${results.userAgent}); load average at the start ${loadAtStart}`);
    report(`a small command's round trip (SELECT 1), ${results.small.length} runs`, [['wall in the page', results.small]]);
    for (const series of results.series) {
      const { before, after, load } = edges.get(series.chatId);
      const pick = (key) => series.steps.map((step) => step[key]);
      const reads = results.runs;
      // The program's share on the same database, apart: what is left of the bridge's answer
      // is the web view carrying the reply from the program into the page.
      const timing = spawnSync(options.timing, [join(home.dataFolder, 'chats.db'), series.chatId, String(reads)], { encoding: 'utf8' });
      const share = (what) => Number(timing.stdout.match(new RegExp(`${what}: median ([\\d.]+) ms`))?.[1] ?? NaN);
      const programShare = share('the select into the reply text') + share('the page answer around it') + share('the reply made a JavaScript string');
      report(`getMessages of ${series.chatId}: 500 messages, 50 with tool calls (${mib(series.toolCallsBytes)} of tool_calls_json, reply ${mib(series.replyChars)}), ${reads} runs; load average ${load}`, [
        ['wall in the page (the interface\'s ChatStore)', series.walls],
        ['  the bridge\'s answer (select, reply into the page)', pick('bridge')],
        ['    of which the program\'s share (below)', programShare],
        ['    of which the web view carrying the reply', median(pick('bridge')) - programShare],
        ['  the reply\'s parse (JSON.parse)', pick('replyParse')],
        ['  the tool calls\' parse (50 × JSON.parse)', pick('toolCallsParse')],
        ['  the shape checks', pick('shapeChecks')],
        ['CPU of the program per read', (after.program.cpu - before.program.cpu) / reads],
        ['CPU of the page\'s process per read', (after.page.cpu - before.page.cpu) / reads],
        ['CPU of the other web view processes per read', (after.other.cpu - before.other.cpu) / reads],
        ['program: resident before the reads', before.program.rss, mib],
        ['program: peak during the reads, over that', after.program.peak - before.program.rss, mib],
        ['page\'s process: resident before the reads', before.page.rss, mib],
        ['page\'s process: peak during the reads, over that', after.page.peak - before.page.rss, mib],
      ]);
      console.log(`  the program's share alone (chat_select_timing, same database):\n${timing.stdout.trimEnd()}${timing.status === 0 ? '' : `\n  failed: ${timing.stderr}`}`);
    }
  }
  if (options.parts.split(',').includes('preview')) {
    await benchWindowPreview({ display: `:${display}`, preview: options.preview, zorvane: options.zorvane, fakeTally: options['fake-tally'], fakePlatform: options['fake-platform'], fixture: join(root, 'tests/fakes/fixtures/small_company.json') });
  }
} finally {
  if (program) await program.stop();
  await xvfb.stop();
  if (options.keep) console.log(`\nthe data folder is kept: ${home.dataFolder}`);
  else home.remove();
}
