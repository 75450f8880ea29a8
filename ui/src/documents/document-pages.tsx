// A PDF document shown as its pages, each an image the program renders. The pages' boxes are
// laid out from the page sizes before any page is drawn, so the scroll position never jumps;
// only the boxes near the view are made, the first page is drawn at once and the others as
// they come near the view. A page far out of view drops its image again, so scrolling
// through a long document holds only the pages around the view.
// A PDF sets its own page count and page shapes: the program answers the sizes of at most
// 10,000 pages (those are shown, with the true count), a page is never drawn lower than a
// few pixels whatever its shape, and at most three page images are asked for at once, so
// the page's commands always find a connection. A drawing the program is too busy for (503)
// is asked for again a little later.
// Zoom: the box's width, 100 % (a point as 96/72 CSS pixels) or 200 %.
import { LoaderCircle } from 'lucide-react';
import { useEffect, useMemo, useRef, useState } from 'react';
import { type DocumentPageSize, documentPageUrl, readDocumentPages } from './document-files';
import { errorText } from '../frame/text';

export type PageZoom = 'fit' | 1 | 2;

export const pageZooms: readonly { zoom: PageZoom; label: string }[] = [
  { zoom: 'fit', label: 'Fit width' },
  { zoom: 1, label: '100 %' },
  { zoom: 2, label: '200 %' },
];

// CSS pixels per PDF point at 100 %.
const pixelsPerPoint = 96 / 72;
// Room kept around each page inside the box, and between pages.
export const pageGap = 8;
// Pages drawn ahead of the view, and how far out a drawn page is kept, in box heights.
const drawAhead = 1;
const keepAround = 3;
// Rendered widths are rounded up to this step, so small changes of the box reuse images.
const widthStep = 64;
// The lowest a page is drawn, in CSS pixels: a page a point high and a mile wide still
// covers something, so a view never holds hundreds of them.
export const lowestPage = 8;
// Page images asked for at once by one sheet.
export const imagesAtOnce = 3;
// A drawing that failed is asked for again after this many seconds times its attempt, at
// most this many times.
const retrySeconds = 1;
const mostRetries = 4;

// The CSS width of a page at the zoom, for a box `boxWidth` pixels wide.
export function pageCssWidth(size: DocumentPageSize, zoom: PageZoom, boxWidth: number): number {
  if (zoom === 'fit') return Math.max(1, Math.floor(boxWidth - 2 * pageGap));
  return Math.max(1, Math.round(size.widthPt * pixelsPerPoint * zoom));
}

// The device-pixel width to render a page shown `cssWidth` wide at `ratio` device pixels per
// CSS pixel, rounded up to the step.
export function renderWidth(cssWidth: number, ratio: number): number {
  const exact = Math.max(1, cssWidth * (ratio > 0 ? ratio : 1));
  return Math.ceil(exact / widthStep) * widthStep;
}

// Each page's top and height in the box for the widths given; the last entry's end is the
// height of the whole column.
export function pageLayout(sizes: readonly DocumentPageSize[], widthOf: (size: DocumentPageSize) => number): { top: number; width: number; height: number }[] {
  let top = pageGap;
  return sizes.map((size) => {
    const width = widthOf(size);
    const height = Math.max(lowestPage, Math.round((width * size.heightPt) / Math.max(1, size.widthPt)));
    const box = { top, width, height };
    top += height + pageGap;
    return box;
  });
}

// The first page whose box ends at or below `y` (0-based; the count when none does).
function firstEndingBelow(layout: readonly { top: number; height: number }[], y: number): number {
  let low = 0;
  let high = layout.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    const box = layout[middle]!;
    if (box.top + box.height < y) low = middle + 1;
    else high = middle;
  }
  return low;
}

// The pages whose boxes lie within `margin` pixels of the view [viewTop, viewTop + viewHeight].
export function pagesNear(layout: readonly { top: number; height: number }[], viewTop: number, viewHeight: number, margin: number): Set<number> {
  const near = new Set<number>();
  const to = viewTop + viewHeight + margin;
  for (let index = firstEndingBelow(layout, viewTop - margin); index < layout.length && layout[index]!.top <= to; index += 1) near.add(index + 1);
  return near;
}

// Hands out at most `limit` turns at once to the page images of one sheet; the others wait
// in the order they asked.
export class ImageTurns {
  private running = 0;
  private readonly waiting: (() => void)[] = [];

  constructor(private readonly limit: number) {}

