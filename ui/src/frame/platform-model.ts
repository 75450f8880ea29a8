// Every language-model call of the interface goes through the platform's model proxy
// (OpenAI chat completions) as the signed-in user. A model handle is made per use; every
// request it sends passes one wrapper that puts the trace into the body, fetches a fresh
// token, sets the Authorization header and reports failures. Retries are the client's:
// 408, 409, 429 and 5xx are tried twice more, after 2 s and 4 s, or after the server's
// hint when that is under 60 s.
import { createOpenAICompatible } from '@ai-sdk/openai-compatible';
import type { LanguageModel } from 'ai';
import { organizationForCompany } from './organizations';
import { freshAccessToken, type PlatformSession, raiseSignInRequired, signedInSession } from './platform';
import { cutText } from './text';

export type ModelKind = 'text' | 'image';

export const modelId = 'sablewick';

export interface InferenceTrace {
  organizationId?: string;
  taskId?: string;
  runId?: string;
  documentId?: string;
}

// What a caller knows of its request; the organization is looked up from the company.
export interface TraceRequest {
  company?: string | null;
  taskId?: string | null;
  runId?: string | null;
  documentId?: string | null;
}

function present(value: string | null | undefined): value is string {
  return typeof value === 'string' && value !== '';
}

// The trace with only the members that have a value; none when no member has one.
export async function resolveTrace(request?: TraceRequest | null): Promise<InferenceTrace | null> {
  if (!request) return null;
  const trace: InferenceTrace = {};
  if (present(request.company?.trim())) {
    try {
      const organization = await organizationForCompany(request.company!);
      if (organization) trace.organizationId = organization.id;
    } catch (failure) {
      console.warn('[inference] could not resolve the organization for the trace', failure);
    }
  }
  if (present(request.taskId)) trace.taskId = request.taskId;
  if (present(request.runId)) trace.runId = request.runId;
  if (present(request.documentId)) trace.documentId = request.documentId;
  return Object.keys(trace).length > 0 ? trace : null;
}

function isLoopbackHost(hostname: string): boolean {
  return hostname === 'localhost' || hostname === '[::1]' || /^127\.\d+\.\d+\.\d+$/.test(hostname);
}

// The session's API origin, which must be https (plain http only on this machine): the
// bearer token never crosses the network in the clear.
function checkedApiOrigin(apiOrigin: string): URL {
  let url: URL;
  try {
    url = new URL(apiOrigin);
  } catch {
    throw new Error(`The platform address is not a valid address: ${apiOrigin}`);
  }
  if (url.protocol === 'https:' || (url.protocol === 'http:' && isLoopbackHost(url.hostname))) return url;
  throw new Error(`The platform address must use https: ${apiOrigin}`);
}

function addressOf(input: RequestInfo | URL): string {
  if (typeof input === 'string') return input;
  return input instanceof URL ? input.href : input.url;
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

// What the "[inference] request" line says of a body.
function describeBody(body: unknown, bodyText: string | null): Record<string, unknown> {
  if (!isPlainObject(body)) return { bodyLength: bodyText?.length ?? 0 };
  const messages = Array.isArray(body.messages) ? body.messages : [];
  return {
    stream: body.stream === true,
    tools: Array.isArray(body.tools) && body.tools.length > 0,
    responseFormat: isPlainObject(body.response_format) ? body.response_format.type : null,
    messages: messages.length,
    parts: messages.map((message: unknown) => {
      const content = isPlainObject(message) ? message.content : undefined;
      if (typeof content === 'string') return ['text'];
      return Array.isArray(content) ? content.map((part: unknown) => (isPlainObject(part) ? part.type : typeof part)) : [];
    }),
  };
}

// The wrapper every request of a model handle passes. Exported for its tests.
export function inferenceFetch(kind: ModelKind, trace: InferenceTrace | null, apiOrigin: string): typeof fetch {
  const ownOrigin = checkedApiOrigin(apiOrigin).origin;
  return async (input, init) => {
    const address = addressOf(input);
    if (new URL(address).origin !== ownOrigin) {
      throw new Error(`[inference] refused to send the session's token to ${new URL(address).origin}`);
    }
    let body = init?.body;
    const bodyText = typeof body === 'string' ? body : null;
    let parsed: unknown;
    if (bodyText !== null) {
      try {
        parsed = JSON.parse(bodyText);
      } catch {
        parsed = undefined;
      }
    }
    if (trace && isPlainObject(parsed)) {
      parsed = { ...parsed, metadata: trace };
      body = JSON.stringify(parsed);
    }
    const token = await freshAccessToken();
    const headers = new Headers(init?.headers);
    headers.set('Authorization', `Bearer ${token}`);
    console.info('[inference] request', { kind, address, trace, ...describeBody(parsed, typeof body === 'string' ? body : null) });
    const response = await fetch(address, { ...init, headers, body });
    if (response.status === 401) raiseSignInRequired();
    if (!response.ok) {
      const text = await response
        .clone()
        .text()
        .catch(() => '');
      console.error('[inference] upstream error', { kind, address, status: response.status, body: cutText(text, 800) });
    }
    return response;
  };
}

function modelFor(kind: ModelKind, session: PlatformSession, trace: InferenceTrace | null): LanguageModel {
  const apiOrigin = session.apiOrigin.endsWith('/') ? session.apiOrigin.slice(0, -1) : session.apiOrigin;
  const provider = createOpenAICompatible({
    name: modelId,
    baseURL: `${apiOrigin}${kind === 'text' ? '/api/sablewick' : '/api/sablewick/image'}`,
    fetch: inferenceFetch(kind, trace, apiOrigin),
    supportsStructuredOutputs: true,
    includeUsage: false,
  });
  return provider.chatModel(modelId);
}

// A model handle for one use. The session is read now; every request reads a fresh token.
export async function platformModel(kind: ModelKind, trace: InferenceTrace | null = null): Promise<LanguageModel> {
  return modelFor(kind, await signedInSession(), trace);
}

// The text model, with the caller's trace resolved once, when the handle is made.
export async function platformTextModel(trace?: TraceRequest | null): Promise<LanguageModel> {
  const session = await signedInSession();
  return modelFor('text', session, await resolveTrace(trace));
}

export function platformImageModel(): Promise<LanguageModel> {
  return platformModel('image');
}
