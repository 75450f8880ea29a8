// The end of `scripts/bench`: every verdict and reported figure of the run in one table, with
// the load average read at the start and at the end.
//   node bench/verdict_table.mjs LINES "LOAD AT START" "LOAD AT END"
// LINES holds "part<TAB>line" for each line a part printed that starts with "target " or
// "reported ":
//   target {what}: {measured}: met|short|not measured   (a verdict on the run's figures)
//   reported {what}: {figure}                           (a figure without a target)
// {what} names the figure and ends with its target ("… under 15 ms", "… within 1.5x of …",
// "… (target 400 ms)"); {measured} holds no ": ". Prints a Markdown table, then the count of
// targets met and short (a target not measured counts as short).
import { readFileSync } from 'node:fs';

const [file, loadAtStart, loadAtEnd] = process.argv.slice(2);

// The target is the figure's last phrase that states a bound.
const bound = /^(.*\S)\s+((?:under|within|at most|at least|below|no more than|faster than)\s.*)$/;
const targetInParentheses = /^(.*?)\s*\(target ([^)]*)\)\s*(.*)$/;

export function splitWhat(what) {
  const named = targetInParentheses.exec(what);
  if (named) return { figure: `${named[1]}${named[3] ? ` ${named[3]}` : ''}`, target: named[2] };
  const stated = bound.exec(what);
  if (stated) return { figure: stated[1].replace(/,$/, ''), target: stated[2] };
  return { figure: what, target: '' };
}

export function parseLine(line) {
  const kind = line.startsWith('target ') ? 'target' : 'reported';
  const rest = line.slice(kind.length + 1);
  const last = rest.lastIndexOf(': ');
  if (last < 0) return { kind, figure: rest, target: '', measured: '', verdict: kind === 'target' ? 'not measured' : 'reported' };
  if (kind === 'reported') return { kind, figure: rest.slice(0, last), target: '—', measured: rest.slice(last + 2), verdict: 'reported' };
  const verdict = rest.slice(last + 2);
  const before = rest.slice(0, last);
  const middle = before.lastIndexOf(': ');
  const what = middle < 0 ? before : before.slice(0, middle);
  const measured = middle < 0 ? '' : before.slice(middle + 2);
  return { kind, ...splitWhat(what), measured, verdict };
}

const cell = (text) => text.replace(/\|/g, '\\|');

if (file) {
  const rows = readFileSync(file, 'utf8')
    .split('\n')
    .filter((line) => line.includes('\t'))
    .map((line) => {
      const [part, ...text] = line.split('\t');
      return { part, ...parseLine(text.join('\t').trim()) };
    });
  console.log(`\nverdicts (load average at the start: ${loadAtStart}; at the end: ${loadAtEnd}):\n`);
  console.log('| part | figure | target | measured | verdict |');
  console.log('|---|---|---|---|---|');
  for (const row of rows) console.log(`| ${cell(row.part)} | ${cell(row.figure)} | ${cell(row.target)} | ${cell(row.measured)} | ${row.verdict === 'short' || row.verdict === 'not measured' ? `**${row.verdict}**` : row.verdict} |`);
  const targets = rows.filter((row) => row.kind === 'target');
  const met = targets.filter((row) => row.verdict === 'met').length;
  console.log(`\n${met} met, ${targets.length - met} short`);
}