  // Calls `start` once a turn is free (at once when one is); the function returned gives
  // the turn back, or stops waiting for one. Calling it again does nothing.
  take(start: () => void): () => void {
    let state: 'waiting' | 'running' | 'done' = 'waiting';
    const begin = () => {
      state = 'running';
      start();
    };
    if (this.running < this.limit) {
      this.running += 1;
      begin();
    } else {
      this.waiting.push(begin);
    }
    return () => {
      if (state === 'running') {
        this.running -= 1;
        this.next();
      } else if (state === 'waiting') {
        const place = this.waiting.indexOf(begin);
        if (place >= 0) this.waiting.splice(place, 1);
      }
      state = 'done';
    };
  }

  private next(): void {
    while (this.running < this.limit && this.waiting.length > 0) {
      this.running += 1;
      this.waiting.shift()!();
    }
  }
}

// One page's image, asked for when the sheet's turns allow; a failed drawing (the program
// busy) is asked for again a few times, a little later each time.
function PageImage({ src, alt, turns, className }: { src: string; alt: string; turns: ImageTurns; className: string }) {
  const [attempt, setAttempt] = useState(0);
  const [granted, setGranted] = useState(false);
  const [failed, setFailed] = useState(false);
  const giveBack = useRef<(() => void) | null>(null);

  useEffect(() => {
    setGranted(false);
    setFailed(false);
    const release = turns.take(() => setGranted(true));
    giveBack.current = release;
    return () => {
      release();
      giveBack.current = null;
    };
  }, [turns, src, attempt]);

  useEffect(() => {
    if (!failed || attempt >= mostRetries) return;
    const timer = setTimeout(() => setAttempt((current) => current + 1), retrySeconds * 1000 * (attempt + 1));
    return () => clearTimeout(timer);
  }, [failed, attempt]);

  const finished = (ok: boolean) => {
    giveBack.current?.();
    giveBack.current = null;
    if (!ok) setFailed(true);
  };

  if (!granted) return null;
  return <img key={attempt} ref={releaseOnRemoval} src={src} alt={alt} className={className} decoding="async" draggable={false} onLoad={() => finished(true)} onError={() => finished(false)} />;
}

// A dropped page lets go of its decoded image at once: a removed element keeps it until the
// script engine collects the element, which a small heap may not do for a long time.
function releaseOnRemoval(image: HTMLImageElement | null): (() => void) | undefined {
  if (!image) return undefined;
  return () => image.removeAttribute('src');
}

// Any page size: at "Fit width" a page's width does not depend on it.
const firstGuess: DocumentPageSize = { widthPt: 612, heightPt: 792 };

type PagesState = { kind: 'loading' } | { kind: 'failed'; message: string } | { kind: 'ready'; count: number; sizes: DocumentPageSize[] };

// "3 pages", or the true count and how many of them are shown.
export function pageCountText(count: number, shown: number): string {
  const pages = count === 1 ? '1 page' : `${count} pages`;
  return shown < count ? `${pages}, the first ${shown} shown` : pages;
}

