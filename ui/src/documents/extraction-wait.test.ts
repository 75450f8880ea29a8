import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeBridge } from '../testing/fake-bridge';
import { type ExtractionProgress, waitForExtraction } from './extraction-wait';

const statusEvent = 'document-status-changed';

describe('waiting for extraction', () => {
  let bridge: FakeBridge;
  // The back end's documents: id → status; an id missing here fails its read.
  let stored: Map<string, string>;
  let warnings: ReturnType<typeof vi.spyOn>;

  beforeEach(() => {
    bridge = new FakeBridge().install();
    stored = new Map();
    bridge.answer('document_get', ({ id }: Record<string, unknown>) => {
      const status = stored.get(String(id));
      if (status === undefined) throw `Document not found: ${String(id)}`;
      return { id, status, company: 'ACME Traders', links: [] };
    });
    warnings = vi.spyOn(console, 'warn').mockImplementation(() => {});
  });
  afterEach(() => {
    vi.useRealTimers();
    warnings.mockRestore();
    bridge.uninstall();
  });

  const reads = () => bridge.callsOf('document_get').length;

  it('answers at once, without listening, when every document is finished', async () => {
    stored.set('a', 'ready').set('b', 'failed').set('c', 'unsupported');
    const progress: ExtractionProgress[] = [];
    const result = await waitForExtraction(['a', 'b', 'c'], { onProgress: (p) => progress.push(p) });
    expect(result).toEqual({ ready: ['a'], failed: ['b', 'c'], timedOut: [] });
    expect(progress).toEqual([{ ready: 1, failed: 2, total: 3 }]);
    expect(bridge.calls.filter((call) => call.command !== 'document_get')).toEqual([]);
    expect(bridge.listenerCount(statusEvent)).toBe(0);
  });

  it('counts an id given twice, or with blanks around it, once; and nothing for no ids', async () => {
    stored.set('a', 'ready');
    const progress: ExtractionProgress[] = [];
    await expect(waitForExtraction([' a', 'a ', '', '  '], { onProgress: (p) => progress.push(p) })).resolves.toEqual({ ready: ['a'], failed: [], timedOut: [] });
    expect(progress).toEqual([{ ready: 1, failed: 0, total: 1 }]);
    expect(reads()).toBe(1);
    progress.length = 0;
    await expect(waitForExtraction([], { onProgress: (p) => progress.push(p) })).resolves.toEqual({ ready: [], failed: [], timedOut: [] });
    expect(progress).toEqual([{ ready: 0, failed: 0, total: 0 }]);
  });

  it('finishes on the events of its documents and ignores the others', async () => {
    stored.set('a', 'pending').set('b', 'extracting');
    const progress: ExtractionProgress[] = [];
    const waiting = waitForExtraction(['a', 'b'], { onProgress: (p) => progress.push(p), timeoutMs: 60_000 });
    await vi.waitFor(() => expect(reads()).toBe(4));
    bridge.emit(statusEvent, { documentId: 'other', status: 'ready', docType: null, error: null });
    bridge.emit(statusEvent, { documentId: 'a', status: null, docType: null, error: null });
    bridge.emit(statusEvent, { documentId: 'a', status: 'ready', docType: 'invoice', error: null });
    bridge.emit(statusEvent, { documentId: 'b', status: 'failed', docType: null, error: 'bad' });
    await expect(waiting).resolves.toEqual({ ready: ['a'], failed: ['b'], timedOut: [] });
    expect(progress.at(-1)).toEqual({ ready: 1, failed: 1, total: 2 });
    expect(bridge.listenerCount(statusEvent)).toBe(0);
  });

  it('ends at once when a document finished while the listener was being set up', async () => {
    stored.set('a', 'extracting');
    let first = true;
    bridge.answer('document_get', ({ id }: Record<string, unknown>) => {
      const answer = { id, status: stored.get('a'), links: [] };
      if (first) {
        first = false;
        // The worker finishes now; its event reaches no listener yet.
        stored.set('a', 'ready');
        bridge.emit(statusEvent, { documentId: 'a', status: 'ready', docType: null, error: null });
      }
      return answer;
    });
    const started = Date.now();
    await expect(waitForExtraction(['a'], { timeoutMs: 60_000 })).resolves.toEqual({ ready: ['a'], failed: [], timedOut: [] });
    expect(Date.now() - started).toBeLessThan(5_000);
    expect(bridge.listenerCount(statusEvent)).toBe(0);
  });

  it('answers the unfinished documents as timed out when the caller aborts', async () => {
    stored.set('a', 'ready').set('b', 'pending').set('c', 'extracting');
    const controller = new AbortController();
    const waiting = waitForExtraction(['a', 'b', 'c'], { abortSignal: controller.signal, timeoutMs: 60_000 });
    await vi.waitFor(() => expect(reads()).toBe(5));
    bridge.emit(statusEvent, { documentId: 'b', status: 'failed', docType: null, error: null });
    controller.abort();
    await expect(waiting).resolves.toEqual({ ready: ['a'], failed: ['b'], timedOut: ['c'] });
    expect(bridge.listenerCount(statusEvent)).toBe(0);
  });

  it('does not listen when the signal was aborted before the wait began', async () => {
    stored.set('a', 'pending');
    const controller = new AbortController();
    controller.abort();
    await expect(waitForExtraction(['a'], { abortSignal: controller.signal })).resolves.toEqual({ ready: [], failed: [], timedOut: ['a'] });
    expect(bridge.listenerCount(statusEvent)).toBe(0);
  });

  it('counts a document whose read fails as timed out when the time runs out', async () => {
    vi.useFakeTimers();
    stored.set('a', 'ready');
    const progress: ExtractionProgress[] = [];
    const waiting = waitForExtraction(['a', 'missing'], { onProgress: (p) => progress.push(p) });
    await vi.advanceTimersByTimeAsync(179_999);
    expect(progress.at(-1)).toEqual({ ready: 1, failed: 0, total: 2 });
    let done = false;
    void waiting.then(() => {
      done = true;
    });
    await vi.advanceTimersByTimeAsync(0);
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await expect(waiting).resolves.toEqual({ ready: ['a'], failed: [], timedOut: ['missing'] });
    expect(warnings).toHaveBeenCalledWith('[documents] document_get failed', 'Document not found: missing');
    expect(bridge.listenerCount(statusEvent)).toBe(0);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('leaves no listener or timer behind when several waits run at once', async () => {
    vi.useFakeTimers();
    stored.set('a', 'pending').set('b', 'pending');
    const first = waitForExtraction(['a'], { timeoutMs: 1_000 });
    const second = waitForExtraction(['a', 'b'], { timeoutMs: 5_000 });
    await vi.advanceTimersByTimeAsync(0);
    expect(bridge.listenerCount(statusEvent)).toBe(2);
    bridge.emit(statusEvent, { documentId: 'a', status: 'ready', docType: null, error: null });
    await expect(first).resolves.toEqual({ ready: ['a'], failed: [], timedOut: [] });
    await vi.advanceTimersByTimeAsync(5_000);
    await expect(second).resolves.toEqual({ ready: ['a'], failed: [], timedOut: ['b'] });
    expect(bridge.listenerCount(statusEvent)).toBe(0);
    expect(vi.getTimerCount()).toBe(0);
  });
});
