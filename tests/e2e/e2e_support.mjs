// Shared helpers of the end-to-end scripts: starting the program, waiting for its output,
// running `zorvane call`, and skipping cleanly when the machine lacks a display server or
// a browser.
import { spawn, spawnSync } from 'node:child_process';
import { request as httpRequest } from 'node:http';
import { createServer } from 'node:net';
import { mkdtempSync, rmSync, existsSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

// CTest treats this exit code as "skipped" (SKIP_RETURN_CODE).
export const SKIP = 77;

export function skip(reason) {
  console.log(`SKIP: ${reason}`);
  process.exit(SKIP);
}

export function fail(message) {
  console.error(`FAIL: ${message}`);
  process.exitCode = 1;
  throw new Error(message);
}

export function check(condition, message) {
  if (!condition) fail(message);
  console.log(`ok - ${message}`);
}

export function equal(actual, expected, message) {
  const a = JSON.stringify(actual);
  const e = JSON.stringify(expected);
  if (a !== e) fail(`${message}: expected ${e}, got ${a}`);
  console.log(`ok - ${message}`);
}

export function freshDataHome() {
  const folder = mkdtempSync(join(tmpdir(), 'zorvane-e2e-'));
  return { folder, dataFolder: join(folder, 'app.zorvane.desktop.tallybooks'), remove: () => rmSync(folder, { recursive: true, force: true }) };
}

export const sleep = (millis) => new Promise((resolve) => setTimeout(resolve, millis));

export async function waitUntil(predicate, millis, what) {
  const started = Date.now();
  while (Date.now() - started < millis) {
    const value = await predicate();
    if (value) return value;
    await sleep(50);
  }
  fail(`timed out waiting for ${what}`);
}

// How long `stop` waits for a process to end after its signal before it sends SIGKILL. Only a
// guard against a hang: a sanitizer build of the window (WebKit's teardown, then the leak
// scan at exit) can take tens of seconds to end on a heavily loaded machine, and the test
// asserts the exit it waited for.
export const STOP_HANG_GUARD = 120000;

// Starts a process and keeps its output; `stop` sends it a signal (SIGTERM unless named) by
// its own process id and waits for it to end; SIGKILL only when it has not ended
// STOP_HANG_GUARD later, said so on the standard error.
export function start(command, args, env, cwd) {
  const child = spawn(command, args, { env: { ...process.env, ...env }, cwd, stdio: ['ignore', 'pipe', 'pipe'] });
  const output = { stdout: '', stderr: '' };
  child.stdout.on('data', (chunk) => (output.stdout += chunk));
  child.stderr.on('data', (chunk) => (output.stderr += chunk));
  const exited = new Promise((resolve) => {
    child.on('exit', (code, signal) => resolve({ code, signal }));
    child.on('error', (error) => {
      output.stderr += String(error);
      resolve({ code: null, signal: null, error });
    });
  });
  return {
    child,
    output,
    exited,
    async stop(signal = 'SIGTERM') {
      if (child.exitCode === null && child.signalCode === null) child.kill(signal);
      const timer = setTimeout(() => {
        console.error(`# hang guard: ${command} (process ${child.pid}) had not ended ${STOP_HANG_GUARD / 1000} s after ${signal}; sending SIGKILL`);
        child.kill('SIGKILL');
      }, STOP_HANG_GUARD);
      const result = await exited;
      clearTimeout(timer);
      return result;
    },
  };
}

// The first match of `pattern` in what a process `start`ed writes to its standard output, as
// soon as it is written; fails when the process ends first. No time limit of its own: a loaded
// machine may take long to start a sanitizer build, and the test's own limit bounds the wait.
export function waitForOutput(running, pattern, what) {
  return new Promise((resolve, reject) => {
    const look = () => {
      const matched = running.output.stdout.match(pattern);
      if (!matched) return false;
      running.child.stdout.off('data', onData);
      resolve(matched);
      return true;
    };
    const onData = () => look();
    if (look()) return;
    running.child.stdout.on('data', onData);
    running.exited.then((ended) => {
      if (look()) return;
      reject(new Error(`${what}: the process ended first (${JSON.stringify(ended)}): ${running.output.stderr}`));
    });
  });
}

// Checks `predicate` until it answers, for what only a look can tell (a window's frame, a log
// line): no time limit of its own, and a failure as soon as the process `running` ends first.
// The test's own limit bounds the wait, which a loaded machine may stretch far.
export async function waitWhileRunning(running, predicate, what) {
  let ended = null;
  running.exited.then((value) => (ended = value));
  for (;;) {
    const value = await predicate();
    if (value) return value;
    if (ended) fail(`${what}: the process ended first (${JSON.stringify(ended)}): ${running.output.stderr}`);
    await sleep(50);
  }
}

export function call(zorvane, env, name, args) {
  const result = spawnSync(zorvane, ['call', name, ...(args ? [JSON.stringify(args)] : [])], {
    env: { ...process.env, ...env },
    encoding: 'utf8',
  });
  return { code: result.status, stdout: result.stdout.trim(), stderr: result.stderr.trim() };
}

// The data of every line the test page logged with `message` in "sablewick.log", or null
// while there is none.
export function pageLog(dataFolder, message) {
  const log = join(dataFolder, 'logs', 'sablewick.log');
  if (!existsSync(log)) return null;
  const lines = readFileSync(log, 'utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line));
  const found = lines.filter((line) => line.source === 'e2e' && line.message === message);
  return found.length ? found.map((line) => line.data ?? null) : null;
}

export const pageResults = (dataFolder) => pageLog(dataFolder, 'test page results');

// What the page must show for tally_get_config: exactly what `zorvane call` answers.
export function expectedConfig(zorvane, env) {
  const answer = call(zorvane, env, 'tally_get_config');
  return answer.code === 0 ? answer.stdout : `error: ${answer.stderr}`;
}

export function sqlite(database, command) {
  const result = spawnSync('sqlite3', [database, command], { encoding: 'utf8' });
  if (result.error) skip('sqlite3 is not installed');
  return result.stdout;
}

// Whether a process of that id still exists (an ended child that was waited for does not).
export function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch (error) {
    return error.code !== 'ESRCH';
  }
}

// Whether 127.0.0.1:`port` can be listened on (0: any port); answers the port or null.
export function listenable(port) {
  return new Promise((resolve) => {
    const server = createServer();
    server.once('error', () => resolve(null));
    server.listen(port, '127.0.0.1', () => {
      const bound = server.address().port;
      server.close(() => resolve(bound));
    });
  });
}

// Runs a command through serve's bridge, as the page does, and answers its JSON ({ok,
// value|error}). Each call has a connection of its own: serve closes a connection idle for
// 3 s, and a request written on a kept-alive one just as it closes fails unanswered ("other
// side closed"). A browser sends such a request again; Node's fetch does not, and a test
// that holds its own loop for seconds (opening thousands of sockets, say) meets that moment.
// A connection silent for `timeoutMillis` (Node's fetch waits 300 s) fails the call.
export function invokeServe(origin, token, cmd, args = {}, timeoutMillis = 300000) {
  const body = JSON.stringify({ cmd, args });
  return new Promise((resolve, reject) => {
    const request = httpRequest(`${origin}/__zorvane/invoke`, {
      method: 'POST',
      agent: false,
      headers: { 'X-Zorvane-Token': token, 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body) },
      timeout: timeoutMillis,
    }, (response) => {
      let text = '';
      response.setEncoding('utf8');
      response.on('data', (chunk) => { text += chunk; });
      response.on('error', reject);
      response.on('end', () => {
        try {
          resolve(JSON.parse(text));
        } catch {
          reject(new Error(`${cmd}: serve answered ${response.statusCode} with ${JSON.stringify(text.slice(0, 200))}`));
        }
      });
    });
    request.on('timeout', () => request.destroy(new Error(`no answer within ${timeoutMillis / 1000} s`)));
    // A connection closed or reset before the answer is a failed check of its own, said in
    // words, not an exception the test did not expect.
    request.on('error', (error) => {
      try {
        fail(`${cmd}: serve gave no answer (${error.code ?? error.message})`);
      } catch (failure) {
        reject(failure);
      }
    });
    request.end(body);
  });
}