export function DocumentPages({ documentId, filename }: { documentId: string; filename: string }) {
  const [pages, setPages] = useState<PagesState>({ kind: 'loading' });
  const [zoom, setZoom] = useState<PageZoom>('fit');
  const [box, setBox] = useState({ width: 0, height: 0 });
  const [scrollTop, setScrollTop] = useState(0);
  // Pages drawn: near the view, plus those kept while still within reach.
  const [drawn, setDrawn] = useState<ReadonlySet<number>>(() => new Set([1]));
  const boxRef = useRef<HTMLDivElement | null>(null);
  // The sheet's images take turns (an image that goes gives its turn back).
  const [turns] = useState(() => new ImageTurns(imagesAtOnce));

  useEffect(() => {
    let current = true;
    setPages({ kind: 'loading' });
    setDrawn(new Set([1]));
    readDocumentPages(documentId).then(
      (answer) => current && setPages({ kind: 'ready', count: Math.max(answer.pageCount, answer.pages.length), sizes: answer.pages }),
      (failure: unknown) => current && setPages({ kind: 'failed', message: errorText(failure) }),
    );
    return () => {
      current = false;
    };
  }, [documentId]);

  // The box's size, read before the first paint and on every resize.
  useEffect(() => {
    const element = boxRef.current;
    if (!element) return;
    const read = () => setBox({ width: element.clientWidth, height: element.clientHeight });
    read();
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(read);
    observer.observe(element);
    return () => observer.disconnect();
  }, [pages.kind]);

  const sizes = pages.kind === 'ready' ? pages.sizes : null;
  const layout = useMemo(() => (sizes ? pageLayout(sizes, (size) => pageCssWidth(size, zoom, box.width)) : []), [sizes, zoom, box.width]);

  // Which pages to draw: those near the view are added, those far from it dropped.
  useEffect(() => {
    if (layout.length === 0 || box.height === 0) return;
    const near = pagesNear(layout, scrollTop, box.height, box.height * drawAhead);
    const keep = pagesNear(layout, scrollTop, box.height, box.height * keepAround);
    setDrawn((current) => {
      const next = new Set<number>();
      for (const page of current) if (keep.has(page)) next.add(page);
      for (const page of near) next.add(page);
      if (next.size === current.size && [...next].every((page) => current.has(page))) return current;
      return next;
    });
  }, [layout, scrollTop, box.height]);

  // Only the boxes near the view are made (drawn pages are always near it).
  const shown = useMemo(() => (layout.length === 0 || box.height === 0 ? [] : [...pagesNear(layout, scrollTop, box.height, box.height * keepAround)]), [layout, scrollTop, box.height]);

  const ratio = typeof window === 'undefined' ? 1 : window.devicePixelRatio || 1;
  const columnHeight = layout.length > 0 ? layout[layout.length - 1]!.top + layout[layout.length - 1]!.height + pageGap : 0;
  const columnWidth = useMemo(() => layout.reduce((widest, page) => Math.max(widest, page.width + 2 * pageGap), 0), [layout]);

  return (
    <div className="flex flex-col gap-2" data-testid="document-pages">
      <div className="flex items-center gap-2 text-sm text-slate-600">
        <span className="mr-auto" data-testid="page-count">
          {pages.kind === 'ready' ? pageCountText(pages.count, pages.sizes.length) : ''}
        </span>
        <span role="group" aria-label="Zoom" className="flex overflow-hidden rounded-md ring-1 ring-slate-300">
          {pageZooms.map((option) => (
            <button
              key={option.label}
              type="button"
              aria-pressed={zoom === option.zoom}
              className={`px-2 py-0.5 text-xs ${zoom === option.zoom ? 'bg-slate-800 text-white' : 'bg-white hover:bg-slate-50'}`}
              onClick={() => setZoom(option.zoom)}
            >
              {option.label}
            </button>
          ))}
        </span>
      </div>
      <div
        ref={boxRef}
        className="relative h-[32rem] overflow-auto rounded-lg border border-slate-200 bg-slate-100"
        data-testid="page-box"
        onScroll={(event) => setScrollTop(event.currentTarget.scrollTop)}
      >
        {pages.kind === 'loading' && (
          <>
            {/* The first page is asked for at once, beside the page sizes, at the width the
                layout will give it (so the laid-out page reuses the same image). */}
            {box.width > 0 && (
              <div className="absolute bg-white shadow-sm" style={{ top: pageGap, left: pageGap, width: pageCssWidth(firstGuess, 'fit', box.width) }} data-page={1} data-drawn="true">
                <PageImage turns={turns} src={documentPageUrl(documentId, 1, renderWidth(pageCssWidth(firstGuess, 'fit', box.width), ratio))} alt={`${filename}, page 1`} className="block w-full" />
              </div>
            )}
            <div className="pointer-events-none absolute inset-x-0 bottom-4 flex justify-center" role="status" aria-label="Loading preview">
              <LoaderCircle className="size-6 animate-spin text-slate-400" aria-hidden="true" />
            </div>
          </>
        )}
        {pages.kind === 'failed' && <p className="p-4 text-sm text-slate-600">{`Preview not available: ${pages.message}`}</p>}
        {sizes && box.width > 0 && (
          <div className="relative mx-auto" style={{ height: columnHeight, width: Math.max(columnWidth, box.width) }}>
            {shown.map((number) => {
              const page = layout[number - 1]!;
              return (
                <div
                  key={number}
                  className="absolute overflow-hidden bg-white shadow-sm"
                  style={{ top: page.top, left: Math.max(pageGap, (Math.max(columnWidth, box.width) - page.width) / 2), width: page.width, height: page.height }}
                  data-page={number}
                  data-drawn={drawn.has(number) ? 'true' : 'false'}
                >
                  {drawn.has(number) && <PageImage turns={turns} src={documentPageUrl(documentId, number, renderWidth(page.width, ratio))} alt={`${filename}, page ${number}`} className="block size-full" />}
                </div>
              );
            })}
          </div>
        )}
      </div>
    </div>
  );
}
