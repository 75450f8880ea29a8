// Suites that need the platform double (fake_platform, built with the program) find it in
// ZORVANE_FAKE_PLATFORM, which ctest sets. Without it they skip and say why.
import { describe } from 'vitest';

export const fakePlatformPath: string | undefined = process.env.ZORVANE_FAKE_PLATFORM || undefined;

export const describeWithPlatformDouble: typeof describe = fakePlatformPath
  ? describe
  : (((name: string, ...rest: unknown[]) => {
      console.log(`skipped "${name}": ZORVANE_FAKE_PLATFORM does not name the built fake_platform`);
      return (describe.skip as (...args: unknown[]) => unknown)(name, ...rest);
    }) as unknown as typeof describe);

// The platform double as a process for one suite: its origin, a token it accepts, and its
// control paths ("/__control/…", see tests/fakes/README.md).
export interface PlatformDouble {
  origin: string;
  // Issues a signed-in user's access token.
  issueToken(): Promise<string>;
  control(path: string, body?: unknown): Promise<unknown>;
  // The requests that reached the endpoint `name` (organizations, create-organization, …).
  requests(name: string): Promise<{ method: string; path: string; query: Record<string, string>; headers: Record<string, string>; body: string }[]>;
  stop(): Promise<void>;
}

export async function startPlatformDouble(): Promise<PlatformDouble> {
  if (!fakePlatformPath) throw new Error('ZORVANE_FAKE_PLATFORM is not set');
  const { spawnForSuite } = await import('./suite-processes');
  const child = spawnForSuite(fakePlatformPath, ['--port', '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
  const port = await new Promise<number>((resolve, reject) => {
    let output = '';
    child.stdout!.on('data', (chunk: Buffer) => {
      output += chunk.toString();
      const found = /listening on port (\d+)/.exec(output);
      if (found) resolve(Number(found[1]));
    });
    child.on('exit', (code) => reject(new Error(`fake_platform ended early (${code})`)));
  });
  const origin = `http://127.0.0.1:${port}`;
  const control = async (path: string, body?: unknown) => {
    const response = await fetch(`${origin}/__control/${path}`, {
      method: body === undefined ? 'GET' : 'POST',
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    if (!response.ok) throw new Error(`control ${path}: ${response.status} ${await response.text()}`);
    return response.json();
  };
  return {
    origin,
    async issueToken() {
      return ((await control('tokens', {})) as { accessToken: string }).accessToken;
    },
    control,
    async requests(name: string) {
      return (await control(`requests?endpoint=${encodeURIComponent(name)}`)) as Awaited<ReturnType<PlatformDouble['requests']>>;
    },
    async stop() {
      if (child.exitCode !== null) return;
      const ended = new Promise((resolve) => child.on('exit', resolve));
      child.kill('SIGTERM');
      await ended;
    },
  };
}

// A fresh page signed in to the double: the settings and organization memory forgotten, the
// double's scripts and records cleared, and a fake bridge whose session and tokens are the
// double's. The caller uninstalls the bridge.
export async function signedInBridge(platform: PlatformDouble): Promise<import('./fake-bridge').FakeBridge> {
  const [{ installSignedInPage }, { forgetSettingsStore }, { forgetOrganizationMemory }] = await Promise.all([import('./signed-in-page'), import('../frame/settings'), import('../frame/organizations')]);
  forgetSettingsStore();
  forgetOrganizationMemory();
  await platform.control('clear', {});
  return installSignedInPage({ origin: platform.origin, token: await platform.issueToken() });
}
