// The real program for suites that follow a feature down to TallyPrime: the TallyPrime
// double with a company fixture and a request journal, the platform double, and `zorvane
// serve` on a fresh data folder pointing at both and signed in to the double. The page's
// bridge is a transport that posts to the program's /__zorvane/invoke with the token it
// printed and reads its /__zorvane/events stream.
//
//   describeWithProgram('…', () => { let program: Program; beforeAll(async () => { program = await startProgram({ tallyFixture: 'payable_recording_company.json' }); }); … });
//
// ctest hands the suites ZORVANE_PROGRAM and ZORVANE_FAKE_TALLY (and ZORVANE_FAKE_PLATFORM);
// without them these suites skip and say so.
import type { ChildProcess } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { describe } from 'vitest';
import { type BridgeTransport, type EventHandler, type ShellEvent, installBridgeTransport } from '../frame/bridge';
import { type PlatformDouble, startPlatformDouble } from './platform-double';
import { spawnForSuite } from './suite-processes';

const programPath = process.env.ZORVANE_PROGRAM ?? '';
const fakeTallyPath = process.env.ZORVANE_FAKE_TALLY ?? '';
const fakePlatformPath = process.env.ZORVANE_FAKE_PLATFORM ?? '';
const ready = [programPath, fakeTallyPath, fakePlatformPath].every((path) => path !== '' && existsSync(path));

export const describeWithProgram: typeof describe = ready
  ? describe
  : (((name: string, ...rest: unknown[]) => {
      console.log(`skipped "${name}": ZORVANE_PROGRAM, ZORVANE_FAKE_TALLY and ZORVANE_FAKE_PLATFORM do not all name built programs`);
      return (describe.skip as (...args: unknown[]) => unknown)(name, ...rest);
    }) as unknown as typeof describe);

// The company fixtures of the TallyPrime double.
// Suites run in ui/, as the golden files assume too.
export const fixtureFolder = resolve('../tests/fakes/fixtures');

interface Running {
  child: ChildProcess;
  output: { stdout: string; stderr: string };
  stop(): Promise<void>;
}

