// Chunks fetched ahead of the moment they are needed, and components from such chunks that
// render at once when their chunk is already here.
import { type ComponentType, lazy, useState } from 'react';

// Runs `load` when the page is idle (at most two seconds on); answers a cancel. A failed
// load is left for the action that needs the chunk, which loads it again and shows why.
export function preloadWhenIdle(load: () => Promise<unknown>): () => void {
  const run = () => void load().catch(() => {});
  if (typeof window.requestIdleCallback === 'function') {
    const handle = window.requestIdleCallback(run, { timeout: 2000 });
    return () => window.cancelIdleCallback(handle);
  }
  const timer = window.setTimeout(run, 300);
  return () => window.clearTimeout(timer);
}

// A component from a chunk loaded on first use, with `preload` to fetch the chunk ahead (once;
// a failed fetch is tried again by the next use). React's `lazy` suspends on its first render
// even when the chunk has arrived, and its fallback then stays at least 300 ms; an element
// rendered after the chunk arrived takes the component directly instead. Each element keeps
// what it started with, so it is never mounted again when the chunk arrives.
export function lazyWithPreload<P extends object>(load: () => Promise<{ default: ComponentType<P> }>) {
  let loaded: ComponentType<P> | null = null;
  let loading: Promise<{ default: ComponentType<P> }> | null = null;
  const preload = () => {
    loading ??= load().then(
      (chunk) => {
        loaded = chunk.default;
        return chunk;
      },
      (failure: unknown) => {
        loading = null;
        throw failure;
      },
    );
    return loading;
  };
  const Lazy = lazy(preload);
  function Preloaded(props: P) {
    const [Component] = useState<ComponentType<P>>(() => loaded ?? Lazy);
    return <Component {...props} />;
  }
  return { Component: Preloaded, preload };
}
