// The region on which files are dropped. While files are dragged over the window it shows an
// overlay; a drop hands the files to the owner. In the desktop window the paths come only from
// the shell's "drag-drop" event (the page never sees a path); in a browser on `serve` a drop
// has no paths, so the owner gets the dropped files themselves, or, when it needs paths, the
// zone stays off. Whether on or off, the zone stops a dropped file from replacing the page.
import { type ReactNode, useEffect, useRef, useState } from 'react';
import { Upload } from 'lucide-react';
import { desktopAvailable, listenEvent } from '../frame/bridge';
import { dropHint, dropTitle } from './documents-view';

export const dragDropEvent = 'drag-drop';

export interface FileDropZoneProps {
  enabled: boolean;
  title?: string;
  hint?: string;
  // The dropped paths (desktop window).
  onPaths(paths: string[]): void;
  // The dropped files (browser); without it the zone is off in a browser.
  onFiles?: (files: File[]) => void;
  // The console tag of a failure to listen.
  tag?: string;
  className?: string;
  children: ReactNode;
}

// Files, as a browser names them; the desktop window's web view names a file manager's drag
// by its list of file addresses.
const carriesFiles = (event: DragEvent) => {
  const types = Array.from(event.dataTransfer?.types ?? []);
  return types.includes('Files') || (desktopAvailable() && types.includes('text/uri-list'));
};

export function FileDropZone({ enabled, title = dropTitle, hint = dropHint, onPaths, onFiles, tag = '[documents]', className = '', children }: FileDropZoneProps) {
  const [over, setOver] = useState(false);
  const latest = useRef({ onPaths, onFiles });
  latest.current = { onPaths, onFiles };
  const inWindow = desktopAvailable();
  const active = enabled && (inWindow || onFiles !== undefined);

  // A file dropped anywhere never replaces the page.
  useEffect(() => {
    const cancel = (event: DragEvent) => {
      if (!carriesFiles(event)) return;
      event.preventDefault();
      // A file manager offers its files to copy.
      if (event.type === 'dragover' && event.dataTransfer) event.dataTransfer.dropEffect = 'copy';
    };
    window.addEventListener('dragover', cancel);
    window.addEventListener('drop', cancel);
    return () => {
      window.removeEventListener('dragover', cancel);
      window.removeEventListener('drop', cancel);
    };
  }, []);

  // The overlay: nested enter and leave events counted, files only.
  useEffect(() => {
    setOver(false);
    if (!active) return;
    let depth = 0;
    const enter = (event: DragEvent) => {
      if (!carriesFiles(event)) return;
      depth += 1;
      setOver(true);
    };
    const leave = (event: DragEvent) => {
      if (!carriesFiles(event)) return;
      depth = Math.max(0, depth - 1);
      if (depth === 0) setOver(false);
    };
    const drop = (event: DragEvent) => {
      depth = 0;
      setOver(false);
      if (inWindow || !carriesFiles(event)) return;
      const files = Array.from(event.dataTransfer?.files ?? []);
      if (files.length > 0) latest.current.onFiles?.(files);
    };
    window.addEventListener('dragenter', enter);
    window.addEventListener('dragleave', leave);
    window.addEventListener('drop', drop);
    return () => {
      window.removeEventListener('dragenter', enter);
      window.removeEventListener('dragleave', leave);
      window.removeEventListener('drop', drop);
    };
  }, [active, inWindow]);

  // The shell's drop with its paths.
  useEffect(() => {
    if (!active || !inWindow) return;
    let removed = false;
    let remove: (() => void) | null = null;
    listenEvent<{ paths?: unknown }>(dragDropEvent, (event) => {
      setOver(false);
      const paths = Array.isArray(event.payload?.paths) ? event.payload.paths.filter((path): path is string => typeof path === 'string' && path !== '') : [];
      if (paths.length > 0) latest.current.onPaths(paths);
    }).then(
      (removeListener) => {
        if (removed) removeListener();
        else remove = removeListener;
      },
      (failure: unknown) => console.error(`${tag} listen ${dragDropEvent} failed`, failure),
    );
    return () => {
      removed = true;
      remove?.();
    };
  }, [active, inWindow, tag]);

  return (
    <div className={`relative ${className}`} data-testid="drop-zone" data-active={active ? 'true' : 'false'}>
      {children}
      {over && (
        <div className="pointer-events-none absolute inset-0 z-20 flex flex-col items-center justify-center gap-2 rounded-lg border-2 border-dashed border-emerald-600 bg-emerald-50/90 text-emerald-900" data-testid="drop-overlay">
          <Upload className="size-8" aria-hidden="true" />
          <p className="text-base font-semibold">{title}</p>
          <p className="text-sm">{hint}</p>
        </div>
      )}
    </div>
  );
}
