// How the interface's benchmarks print their figures: a title, then one line per figure,
// a list of samples as its median, minimum and maximum.

export const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 === 1 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
export const ms = (value) => `${value.toFixed(1)} ms`;
export const mib = (bytes) => `${(bytes / 1024 / 1024).toFixed(1)} MiB`;

// `rows` are [what, a sample or a list of samples, format (ms unless given)]. With `verdicts`
// (the name the verdicts go under), every row in milliseconds whose label names its target
// ("(target 300 ms)", "(target < 1 s)", "(target median 100 ms)") also gets its verdict line,
// after the figures.
export function report(title, rows, { verdicts = '' } = {}) {
  console.log(`\n${title}`);
  const width = Math.max(...rows.map(([what]) => what.length));
  const judged = [];
  for (const [what, values, format = ms] of rows) {
    const list = Array.isArray(values) ? values : [values];
    const text = list.length === 1 ? format(list[0]) : `median ${format(median(list))}, min ${format(Math.min(...list))}, max ${format(Math.max(...list))}`;
    console.log(`  ${what.padEnd(width)}  ${text}`);
    const target = verdicts && format === ms ? /^\s*(.*?)\s*\(target (?:median |< ?)?([\d.,]+) (ms|s)\)\s*$/.exec(what) : null;
    if (target) judged.push([target[1], list, Number(target[2].replace(/,/g, '')) * (target[3] === 's' ? 1000 : 1), `${target[2]} ${target[3]}`]);
  }
  for (const [what, list, limit, shown] of judged) verdict(`${verdicts}: ${what} under ${shown}`, list, limit);
}

// A figure without a target: "reported {what}: {figure}", gathered by scripts/bench beside the
// verdicts.
export function reported(what, figure) {
  console.log(`reported ${what}: ${figure}`);
}

// The verdict line of a target on the median of `samples`: "target {what}: {min} / {median} /
// {max} (min / median / max over N runs): met|short", met when the median is at most `limit`.
export function verdict(what, samples, limit, format = ms) {
  const list = Array.isArray(samples) ? samples : [samples];
  const middle = median(list);
  console.log(`target ${what}: ${format(Math.min(...list))} / ${format(middle)} / ${format(Math.max(...list))} (min / median / max over ${list.length} runs): ${middle <= limit ? 'met' : 'short'}`);
}
