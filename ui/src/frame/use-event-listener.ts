import { useEffect, useLayoutEffect, useRef } from 'react';
import { type EventHandler, listenEvent } from './bridge';

// Listens to `event` for as long as the view is shown, always calling the view's latest
// handler. The listener is removed when the view goes away, also when its registration
// completes only after that.
export function useEventListener<T = unknown>(event: string, handler: EventHandler<T>): void {
  const latest = useRef(handler);
  useLayoutEffect(() => {
    latest.current = handler;
  });
  useEffect(() => {
    let removed = false;
    let remove: (() => void) | null = null;
    listenEvent<T>(event, (shellEvent) => latest.current(shellEvent)).then(
      (removeListener) => {
        if (removed) removeListener();
        else remove = removeListener;
      },
      (failure: unknown) => console.error(`[bridge] could not listen to ${event}`, failure),
    );
    return () => {
      removed = true;
      remove?.();
    };
  }, [event]);
}
