// How long `zorvane serve` takes to stop on SIGTERM while three PDF jobs run: runs the
// end-to-end test that checks the stop (tests/e2e/serve_stop_pdf.test.mjs) several times on
// the Release program and reads the time each run prints. Target: 2 s, every run.
//
//   node bench/startup/serve_stop_bench.mjs [--runs N] [--zorvane PATH]
import { spawnSync } from 'node:child_process';
import { loadavg } from 'node:os';
import { join } from 'node:path';
import { benchOptions, benchPrograms, root } from '../ui/bench_options.mjs';

const options = benchOptions({ runs: '5' });
const { zorvane } = benchPrograms(options);
const target = 2000;
const times = [];
for (let run = 0; run < Number(options.runs); run++) {
  const result = spawnSync(process.execPath, [join(root, 'tests/e2e/serve_stop_pdf.test.mjs'), zorvane], { encoding: 'utf8' });
  const took = /serve stopped in (\d+) ms/.exec(result.stdout);
  if (result.status !== 0 || !took) {
    console.error(`run ${run + 1} failed (exit ${result.status}):\n${result.stdout}${result.stderr}`);
    process.exit(1);
  }
  times.push(Number(took[1]));
}
const worst = Math.max(...times);
console.log(`serve stop during three PDF jobs: ${times.join(', ')} ms (load ${loadavg()[0].toFixed(1)})`);
console.log(`target serve stops within ${target} ms of SIGTERM during PDF jobs: ${worst} ms worst of ${times.length}: ${worst <= target ? 'met' : 'short'}`);
