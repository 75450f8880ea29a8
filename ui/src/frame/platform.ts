// The Quenhall platform as the signed-in user: its origins, the sign-in-required signal,
// and requests that carry the session's bearer token to the platform's own API origin.
import { invokeCommand, transportGeneration } from './bridge';
import { cutText, errorText } from './text';

export interface PlatformOrigins {
  // Where the platform's pages live.
  appOrigin: string;
  // Where its HTTP interface lives.
  apiOrigin: string;
}

export interface PlatformSession {
  email: string;
  name: string | null;
  userId: string;
  expiresAtMs: number;
  accessToken: string;
  apiOrigin: string;
}

export const signInRequiredEvent = 'sablewick-sign-in-required';
export const notSignedInText = 'Not signed in. Sign in to Zorvane to use AI.';

let origins: PlatformOrigins = { appOrigin: '', apiOrigin: '' };

let originsRead: { generation: number; answer: Promise<PlatformOrigins> } | null = null;

// Asks the shell for the platform origins it was built with (or given for tests); the
// start of the interface does this once, before anything reaches the platform; every later
// caller shares that answer. A failed one is asked again.
export function loadPlatformOrigins(): Promise<PlatformOrigins> {
  if (!originsRead || originsRead.generation !== transportGeneration()) {
    const read = {
      generation: transportGeneration(),
      answer: invokeCommand<PlatformOrigins>('plugin:app|platform_origins').then((answer) => {
        origins = { appOrigin: withoutTrailingSlash(answer.appOrigin), apiOrigin: withoutTrailingSlash(answer.apiOrigin) };
        return origins;
      }),
    };
    originsRead = read;
    read.answer.catch(() => {
      if (originsRead === read) originsRead = null;
    });
  }
  return originsRead.answer;
}

export function platformOrigins(): PlatformOrigins {
  return { ...origins };
}

function withoutTrailingSlash(origin: string): string {
  return origin.endsWith('/') ? origin.slice(0, -1) : origin;
}

export function raiseSignInRequired(): void {
  forgetSessionRead();
  window.dispatchEvent(new Event(signInRequiredEvent));
}

// The session as the back end holds it, read once and shared by every caller (the sign-in
// gate, the organization lookup, platform requests) until a sign-in, a sign-out or the
// sign-in-required signal forgets it. A failed read is not kept.
let sessionRead: { generation: number; answer: Promise<PlatformSession | null> } | null = null;

export function readSession(): Promise<PlatformSession | null> {
  if (!sessionRead || sessionRead.generation !== transportGeneration()) {
    const read = { generation: transportGeneration(), answer: invokeCommand<PlatformSession | null>('auth_session').then((answer) => answer ?? null) };
    sessionRead = read;
    read.answer.catch(() => {
      if (sessionRead === read) sessionRead = null;
    });
  }
  return sessionRead.answer;
}

export function forgetSessionRead(): void {
  sessionRead = null;
}

export function onSignInRequired(handler: () => void): () => void {
  const listener = () => handler();
  window.addEventListener(signInRequiredEvent, listener);
  return () => window.removeEventListener(signInRequiredEvent, listener);
}

function originOf(address: string): string | null {
  try {
    return new URL(address).origin;
  } catch {
    return null;
  }
}

// The signed-in session; signed out (or a session that cannot be read) raises the
// sign-in-required signal and fails with the sign-in text.
export async function signedInSession(): Promise<PlatformSession> {
  let session: PlatformSession | null;
  try {
    session = await readSession();
  } catch {
    session = null;
  }
  if (!session) {
    raiseSignInRequired();
    throw new Error(notSignedInText);
  }
  return session;
}

// A bearer token, refreshed by the back end when due; a failure raises the
// sign-in-required signal and fails with the back end's text.
export async function freshAccessToken(): Promise<string> {
  try {
    return await invokeCommand<string>('auth_access_token');
  } catch (failure) {
    raiseSignInRequired();
    throw new Error(errorText(failure));
  }
}

// A request to the platform as the signed-in user. A path is taken under the session's
// API origin; an absolute address is used as it is. The bearer token goes only to the
// session's own API origin, never to another host. A 401 raises the sign-in-required
// signal; the answer is returned whatever its status.
export async function platformFetch(path: string, options: RequestInit = {}): Promise<Response> {
  const session = await signedInSession();
  const token = await freshAccessToken();
  const apiOrigin = withoutTrailingSlash(session.apiOrigin);
  const address = path.startsWith('http') ? path : apiOrigin + (path.startsWith('/') ? '' : '/') + path;
  const headers = new Headers(options.headers);
  const ownOrigin = originOf(address) !== null && originOf(address) === originOf(apiOrigin);
  if (ownOrigin && !headers.has('Authorization')) headers.set('Authorization', `Bearer ${token}`);
  const response = await fetch(address, { ...options, headers });
  if (response.status === 401) raiseSignInRequired();
  return response;
}

// The failure text of a platform answer's `error`: a text as it is; an object's message on
// one line; anything else as JSON; both cut to 1,000 characters.
export function platformErrorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error !== null && typeof error === 'object' && typeof (error as { message?: unknown }).message === 'string') {
    return cutText((error as { message: string }).message.replace(/\s+/g, ' '), 1000);
  }
  // No error at all reads as empty, so the caller falls back to the status.
  if (error === undefined || error === null) return '';
  return cutText(JSON.stringify(error) ?? '', 1000);
}

// The `data` of a platform answer {data, error}; fails unless the status is 2xx and data
// is present (null counts as present).
export async function readPlatformData<T = unknown>(response: Response): Promise<T> {
  let body: { data?: unknown; error?: unknown };
  try {
    const parsed: unknown = await response.json();
    body = parsed !== null && typeof parsed === 'object' ? (parsed as typeof body) : {};
  } catch {
    body = {};
  }
  if (response.ok && 'data' in body) return body.data as T;
  const text = platformErrorText(body.error);
  throw new Error(text !== '' ? text : `Request failed (${response.status})`);
}

// Request options for a JSON call: the method, and with a body its JSON text and type.
export function jsonRequest(method: string, body?: unknown): RequestInit {
  if (body === undefined) return { method };
  return { method, headers: { 'content-type': 'application/json' }, body: JSON.stringify(body) };
}
