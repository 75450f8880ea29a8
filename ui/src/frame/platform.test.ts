import { createServer, type IncomingHttpHeaders, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { FakeBridge } from '../testing/fake-bridge';
import {
  jsonRequest,
  notSignedInText,
  onSignInRequired,
  platformFetch,
  readPlatformData,
  signInRequiredEvent,
} from './platform';

// A small platform on loopback that records what reaches it and answers what the path asks.
interface Received {
  method: string;
  url: string;
  headers: IncomingHttpHeaders;
  body: string;
}

async function startPlatform(): Promise<{ origin: string; received: Received[]; server: Server }> {
  const received: Received[] = [];
  const server = createServer((request, response) => {
    let body = '';
    request.on('data', (chunk: Buffer) => (body += chunk.toString()));
    request.on('end', () => {
      received.push({ method: request.method ?? '', url: request.url ?? '', headers: request.headers, body });
      const status = Number(new URL(request.url ?? '/', 'http://x').searchParams.get('status') ?? 200);
      response.writeHead(status, { 'content-type': 'application/json' });
      response.end(JSON.stringify({ data: { ok: true } }));
    });
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as AddressInfo;
  return { origin: `http://127.0.0.1:${port}`, received, server };
}

let own: Awaited<ReturnType<typeof startPlatform>>;
let other: Awaited<ReturnType<typeof startPlatform>>;
beforeAll(async () => {
  own = await startPlatform();
  other = await startPlatform();
});
afterAll(() => {
  own.server.close();
  other.server.close();
});

let bridge: FakeBridge;
let signals = 0;
let stopCounting: () => void;
beforeEach(() => {
  bridge = new FakeBridge().install();
  own.received.length = 0;
  other.received.length = 0;
  signals = 0;
  stopCounting = onSignInRequired(() => (signals += 1));
});
afterEach(() => {
  stopCounting();
  bridge.uninstall();
});

function signIn(apiOrigin = own.origin) {
  bridge.answer('auth_session', { email: 'a@b.c', name: 'A', userId: 'u1', expiresAtMs: 0, accessToken: 't', apiOrigin });
  bridge.answer('auth_access_token', 'token-1');
}

describe('platformFetch', () => {
  it('signed out: fails with the sign-in text, raises the signal once and sends nothing', async () => {
    bridge.answer('auth_session', null);
    await expect(platformFetch('/api/organizations')).rejects.toThrow(notSignedInText);
    expect(signals).toBe(1);
    expect(own.received).toEqual([]);
  });

  it('a failing session query counts as signed out', async () => {
    bridge.fail('auth_session', 'database locked');
    await expect(platformFetch('/api/organizations')).rejects.toThrow(notSignedInText);
    expect(signals).toBe(1);
  });

  it('a failing token fails with its text and raises the signal once', async () => {
    signIn();
    bridge.fail('auth_access_token', 'Session expired. Sign in again.');
    await expect(platformFetch('/api/organizations')).rejects.toThrow('Session expired. Sign in again.');
    expect(signals).toBe(1);
    expect(own.received).toEqual([]);
  });

  it('sends the bearer token under the session API origin, joining paths with one "/"', async () => {
    signIn(`${own.origin}/`);
    await platformFetch('/api/organizations');
    await platformFetch('api/tasks', jsonRequest('POST', { title: 'x' }));
    expect(own.received.map((request) => [request.method, request.url, request.headers.authorization])).toEqual([
      ['GET', '/api/organizations', 'Bearer token-1'],
      ['POST', '/api/tasks', 'Bearer token-1'],
    ]);
    expect(own.received[1]!.headers['content-type']).toBe('application/json');
    expect(own.received[1]!.body).toBe('{"title":"x"}');
  });

  it('keeps a caller\'s own Authorization header unchanged', async () => {
    signIn();
    await platformFetch('/api/organizations', { headers: { Authorization: 'Basic abc' } });
    expect(own.received[0]!.headers.authorization).toBe('Basic abc');
  });

  it('never sends the token to another origin', async () => {
    signIn();
    await platformFetch(`${other.origin}/upload`);
    await platformFetch(`${own.origin}/absolute`);
    expect(other.received.map((request) => [request.url, request.headers.authorization])).toEqual([['/upload', undefined]]);
    expect(own.received[0]!.headers.authorization).toBe('Bearer token-1');
  });

  it('a 401 raises the signal and still returns the answer', async () => {
    signIn();
    const response = await platformFetch('/api/organizations?status=401');
    expect(response.status).toBe(401);
    expect(signals).toBe(1);
  });

  it('the signal is a window event named sablewick-sign-in-required', () => {
    let heard = 0;
    const listener = () => (heard += 1);
    window.addEventListener(signInRequiredEvent, listener);
    bridge.answer('auth_session', null);
    return platformFetch('/x')
      .catch(() => {})
      .then(() => {
        window.removeEventListener(signInRequiredEvent, listener);
        expect(signInRequiredEvent).toBe('sablewick-sign-in-required');
        expect(heard).toBe(1);
      });
  });
});

describe('readPlatformData', () => {
  const answer = (status: number, body: string) => new Response(status === 204 ? null : body, { status });
  it.each([
    ['200 with data null is a success with null', answer(200, '{"data":null}'), { value: null }],
    ['200 with data', answer(200, '{"data":{"id":"o1"}}'), { value: { id: 'o1' } }],
    ['200 without data fails with the status', answer(200, '{}'), { failure: 'Request failed (200)' }],
    [
      'a 400 whose error message spans lines fails on one line',
      answer(400, JSON.stringify({ error: { message: 'Name\n   is   required\t\nhere' } })),
      { failure: 'Name is required here' },
    ],
    ['an empty 500 gives the status text', answer(500, ''), { failure: 'Request failed (500)' }],
    ['an unreadable body counts as empty', answer(502, '<html>bad gateway</html>'), { failure: 'Request failed (502)' }],
    ['a text error stays as it is', answer(409, '{"error":"Already linked"}'), { failure: 'Already linked' }],
    ['a null error gives the status text', answer(500, '{"data":null,"error":null}'), { failure: 'Request failed (500)' }],
    ['any other error is its JSON text', answer(422, '{"error":{"code":7}}'), { failure: '{"code":7}' }],
    [
      'a long error is cut to 1,000 characters',
      answer(400, JSON.stringify({ error: { message: 'x'.repeat(1500) } })),
      { failure: 'x'.repeat(1000) },
    ],
    ['data with an error status fails', answer(403, '{"data":{},"error":"No access"}'), { failure: 'No access' }],
  ])('%s', async (_, response, expected) => {
    const outcome = await readPlatformData(response).then(
      (value) => ({ value }),
      (failure: Error) => ({ failure: failure.message }),
    );
    expect(outcome).toEqual(expected);
  });
});

describe('jsonRequest', () => {
  it('adds the type and the JSON text only when a body is given', () => {
    expect(jsonRequest('DELETE')).toEqual({ method: 'DELETE' });
    expect(jsonRequest('PATCH', { a: 1 })).toEqual({
      method: 'PATCH',
      headers: { 'content-type': 'application/json' },
      body: '{"a":1}',
    });
  });
});
