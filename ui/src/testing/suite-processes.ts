// The programs a suite starts (the doubles, `zorvane serve`) end with the suite's process,
// however it ends: its own stop when the suite reaches it, otherwise here. A hook that timed
// out leaves its start running in the background and the afterAll that would stop it sees
// nothing yet; a worker ended by the runner or a signal, or left behind by a runner that
// was killed, reaches no afterAll at all.
import { type ChildProcess, spawn, type SpawnOptions } from 'node:child_process';

const running = new Set<ChildProcess>();

function killAll(): void {
  for (const child of running) {
    try {
      child.kill('SIGKILL');
    } catch {
      // Already gone.
    }
  }
  running.clear();
}

let watching = false;
function watchExit(): void {
  if (watching) return;
  watching = true;
  process.on('exit', killAll);
  // A worker whose runner went away (killed, or ended by a timeout) keeps running with no one
  // to report to: its programs and the worker end there.
  process.once('disconnect', () => {
    if (running.size === 0) return;
    killAll();
    // The runner turns process.exit into an error in its workers; a signal ends it.
    process.kill(process.pid, 'SIGTERM');
  });
  for (const signal of ['SIGTERM', 'SIGINT', 'SIGHUP'] as const) {
    process.once(signal, () => {
      killAll();
      // Then ends as the signal would have ended it.
      process.kill(process.pid, signal);
    });
  }
}

// `spawn`, with the child killed when this process ends before the child did.
export function spawnForSuite(path: string, args: string[], options: SpawnOptions): ChildProcess {
  watchExit();
  const child = spawn(path, args, options);
  running.add(child);
  child.on('exit', () => running.delete(child));
  return child;
}
