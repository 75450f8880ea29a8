// The documents page's list: one row per document or search hit, only the rows in view (and a
// row holding the focus) drawn, each row a real check box and button, with its position in the
// whole list for assistive technology. Rows are drawn in list order, so reading and tab order
// follow the list.
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { flushSync } from 'react-dom';
import { FileImage, FileText, File as FileIcon, Link2 } from 'lucide-react';
import type { DocumentRecord } from './document-client';
import { byteSizeText } from '../frame/text';
import { createdText, type ListRows, mediaKind, type Positions, snippetRuns, typeLabel } from './documents-view';

const overscan = 6;

// The first row whose bottom lies below `top`.
function firstRowBelow(offsets: Float64Array, top: number): number {
  let low = 0;
  let high = offsets.length - 1;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (offsets[middle + 1]! <= top) low = middle + 1;
    else high = middle;
  }
  return low;
}

const statusStyles: Record<string, string> = {
  ready: 'bg-emerald-50 text-emerald-800 border-emerald-200',
  failed: 'bg-red-50 text-red-800 border-red-200',
  pending: 'bg-amber-50 text-amber-800 border-amber-200',
  extracting: 'bg-sky-50 text-sky-800 border-sky-200',
};

function Snippet({ text }: { text: string }) {
  const runs = useMemo(() => snippetRuns(text), [text]);
  return (
    <p className="line-clamp-2 text-xs text-slate-600" data-testid="document-snippet">
      {runs.map((run, index) => (run.bold ? <mark key={index} className="bg-amber-100 font-semibold text-slate-900">{run.text}</mark> : <span key={index}>{run.text}</span>))}
    </p>
  );
}

const MediaIcon = ({ mediaType }: { mediaType: string }) => {
  const kind = mediaKind(mediaType);
  const Icon = kind === 'image' ? FileImage : kind === 'pdf' ? FileText : FileIcon;
  return <Icon className="size-5 shrink-0 text-slate-500" aria-hidden="true" />;
};

interface RowProps {
  document: DocumentRecord;
  snippet: string | null;
  position: number;
  size: number;
  top: number;
  height: number;
  checked: boolean;
  open: boolean;
  onToggle(id: string): void;
  onOpen(document: DocumentRecord): void;
  onFocusRow(id: string | null): void;
}

const DocumentRow = memo(function DocumentRow({ document, snippet, position, size, top, height, checked, open, onToggle, onOpen, onFocusRow }: RowProps) {
  const failure = document.status === 'failed' && (document.error ?? '') !== '' ? document.error : null;
  return (
    <li
      className={`absolute inset-x-0 flex gap-3 border-b border-slate-100 px-3 py-2 ${open ? 'bg-emerald-50' : checked ? 'bg-slate-50' : 'bg-white'}`}
      style={{ top, height }}
      aria-setsize={size}
      aria-posinset={position + 1}
      data-testid="document-row"
      data-document-id={document.id}
      onFocus={() => onFocusRow(document.id)}
      onBlur={(event) => {
        if (!event.currentTarget.contains(event.relatedTarget as Node | null)) onFocusRow(null);
      }}
    >
      <input type="checkbox" className="mt-1 size-4 shrink-0" aria-label={`Select ${document.filename}`} checked={checked} onChange={() => onToggle(document.id)} />
      <button type="button" className="flex min-w-0 flex-1 flex-col gap-0.5 text-left" onClick={() => onOpen(document)}>
        <span className="flex min-w-0 items-center gap-2">
          <MediaIcon mediaType={document.mediaType} />
          <span className="min-w-0 truncate text-sm font-medium" title={document.filename}>
            {document.filename}
          </span>
          {document.docType && <span className="shrink-0 rounded border border-slate-200 bg-slate-50 px-1.5 text-xs text-slate-700">{typeLabel(document.docType)}</span>}
          {document.statementCsvPath && <span className="shrink-0 rounded border border-violet-200 bg-violet-50 px-1.5 text-xs text-violet-800">statement mapping</span>}
          <span className={`shrink-0 rounded border px-1.5 text-xs ${statusStyles[document.status] ?? 'border-slate-200 bg-slate-50 text-slate-600'}`} data-testid="document-status">
            {document.status}
          </span>
        </span>
        <span className="flex items-center gap-3 pl-7 text-xs text-slate-500">
          <span>{createdText(document.createdAt)}</span>
          <span>{byteSizeText(document.byteSize)}</span>
          {document.linkCount > 0 ? (
            <span className="flex items-center gap-1">
              <Link2 className="size-3" aria-hidden="true" />
              {document.linkCount}
            </span>
          ) : (
            <span>Unlinked</span>
          )}
        </span>
        {snippet !== null && (
          <span className="pl-7">
            <Snippet text={snippet} />
          </span>
        )}
        {failure && <span className="line-clamp-2 pl-7 text-xs text-red-700">{failure}</span>}
      </button>
    </li>
  );
});

