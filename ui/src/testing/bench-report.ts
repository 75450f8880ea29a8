// How the interface's Vitest benchmarks hand their figures to `scripts/bench`, in the lines it
// gathers into its table (the same lines bench/ui/report.mjs prints for the benchmarks in
// Chromium):
//   target {what}: {min} / {median} / {max} (min / median / max over N runs): met|short
//   reported {what}: {figure}
// A target's verdict is on the median of the samples; a figure without a target is reported.
// The lines go straight to the standard output: Vitest drops what console.log prints in some
// files' afterAll hooks.

const print = (line: string) => process.stdout.write(`${line}\n`);

export const ms = (value: number) => `${value.toFixed(value < 1 ? 3 : value < 10 ? 2 : 1)} ms`;
export const kib = (bytes: number) => `${(bytes / 1024).toFixed(1)} KiB`;

export function median(values: readonly number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 === 1 ? sorted[middle]! : (sorted[middle - 1]! + sorted[middle]!) / 2;
}

// `work`'s time, added to `samples`; a promise's (or React's act's thenable's) once it settles.
export function timed<T>(samples: number[], work: () => T): T {
  const started = performance.now();
  const result = work();
  if (typeof (result as { then?: unknown } | null)?.then === 'function') return Promise.resolve(result).finally(() => samples.push(performance.now() - started)) as T;
  samples.push(performance.now() - started);
  return result;
}

// Met when the median of `samples` is at most `limit`; no samples (a case that did not run)
// is not measured.
export function verdict(what: string, samples: readonly number[], limit: number, format: (value: number) => string = ms): void {
  if (samples.length === 0) {
    print(`target ${what}: no samples: not measured`);
    return;
  }
  const middle = median(samples);
  print(`target ${what}: ${format(Math.min(...samples))} / ${format(middle)} / ${format(Math.max(...samples))} (min / median / max over ${samples.length} runs): ${middle <= limit ? 'met' : 'short'}`);
}

export function reported(what: string, figure: string): void {
  print(`reported ${what}: ${figure}`);
}

// A figure without a target measured several times: its min / median / max.
export function reportedSamples(what: string, samples: readonly number[], format: (value: number) => string = ms): void {
  reported(what, samples.length === 0 ? 'not measured' : `${format(Math.min(...samples))} / ${format(median(samples))} / ${format(Math.max(...samples))} (min / median / max over ${samples.length} runs)`);
}
