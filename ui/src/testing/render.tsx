// Rendering views in Vitest suites without a testing library: mount into a fresh element,
// act around every change, and wait for what the view should come to show.
import { act, type ReactNode } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { onTestFailed } from 'vitest';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

export interface Rendered {
  container: HTMLElement;
  unmount(): Promise<void>;
}

const mounted = new Set<Rendered>();

export async function render(view: ReactNode): Promise<Rendered> {
  const container = document.createElement('div');
  document.body.appendChild(container);
  let root: Root | null = null;
  await act(async () => {
    root = createRoot(container);
    root.render(view);
  });
  const rendered: Rendered = {
    container,
    async unmount() {
      mounted.delete(rendered);
      await act(async () => root?.unmount());
      container.remove();
    },
  };
  mounted.add(rendered);
  return rendered;
}

export async function unmountAll(): Promise<void> {
  for (const rendered of Array.from(mounted)) await rendered.unmount();
}

// Lets pending promises and the updates they cause run.
export async function settle(): Promise<void> {
  await act(async () => {
    for (let round = 0; round < 5; round += 1) await new Promise((resolve) => setTimeout(resolve, 0));
  });
}

export async function click(element: Element | null | undefined): Promise<void> {
  if (!element) throw new Error('nothing to click');
  await act(async () => {
    (element as HTMLElement).click();
  });
}

// The button whose text (trimmed) is exactly `text`.
export function buttonNamed(text: string, within: ParentNode = document.body): HTMLButtonElement | undefined {
  return Array.from(within.querySelectorAll('button')).find((button) => button.textContent?.trim() === text);
}

// Polls `probe` until it answers something truthy, letting the views update between polls.
// It has no time limit of its own: a loaded machine may take seconds for what takes
// milliseconds alone, and the test's limit ends a wait that never comes; a test that fails
// while waiting says what it waited for.
export async function waitFor<T>(probe: () => T, what = 'the condition'): Promise<NonNullable<T>> {
  let waiting = true;
  try {
    onTestFailed(() => {
      if (waiting) console.error(`the test failed while waiting for ${what}`);
    });
  } catch {
    // Called from a hook rather than a test: the hook's failure names its own step.
  }
  for (;;) {
    const value = probe();
    if (value) {
      waiting = false;
      return value as NonNullable<T>;
    }
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 10));
    });
  }
}

// A promise settled from outside, for a command that answers when the test says so.
export function deferred<T = unknown>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

// Types into an input or text area as the person would, then leaves it: the whole text at
// once, as one input event.
export async function typeInto(element: Element | null | undefined, text: string): Promise<void> {
  if (!element) throw new Error('nothing to type into');
  const field = element as HTMLInputElement | HTMLTextAreaElement;
  const setter = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(field), 'value')!.set!;
  await act(async () => {
    setter.call(field, text);
    field.dispatchEvent(new Event('input', { bubbles: true }));
    field.dispatchEvent(new FocusEvent('focusout', { bubbles: true }));
  });
}

// A key pressed in `element` (Enter with Ctrl, a key of an input method, …).
export async function pressKey(element: Element | null | undefined, init: KeyboardEventInit): Promise<void> {
  if (!element) throw new Error('nothing to press a key in');
  await act(async () => {
    element.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init }));
  });
}
