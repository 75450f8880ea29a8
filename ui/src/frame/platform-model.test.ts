import { generateText, jsonSchema, streamText, tool } from 'ai';
import { afterAll, afterEach, beforeAll, beforeEach, expect, it, vi } from 'vitest';
import { FakeBridge } from '../testing/fake-bridge';
import { describeWithPlatformDouble, type PlatformDouble, startPlatformDouble } from '../testing/platform-double';
import { forgetOrganizationMemory } from './organizations';
import { notSignedInText, onSignInRequired } from './platform';
import { forgetSettingsStore } from './settings';
import { inferenceFetch, platformImageModel, platformTextModel, resolveTrace } from './platform-model';

// Chunks in the double's script shorthand.
const text = (content: string) => ({ delta: { content } });
const call = (index: number, fields: Record<string, unknown>) => ({ delta: { tool_calls: [{ index, ...fields }] } });

// Fake timers for the client's back-off: every wait of half a second or more is recorded
// and then run at once (the requests themselves keep their real timers).
function recordBackOffWaits(): number[] {
  const waits: number[] = [];
  const realSetTimeout = globalThis.setTimeout;
  vi.spyOn(globalThis, 'setTimeout').mockImplementation(((handler: () => void, ms?: number) => {
    const backOff = (ms ?? 0) >= 500;
    if (backOff) waits.push(ms!);
    return realSetTimeout(handler, backOff ? 0 : ms);
  }) as typeof setTimeout);
  return waits;
}

