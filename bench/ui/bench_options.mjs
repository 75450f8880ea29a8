// The command line of the interface's benchmarks in Chromium: "--name value" pairs over
// the benchmark's defaults, and the programs they run (the Release programs of build/bench
// unless --zorvane, --fake-tally and --fake-platform name others), and the processor time of a
// process tree.
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');

// The options with the defaults given; an unknown or incomplete one ends the run.
export function benchOptions(defaults) {
  const options = { zorvane: '', 'fake-tally': '', 'fake-platform': '', ...defaults };
  for (let index = 2; index < process.argv.length; index += 2) {
    const name = process.argv[index].replace(/^--/, '');
    if (!(name in options) || process.argv[index + 1] === undefined) {
      console.error(`unknown or incomplete option ${process.argv[index]}`);
      process.exit(2);
    }
    options[name] = process.argv[index + 1];
  }
  return options;
}

// The program, the TallyPrime double and the platform double; a missing one ends the run.
export function benchPrograms(options) {
  const built = (name) => options[name] || join(root, 'build/bench', name === 'zorvane' ? 'zorvane' : `tests/fakes/${name.replace('-', '_')}`);
  const programs = { zorvane: built('zorvane'), fakeTally: built('fake-tally'), fakePlatform: built('fake-platform') };
  for (const path of Object.values(programs)) {
    if (!existsSync(path)) {
      console.error(`${path} is missing: build the Release tree first (scripts/bench builds it)`);
      process.exit(2);
    }
  }
  return programs;
}

// Processor time (user and system, ms) of a process and every process under it, from /proc.
export function cpuOfTree(rootPid) {
  const parents = new Map();
  const cpu = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const fields = readFileSync(`/proc/${name}/stat`, 'utf8').split(') ')[1].split(' ');
      parents.set(Number(name), Number(fields[1]));
      cpu.set(Number(name), ((Number(fields[11]) + Number(fields[12])) * 1000) / 100);
    } catch {
      // Gone meanwhile.
    }
  }
  const tree = [rootPid];
  for (let index = 0; index < tree.length; index += 1) for (const [pid, parent] of parents) if (parent === tree[index]) tree.push(pid);
  return tree.reduce((sum, pid) => sum + (cpu.get(pid) ?? 0), 0);
}