export interface DocumentListProps {
  rows: ListRows;
  // The top of every row, and the list's height last (`rowOffsets`).
  offsets: Float64Array;
  positions: Positions;
  checked: ReadonlySet<string>;
  openId: string | null;
  emptyText: string;
  onToggle(id: string): void;
  onToggleAll(): void;
  onOpen(document: DocumentRecord): void;
}

export function DocumentList({ rows, offsets, positions, checked, openId, emptyText, onToggle, onToggleAll, onOpen }: DocumentListProps) {
  const { documents, snippets } = rows;
  const scroller = useRef<HTMLDivElement>(null);
  const [view, setView] = useState({ top: 0, height: 720 });
  const [focusedId, setFocusedId] = useState<string | null>(null);

  // The rows in view are drawn within the scroll's own frame, so no blank band shows.
  useLayoutEffect(() => {
    const element = scroller.current;
    if (!element) return;
    const read = () => setView((current) => (current.top === element.scrollTop && current.height === element.clientHeight ? current : { top: element.scrollTop, height: element.clientHeight }));
    const onScroll = () => flushSync(read);
    read();
    element.addEventListener('scroll', onScroll, { passive: true });
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(read);
    observer?.observe(element);
    return () => {
      element.removeEventListener('scroll', onScroll);
      observer?.disconnect();
    };
  }, []);

  const first = Math.max(0, firstRowBelow(offsets, view.top) - overscan);
  const last = Math.min(documents.length, firstRowBelow(offsets, view.top + view.height) + 1 + overscan);
  const shown: number[] = [];
  // The row holding the focus stays drawn, in its place, while it scrolls out of view.
  const focused = focusedId === null ? undefined : positions.get(focusedId);
  if (focused !== undefined && focused < first) shown.push(focused);
  for (let at = first; at < last; at += 1) shown.push(at);
  if (focused !== undefined && focused >= last && focused < documents.length) shown.push(focused);

  const listedChecked = useMemo(() => {
    let count = 0;
    for (const id of checked) if (positions.has(id)) count += 1;
    return count;
  }, [positions, checked]);
  const allBox = useRef<HTMLInputElement>(null);
  const all = documents.length > 0 && listedChecked === documents.length;
  const some = listedChecked > 0 && !all;
  useEffect(() => {
    if (allBox.current) allBox.current.indeterminate = some;
  }, [some]);
  const onFocusRow = useCallback((id: string | null) => setFocusedId(id), []);

  return (
    <div className="flex min-h-0 flex-1 flex-col rounded-lg border border-slate-200 bg-white">
      <div className="flex items-center gap-3 border-b border-slate-200 px-3 py-2 text-sm text-slate-600">
        <input ref={allBox} type="checkbox" className="size-4" aria-label="Select all documents" checked={all} disabled={documents.length === 0} onChange={onToggleAll} />
        <span>{checked.size > 0 ? `${checked.size} selected` : 'Select documents'}</span>
      </div>
      <div ref={scroller} className="relative min-h-0 flex-1 overflow-auto" data-scrolls data-testid="document-list">
        {documents.length === 0 ? (
          <p className="px-4 py-10 text-center text-sm text-slate-500" data-testid="documents-empty">
            {emptyText}
          </p>
        ) : (
          <ul className="relative" style={{ height: offsets[documents.length] }} aria-label="Documents">
            {shown.map((at) => {
              const document = documents[at]!;
              return (
                <DocumentRow
                  key={document.id}
                  document={document}
                  snippet={snippets?.[at] ?? null}
                  position={at}
                  size={documents.length}
                  top={offsets[at]!}
                  height={offsets[at + 1]! - offsets[at]!}
                  checked={checked.has(document.id)}
                  open={openId === document.id}
                  onToggle={onToggle}
                  onOpen={onOpen}
                  onFocusRow={onFocusRow}
                />
              );
            })}
          </ul>
        )}
      </div>
    </div>
  );
}