describeWithPlatformDouble('platform model access against the platform double', () => {
  let platform: PlatformDouble;
  let tokens: string[];
  let bridge: FakeBridge;
  let signals = 0;
  let stopCounting: () => void;

  beforeAll(async () => {
    platform = await startPlatformDouble();
    tokens = [await platform.issueToken(), await platform.issueToken()];
  });
  afterAll(() => platform.stop());

  beforeEach(async () => {
    forgetSettingsStore();
    forgetOrganizationMemory();
    await platform.control('clear', {});
    await platform.control('organizations', { answer: 'normal', organizations: [] });
    bridge = new FakeBridge().install();
    bridge.answer('auth_session', { email: 'a@b.c', name: 'A', userId: 'u', expiresAtMs: 0, accessToken: 'x', apiOrigin: `${platform.origin}/` });
    let next = 0;
    bridge.answer('auth_access_token', () => tokens[next++ % tokens.length]);
    signals = 0;
    stopCounting = onSignInRequired(() => (signals += 1));
    vi.spyOn(console, 'info').mockImplementation(() => {});
    vi.spyOn(console, 'warn').mockImplementation(() => {});
  });
  afterEach(() => {
    stopCounting();
    vi.useRealTimers();
    vi.restoreAllMocks();
    bridge.uninstall();
  });

  const sent = async (endpoint = 'model-text') => (await platform.requests(endpoint)).map((request) => ({ ...request, json: JSON.parse(request.body) }));
  const script = (...answers: unknown[]) => platform.control('model-script', { answers });

  const tools = {
    list_ledgers: tool({ description: 'List ledgers', inputSchema: jsonSchema<{ group: string }>({ type: 'object', properties: { group: { type: 'string' } } }) }),
    list_groups: tool({ description: 'List groups', inputSchema: jsonSchema<Record<string, never>>({ type: 'object', properties: {} }) }),
  };

  it('streams text, and the body is the standard chat completion with tools and no temperature', async () => {
    const model = await platformTextModel();
    const result = streamText({ model, system: 'Be brief.', prompt: 'Hello', tools });
    expect(await result.text).toBe('Hello from the platform double.');
    const [request] = await sent();
    expect(request!.path).toBe('/api/sablewick/chat/completions');
    expect(request!.json).toMatchObject({ model: 'sablewick', stream: true, tool_choice: 'auto' });
    expect(request!.json.messages[0]).toEqual({ role: 'system', content: 'Be brief.' });
    expect(request!.json.tools.map((entry: { function: { name: string } }) => entry.function.name)).toEqual(['list_ledgers', 'list_groups']);
    expect('temperature' in request!.json).toBe(false);
    expect('stream_options' in request!.json).toBe(false);
    expect('metadata' in request!.json).toBe(false);
  });

  it('tool calls scripted in fragments, two in one step, reassemble with their ids; reasoning arrives too', async () => {
    await script({
      stream: [
        { delta: { role: 'assistant', reasoning_content: 'Look up ' } },
        { delta: { reasoning: 'the ledgers.' } },
        call(0, { id: 'call_a', type: 'function', function: { name: 'list_ledgers', arguments: '' } }),
        call(0, { function: { arguments: '{"gro' } }),
        call(1, { id: 'call_b', type: 'function', function: { name: 'list_groups', arguments: '{' } }),
        call(0, { function: { arguments: 'up":"Sundry Creditors"}' } }),
        call(1, { function: { arguments: '}' } }),
        { finish: 'tool_calls' },
      ],
    });
    const result = streamText({ model: await platformTextModel(), prompt: 'Which ledgers?', tools });
    const calls = await result.toolCalls;
    expect(calls.map((entry) => [entry.toolCallId, entry.toolName, entry.input])).toEqual([
      ['call_a', 'list_ledgers', { group: 'Sundry Creditors' }],
      ['call_b', 'list_groups', {}],
    ]);
    expect(await result.finishReason).toBe('tool-calls');
    expect(await result.reasoningText).toBe('Look up the ledgers.');
  });

  it("a trace's members go into the body as metadata, the organization resolved once from the company", async () => {
    await platform.control('organizations', {
      organizations: [{ id: 'org-acme', name: 'Acme', booksSource: 'tally', tallyCompanyGuid: 'g-1', tallyBooksFrom: '2024-04-01' }],
    });
    bridge.answer('tally_get_company_identity', { guid: 'g-1', booksFrom: '2024-04-01' });
    for (const command of ['documents_set_company_organization', 'tally_set_config', 'tally_set_company', 'documents_set_llm_config']) bridge.answer(command, null);
    bridge.answer('detect_tally_data_dir', { path: null, source: null, warnings: [] });
    const model = await platformTextModel({ company: 'Acme', taskId: 'task-1', runId: '', documentId: null });
    await generateText({ model, prompt: 'one' });
    await generateText({ model, prompt: 'two' });
    const requests = await sent();
    expect(requests.map((request) => request.json.metadata)).toEqual([
      { organizationId: 'org-acme', taskId: 'task-1' },
      { organizationId: 'org-acme', taskId: 'task-1' },
    ]);
    expect(bridge.callsOf('tally_get_company_identity')).toHaveLength(1);
    // Two requests, two tokens fetched (after the one of the organization lookup).
    expect(bridge.callsOf('auth_access_token')).toHaveLength(3);
    const [first, second] = requests.map((request) => request.headers.authorization);
    expect(first).not.toBe(second);
    expect([first, second].sort()).toEqual(tokens.map((token) => `Bearer ${token}`).sort());
  });

  it('an existing metadata member is replaced; an empty trace sends none; an unresolvable company still sends the rest', async () => {
    const wrapped = inferenceFetch('text', { taskId: 't-9' }, platform.origin);
    await wrapped(`${platform.origin}/api/sablewick/chat/completions`, {
      method: 'POST',
      headers: { 'content-type': 'application/json', Authorization: 'Bearer stale' },
      body: JSON.stringify({ model: 'sablewick', metadata: { from: 'client' }, messages: [] }),
    });
    const [request] = await sent();
    expect(request!.json.metadata).toEqual({ taskId: 't-9' });
    expect(request!.headers.authorization).toBe(`Bearer ${tokens[0]}`);
    await expect(resolveTrace({ company: '  ', taskId: '', runId: null })).resolves.toBeNull();
    bridge.fail('tally_get_company_identity', 'Connection error');
    await expect(resolveTrace({ company: 'Acme', runId: 'run-1' })).resolves.toEqual({ runId: 'run-1' });
  });

  it('500, 500, 200 succeeds after waits of 2 s and 4 s', async () => {
    await script({ status: 500, body: '{"error":"busy"}' }, { status: 500, body: '' });
    const waits = recordBackOffWaits();
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const result = await generateText({ model: await platformTextModel(), prompt: 'retry me' });
    expect(result.text).toBe('Hello from the platform double.');
    expect(waits).toEqual([2000, 4000]);
    expect(await sent()).toHaveLength(3);
  });

  it("a 429 waits the server's hint when it is under 60 s", async () => {
    await script({ status: 429, body: '{"error":"slow down"}', headers: { 'Retry-After': '1' } });
    const waits = recordBackOffWaits();
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await generateText({ model: await platformTextModel(), prompt: 'hint' });
    expect(waits).toEqual([1000]);
  });

  it('a 400 is not retried and logs the upstream error with the start of the body', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const body = JSON.stringify({ error: { message: 'bad request', detail: 'x'.repeat(1000) } });
    await script({ status: 400, body });
    await expect(generateText({ model: await platformTextModel(), prompt: 'no' })).rejects.toThrow();
    expect(await sent()).toHaveLength(1);
    expect(errors).toHaveBeenCalledWith('[inference] upstream error', {
      kind: 'text',
      address: `${platform.origin}/api/sablewick/chat/completions`,
      status: 400,
      body: body.slice(0, 800),
    });
  });

  it('a 401 raises the sign-in signal and fails the request', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await script({ status: 401, body: '{"error":{"message":"Unauthorized"}}' });
    await expect(generateText({ model: await platformTextModel(), prompt: 'x' })).rejects.toThrow();
    expect(signals).toBe(1);
    expect(await sent()).toHaveLength(1);
  });

  it('a stream cut midway ends the generation with an error', async () => {
    await script({ stream: [text('Half a '), text('sentence')], cut: true });
    const errors: unknown[] = [];
    const result = streamText({ model: await platformTextModel(), prompt: 'x', onError: ({ error }) => void errors.push(error) });
    await result.consumeStream();
    expect(errors).toHaveLength(1);
  });

  it('the image model asks the image endpoint', async () => {
    await generateText({ model: await platformImageModel(), prompt: 'describe' });
    expect((await sent('model-image')).map((request) => request.path)).toEqual(['/api/sablewick/image/chat/completions']);
  });

  it('signed out: no handle, the sign-in text and one signal', async () => {
    bridge.answer('auth_session', null);
    await expect(platformTextModel({ taskId: 't' })).rejects.toThrow(notSignedInText);
    expect(signals).toBe(1);
    expect(bridge.callsOf('tally_get_company_identity')).toEqual([]);
  });

  it('a token that cannot be had raises the signal and fails with its text', async () => {
    bridge.fail('auth_access_token', 'Session expired. Sign in again.');
    await expect(generateText({ model: await platformTextModel(), prompt: 'x', maxRetries: 0 })).rejects.toThrow('Session expired. Sign in again.');
    expect(signals).toBe(1);
    expect(await sent()).toEqual([]);
  });

  it('the token goes only to the session origin, never over plain http to another machine', async () => {
    const wrapped = inferenceFetch('text', null, platform.origin);
    await expect(wrapped('http://127.0.0.2:9/api/sablewick/chat/completions', { method: 'POST', body: '{}' })).rejects.toThrow(/refused to send/);
    expect(bridge.callsOf('auth_access_token')).toEqual([]);
    bridge.answer('auth_session', { email: 'a', name: 'a', userId: 'u', expiresAtMs: 0, accessToken: 'x', apiOrigin: 'http://platform.example' });
    await expect(platformTextModel()).rejects.toThrow('The platform address must use https: http://platform.example');
  });
});
