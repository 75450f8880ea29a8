// A page that lists documents follows what changes them while it is open: the page's own
// documents-changed signal (imports, links, deletions here) and the back end's
// "document-status-changed" (a document imported elsewhere, read by the worker). A burst of
// changes calls the handler once a frame.
import { useEffect, useRef } from 'react';
import { listenEvent } from '../frame/bridge';
import { subscribeDocumentsChanged } from './document-client';

export const documentStatusChangedEvent = 'document-status-changed';

export function useDocumentChanges(handler: () => void): void {
  const latest = useRef(handler);
  useEffect(() => {
    latest.current = handler;
  });
  useEffect(() => {
    let frame = 0;
    let removed = false;
    const changed = () => {
      if (frame === 0) frame = requestAnimationFrame(() => {
        frame = 0;
        latest.current();
      });
    };
    const unsubscribe = subscribeDocumentsChanged(changed);
    let unlisten: (() => void) | null = null;
    listenEvent(documentStatusChangedEvent, changed).then(
      (remove) => {
        if (removed) remove();
        else unlisten = remove;
      },
      (failure: unknown) => console.error(`[documents] listen ${documentStatusChangedEvent} failed`, failure),
    );
    return () => {
      removed = true;
      cancelAnimationFrame(frame);
      unsubscribe();
      unlisten?.();
    };
  }, []);
}
