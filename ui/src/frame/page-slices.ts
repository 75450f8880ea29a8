// Long computations on the page's thread, cut into slices: between two slices the page
// handles input and draws, so no task of the computation runs much past `sliceMs`.

// Answers on the page's next task (a message, which no timer clamping delays).
export function yieldToPage(): Promise<void> {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

// Runs `steps` (a generator that yields after each small step) to its end, giving the page
// its turn whenever a slice has run `sliceMs`; answers the generator's result, or null when
// `signal` aborts first.
export async function runInSlices<T>(steps: Generator<unknown, T>, { signal, sliceMs = 20 }: { signal?: AbortSignal; sliceMs?: number } = {}): Promise<T | null> {
  let started = performance.now();
  for (;;) {
    if (signal?.aborted) return null;
    const next = steps.next();
    if (next.done) return next.value;
    if (performance.now() - started >= sliceMs) {
      await yieldToPage();
      started = performance.now();
    }
  }
}

// Runs the same generator at once, for callers off the page's thread or with small inputs.
export function runAtOnce<T>(steps: Generator<unknown, T>): T {
  for (;;) {
    const next = steps.next();
    if (next.done) return next.value;
  }
}