// Starts a program and waits until its standard output matches `pattern`; a program that
// does not get there is killed.
async function startUntil(path: string, args: string[], env: Record<string, string>, pattern: RegExp, timeoutMs = 20_000): Promise<{ running: Running; match: RegExpExecArray }> {
  const child = spawnForSuite(path, args, { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
  const output = { stdout: '', stderr: '' };
  const exited = new Promise<void>((done) => child.on('exit', () => done()));
  const running: Running = {
    child,
    output,
    async stop() {
      if (child.exitCode !== null || child.signalCode !== null) return;
      const killer = setTimeout(() => child.kill('SIGKILL'), 5000);
      child.kill('SIGTERM');
      await exited;
      clearTimeout(killer);
    },
  };
  const match = await new Promise<RegExpExecArray>((found, failed) => {
    const timer = setTimeout(() => failed(new Error(`${path} did not start: ${output.stderr}`)), timeoutMs);
    child.stdout!.on('data', (chunk: Buffer) => {
      output.stdout += chunk.toString();
      const matched = pattern.exec(output.stdout);
      if (matched) {
        clearTimeout(timer);
        found(matched);
      }
    });
    child.stderr!.on('data', (chunk: Buffer) => {
      output.stderr += chunk.toString();
    });
    child.on('exit', (code) => {
      clearTimeout(timer);
      failed(new Error(`${path} ended early (${code}): ${output.stderr}`));
    });
  }).catch(async (failure: unknown) => {
    await running.stop();
    throw failure;
  });
  return { running, match };
}

// The bridge of a page opened on `zorvane serve`, from Node: commands over HTTP, events from
// the event stream, which is open before the first command is sent.
export class ProgramTransport implements BridgeTransport {
  private readonly listeners = new Map<string, Set<EventHandler>>();
  private readonly abort = new AbortController();
  private readonly opened: Promise<void>;

  constructor(
    private readonly origin: string,
    private readonly token: string,
  ) {
    this.opened = this.readEvents();
  }

  private async readEvents(): Promise<void> {
    const response = await fetch(`${this.origin}/__zorvane/events?token=${encodeURIComponent(this.token)}`, { signal: this.abort.signal });
    if (!response.ok || !response.body) throw new Error(`the event stream answered ${response.status}`);
    const reader = response.body.getReader();
    const decoder = new TextDecoder();
    let buffer = '';
    void (async () => {
      try {
        for (;;) {
          const { value, done } = await reader.read();
          if (done) return;
          buffer += decoder.decode(value, { stream: true });
          let end = buffer.indexOf('\n\n');
          while (end >= 0) {
            this.deliver(buffer.slice(0, end));
            buffer = buffer.slice(end + 2);
            end = buffer.indexOf('\n\n');
          }
        }
      } catch {
        // Closed with the program.
      }
    })();
  }

  private deliver(block: string): void {
    const data = block
      .split('\n')
      .filter((line) => line.startsWith('data:'))
      .map((line) => line.slice(5).trimStart())
      .join('\n');
    if (data === '') return;
    const event = JSON.parse(data) as ShellEvent;
    for (const handler of Array.from(this.listeners.get(event.event) ?? [])) handler(event);
  }

  async invoke(command: string, args: Record<string, unknown>): Promise<unknown> {
    await this.opened;
    const response = await fetch(`${this.origin}/__zorvane/invoke`, {
      method: 'POST',
      headers: { 'content-type': 'application/json', 'X-Zorvane-Token': this.token },
      body: JSON.stringify({ cmd: command, args }),
    });
    const answer = JSON.parse(await response.text()) as { ok: boolean; value?: unknown; error?: unknown };
    if (answer.ok) return answer.value ?? null;
    throw typeof answer.error === 'string' ? answer.error : String(answer.error);
  }

  listen(event: string, handler: EventHandler): () => void {
    let handlers = this.listeners.get(event);
    if (!handlers) this.listeners.set(event, (handlers = new Set()));
    handlers.add(handler);
    return () => {
      handlers.delete(handler);
    };
  }

  close(): void {
    this.abort.abort();
  }
}

// One line of the TallyPrime double's journal: a request it answered.
export interface TallyRequest {
  request: string | null;
  type: string | null;
  id: string | null;
  report: string | null;
  company: string | null;
  body: string | null;
}

export interface Program {
  origin: string;
  token: string;
  platform: PlatformDouble;
  transport: ProgramTransport;
  dataFolder: string;
  // Every request TallyPrime's double answered so far, in order.
  tallyRequests(): TallyRequest[];
  // TallyPrime goes away (its port then refuses connections).
  stopTally(): Promise<void>;
  stop(): Promise<void>;
}

export interface ProgramOptions {
  // A file of tests/fakes/fixtures, or a path.
  tallyFixture?: string;
  settings?: Record<string, unknown>;
}

// A session the double accepts, where the program keeps it, as the end-to-end tests write it.
async function writeSession(dataFolder: string, platform: PlatformDouble): Promise<void> {
  const { accessToken, refreshToken } = (await platform.control('tokens', { clientId: 'client-e2e' })) as { accessToken: string; refreshToken: string };
  const session = {
    accessToken,
    refreshToken,
    expiresAtMs: Date.now() + 24 * 3600 * 1000,
    email: 'ada@example.com',
    name: 'Ada Lovelace',
    userId: 'user-7f3a',
    clientId: 'client-e2e',
    apiOrigin: platform.origin,
    scope: 'openid profile email offline_access',
  };
  writeFileSync(join(dataFolder, 'oauth-session.json'), JSON.stringify(session), { mode: 0o600 });
}

// Starts the three programs and makes the program's bridge the page's; `stop` undoes all.
export async function startProgram(options: ProgramOptions = {}): Promise<Program> {
  const home = mkdtempSync(join(tmpdir(), 'zorvane-ui-'));
  const dataFolder = join(home, 'app.zorvane.desktop.tallybooks');
  mkdirSync(dataFolder, { recursive: true, mode: 0o700 });
  const journal = join(home, 'tally-journal.jsonl');
  const fixture = options.tallyFixture ? (options.tallyFixture.includes('/') ? options.tallyFixture : join(fixtureFolder, options.tallyFixture)) : null;
  const stops: (() => Promise<void>)[] = [];
  const stopAll = async () => {
    for (const stop of stops.reverse()) await stop().catch(() => {});
    rmSync(home, { recursive: true, force: true });
  };
  try {
    const tally = await startUntil(fakeTallyPath, ['--port', '0', '--journal', journal, ...(fixture ? ['--company', fixture] : [])], {}, /listening on port (\d+)/);
    stops.push(() => tally.running.stop());
    const platform = await startPlatformDouble();
    stops.push(() => platform.stop());
    writeFileSync(join(dataFolder, 'settings.json'), JSON.stringify({ settings: { tallyHost: '127.0.0.1', tallyPort: Number(tally.match[1]), ...options.settings } }));
    await writeSession(dataFolder, platform);
    const serve = await startUntil(programPath, ['serve'], { XDG_DATA_HOME: home, ZORVANE_PLATFORM_ORIGIN: platform.origin }, /Zorvane serves on http:\/\/127\.0\.0\.1:(\d+)\/\?token=([0-9a-f]+)/);
    stops.push(() => serve.running.stop());
    const origin = `http://127.0.0.1:${serve.match[1]}`;
    const token = serve.match[2];
    const transport = new ProgramTransport(origin, token);
    const previous = installBridgeTransport(transport);
    stops.push(async () => {
      transport.close();
      installBridgeTransport(previous);
    });
    return {
      origin,
      token,
      platform,
      transport,
      dataFolder,
      tallyRequests: () =>
        existsSync(journal)
          ? readFileSync(journal, 'utf8')
              .split('\n')
              .filter((line) => line.trim() !== '')
              .map((line) => JSON.parse(line) as TallyRequest)
          : [],
      stopTally: () => tally.running.stop(),
      stop: stopAll,
    };
  } catch (failure) {
    await stopAll();
    throw failure;
  }
}
