// The Ketrin dialog: runs the evaluation over every row of the statement, shows the calls'
// log (only the lines in view are drawn) beside a review table comparing each pick with the
// ledger the row has in TallyPrime, and applies the picks to the panel's rows in one step.
// Closing the dialog (Escape, "Close", a click beside it) stops the run.
import { type KeyboardEvent, memo, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import type { AccountKind, StatementRow } from './statement-artifact';
import { compactToSlashed } from '../frame/dates';
import { formatMoney } from '../frame/money';
import { Modal } from '../frame/modal';
import { checkOf, type KetrinResult, ketrinPicks, type LogLine, runKetrin, suspenseFallback, tallyLedgerOf, type Tone } from './ketrin';
import type { GroupDto, LedgerDto } from './statement-matching';

export const ketrinDescription = 'Lumidor Ketrin via Vercel AI Gateway · one ledger pick from the full chart · already-in-Tally rows are included so you can score old statements.';
const lineHeight = 18;
const reviewRowHeight = 40;
const overscan = 10;
// How often a run's new log lines and results are drawn (ms).
const viewInterval = 200;

const toneClass: Record<Tone, string> = { info: 'text-sky-300', muted: 'text-slate-400', ok: 'text-emerald-300', warn: 'text-amber-300', err: 'text-red-300' };

const timeText = (time: number) => {
  const date = new Date(time);
  const pad = (value: number, width = 2) => String(value).padStart(width, '0');
  return `${pad(date.getHours())}:${pad(date.getMinutes())}:${pad(date.getSeconds())}.${pad(date.getMilliseconds(), 3)}`;
};

type CrDrSort = null | 'dr' | 'cr';

export interface KetrinDialogProps {
  rows: readonly StatementRow[];
  candidates: readonly LedgerDto[];
  groups: readonly GroupDto[];
  accountKind: AccountKind;
  onOpenChange(open: boolean): void;
  onApply(picks: { rowId: string; ledgerName: string }[]): void;
}

export default function KetrinSuggestDialog({ rows, candidates, groups, accountKind, onOpenChange, onApply }: KetrinDialogProps) {
  const [results, setResults] = useState<Map<string, KetrinResult>>(new Map());
  const [log, setLog] = useState<LogLine[]>([]);
  const [busy, setBusy] = useState(false);
  const [blur, setBlur] = useState(false);
  const [search, setSearch] = useState('');
  const [position, setPosition] = useState(0);
  const [crdr, setCrdr] = useState<CrDrSort>(null);
  const controller = useRef<AbortController | null>(null);
  const fallback = useMemo(() => suspenseFallback(candidates, rows), [candidates, rows]);
  const narrationOf = useMemo(() => new Map(rows.map((row) => [row.id, row.narration.toLowerCase()])), [rows]);

  useEffect(() => () => controller.current?.abort(), []);

  // Log lines and results arrive in bursts, a few every tenth of a second: they are gathered
  // and shown together a few times a second, so a long run redraws the dialog (and paints
  // the page behind it) a few times a second rather than every frame.
  const pendingLines = useRef<LogLine[]>([]);
  const pendingResults = useRef<KetrinResult[]>([]);
  const flush = useRef<ReturnType<typeof setTimeout> | null>(null);
  const nextId = useRef(1);
  const show = () => {
    flush.current = null;
    const lines = pendingLines.current;
    const added = pendingResults.current;
    pendingLines.current = [];
    pendingResults.current = [];
    if (lines.length > 0) setLog((known) => known.concat(lines));
    if (added.length > 0) {
      setResults((known) => {
        const next = new Map(known);
        for (const entry of added) next.set(entry.rowId, entry);
        return next;
      });
    }
  };
  const showSoon = () => {
    if (flush.current === null) flush.current = setTimeout(show, viewInterval);
  };
  const addLine = (line: Omit<LogLine, 'id' | 'time' | 'search'>) => {
    const rowText = line.rowId ? (narrationOf.get(line.rowId) ?? '') : '';
    pendingLines.current.push({ ...line, id: nextId.current++, time: Date.now(), search: `${line.text} ${line.sensitive ?? ''} ${rowText}`.toLowerCase() });
    showSoon();
  };
  const addResult = (result: KetrinResult) => {
    pendingResults.current.push(result);
    showSoon();
  };
  useEffect(() => () => {
    if (flush.current !== null) clearTimeout(flush.current);
  }, []);

  const run = async () => {
    if (busy || rows.length === 0) return;
    controller.current?.abort();
    const mine = new AbortController();
    controller.current = mine;
    nextId.current = 1;
    pendingLines.current = [];
    pendingResults.current = [];
    setLog([]);
    setSearch('');
    setPosition(0);
    setResults(new Map(rows.map((row) => [row.id, { rowId: row.id, status: 'pending', error: null, tallyLedger: tallyLedgerOf(row), pick: null }])));
    setBusy(true);
    try {
      await runKetrin({
        rows,
        candidates,
        groups,
        accountKind,
        abortSignal: mine.signal,
        onResult: (result) => {
          if (controller.current === mine) addResult(result);
        },
        onLog: (line) => {
          if (controller.current === mine) addLine(line);
        },
      });
    } finally {
      if (controller.current === mine) {
        // The last lines and results land with the end of the run, before Apply can be used.
        if (flush.current !== null) clearTimeout(flush.current);
        show();
        setBusy(false);
      }
    }
  };
  const stop = () => {
    controller.current?.abort();
    // Rows not yet started are marked as the workers reach them.
  };
  const close = () => {
    controller.current?.abort();
    controller.current = null;
    onOpenChange(false);
  };

  const list = [...results.values()];
  const finished = list.filter((result) => result.status === 'done' || result.status === 'error').length;
  const percent = rows.length === 0 ? 0 : Math.round((100 * finished) / rows.length);
  const inTally = rows.filter((row) => tallyLedgerOf(row) !== null).length;
  const agree = list.filter((result) => result.status === 'done' && checkOf(result) === 'match').length;
  const tokens = list.reduce((sum, result) => sum + (result.pick?.inputTokens ?? 0), 0);
  const canApply = !busy && list.some((result) => result.status === 'done' && (result.pick?.label ?? '') !== '');

  const query = search.trim().toLowerCase();
  const hits = useMemo(() => (query === '' ? [] : log.flatMap((line, index) => (line.search.includes(query) ? [index] : []))), [log, query]);
  const current = hits.length === 0 ? -1 : hits[((position % hits.length) + hits.length) % hits.length]!;
  const onSearchKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== 'Enter') return;
    event.preventDefault();
    setPosition((value) => value + (event.shiftKey ? -1 : 1));
  };

  const ordered = useMemo(() => {
    const indexed = rows.map((row, index) => ({ row, index }));
    if (crdr === null) return indexed;
    return [...indexed].sort((a, b) => Number(a.row.direction !== crdr) - Number(b.row.direction !== crdr) || a.index - b.index);
  }, [rows, crdr]);
  const searchNarration = useCallback((narration: string) => {
    setSearch(narration);
    setPosition(0);
  }, []);
  const crdrLabel = crdr === null ? 'Sort by CR/DR' : crdr === 'dr' ? 'Sorted DR first, click for CR first' : 'Sorted CR first, click to clear';

  return (
    <Modal title="Ketrin auto-suggest" description={ketrinDescription} onClose={close} wide>
      <div className="flex flex-wrap items-center gap-2 text-sm">
        <button type="button" className="rounded bg-slate-900 px-3 py-1 text-white disabled:opacity-50" disabled={busy || rows.length === 0 || candidates.length === 0} onClick={() => void run()}>
          {busy ? 'Running…' : 'Run all extracted transactions'}
        </button>
        <button type="button" className="rounded border border-slate-300 px-3 py-1 disabled:opacity-50" disabled={!busy} onClick={stop}>
          Stop
        </button>
        <button
          type="button"
          className="rounded border border-slate-300 px-3 py-1 disabled:opacity-50"
          disabled={!canApply}
          onClick={() => {
            onApply(ketrinPicks(list, fallback));
            close();
          }}
        >
          Apply Ketrin picks to table
        </button>
        <button type="button" className="rounded border border-slate-300 px-3 py-1" aria-pressed={blur} onClick={() => setBlur((value) => !value)}>
          {blur ? 'Blur on' : 'Blur'}
        </button>
        <button type="button" className="ml-auto rounded border border-slate-300 px-3 py-1" onClick={close}>
          Close
        </button>
      </div>
      <div className="mt-2 flex flex-wrap items-center gap-2 text-xs">
        <span className="rounded bg-slate-100 px-1.5">{rows.length} extracted</span>
        <span className="rounded bg-slate-100 px-1.5">{inTally} in Tally</span>
        <span className="rounded bg-slate-100 px-1.5">{agree} Ketrin=Tally</span>
        <span className="rounded bg-slate-100 px-1.5">{formatMoney(tokens, { grouping: 'western' }).replace(/\.00$/, '')} in tokens</span>
        <div className="h-2 w-40 overflow-hidden rounded bg-slate-200" role="progressbar" aria-label="Ketrin progress" aria-valuenow={percent} aria-valuemin={0} aria-valuemax={100}>
          <div className="h-full bg-emerald-500" style={{ width: `${percent}%` }} />
        </div>
        <span>
          {finished}/{rows.length} rows · {percent}%
        </span>
      </div>
      <div className="mt-2 grid min-h-0 flex-1 grid-cols-1 gap-3 lg:grid-cols-2">
        <section className="flex min-h-0 flex-col rounded-lg bg-slate-950 p-2 text-slate-100" aria-label="Ketrin telemetry">
          <div className="flex items-center gap-2 text-xs">
            <span className="font-semibold tracking-wide">KETRIN TELEMETRY</span>
            <span className="text-slate-400">lumidor-ai/ketrin</span>
          </div>
          <div className="mt-1 flex items-center gap-1 text-xs">
            <input
              type="search"
              aria-label="Search narration or log…"
              placeholder="Search narration or log…"
              className={`min-w-0 flex-1 rounded bg-slate-800 px-2 py-0.5 ${blur && search !== '' ? 'blur-sm' : ''}`}
              value={search}
              onChange={(event) => {
                setSearch(event.target.value);
                setPosition(0);
              }}
              onKeyDown={onSearchKey}
            />
            <button type="button" className="rounded px-1" aria-label="Previous match" onClick={() => setPosition((value) => value - 1)}>
              ↑
            </button>
            <button type="button" className="rounded px-1" aria-label="Next match" onClick={() => setPosition((value) => value + 1)}>
              ↓
            </button>
            <span className="w-12 text-right tabular-nums">{query === '' ? '' : hits.length === 0 ? '0/0' : `${hits.indexOf(current) + 1}/${hits.length}`}</span>
          </div>
          <LogView lines={log} current={current} query={query} blur={blur} />
        </section>
        <section className="flex min-h-0 flex-col" aria-label="Review">
          <h3 className="text-sm font-semibold">Review</h3>
          <p className="text-xs text-slate-600">Compare Ketrin’s ledger to the Tally contra when the row is already booked.</p>
          <ReviewTable ordered={ordered} results={results} fallback={fallback} blur={blur} query={query} onSearch={searchNarration} crdrLabel={crdrLabel} onCrdr={() => setCrdr((value) => (value === null ? 'dr' : value === 'dr' ? 'cr' : null))} />
        </section>
      </div>
    </Modal>
  );
}

// The review table, only the rows in view drawn (each one fixed height, its texts cut to a
// line), so a run over a long statement keeps the page's work per update small.
function ReviewTable({
  ordered,
  results,
  fallback,
  blur,
  query,
  onSearch,
  crdrLabel,
  onCrdr,
}: {
  ordered: { row: StatementRow; index: number }[];
  results: ReadonlyMap<string, KetrinResult>;
  fallback: string;
  blur: boolean;
  query: string;
  onSearch(narration: string): void;
  crdrLabel: string;
  onCrdr(): void;
}) {
  const box = useRef<HTMLDivElement>(null);
  const [scrollTop, setScrollTop] = useState(0);
  const [height, setHeight] = useState(400);
  useEffect(() => {
    setHeight(box.current?.clientHeight || 400);
  }, []);
  const first = Math.max(0, Math.floor(scrollTop / reviewRowHeight) - overscan);
  const last = Math.min(ordered.length, Math.ceil((scrollTop + height) / reviewRowHeight) + overscan);
  return (
    <div
      ref={box}
      className="mt-1 min-h-0 flex-1 overflow-auto"
      onScroll={(event) => {
        setScrollTop(event.currentTarget.scrollTop);
        setHeight(event.currentTarget.clientHeight || 400);
      }}
    >
      {/* A narrow dialog scrolls the table sideways rather than squeezing the narration away. */}
      <table className="w-full min-w-[720px] table-fixed border-collapse text-xs [&_td]:px-1 [&_th]:px-1">
        <colgroup>
          <col className="w-8" />
          <col className="w-12" />
          <col />
          <col className="w-20" />
          <col className="w-28" />
          <col className="w-10" />
          <col className="w-28" />
          <col className="w-16" />
        </colgroup>
        <thead className="sticky top-0 bg-white">
          <tr className="border-b border-slate-200 text-left">
            <th className="py-1">#</th>
            <th className="py-1">
              <button type="button" aria-label={crdrLabel} title={crdrLabel} onClick={onCrdr}>
                CR/DR
              </button>
            </th>
            <th className="py-1">Narration</th>
            <th className="py-1 text-right">Amt</th>
            <th className="py-1">Ketrin ledger</th>
            <th className="py-1">p</th>
            <th className="py-1">In Tally</th>
            <th className="py-1">Check</th>
          </tr>
        </thead>
        <tbody>
          {first > 0 && <tr aria-hidden="true" style={{ height: first * reviewRowHeight }} />}
          {ordered.slice(first, last).map(({ row, index }) => (
            <ReviewRow key={row.id} row={row} index={index} result={results.get(row.id)} fallback={fallback} blur={blur} hit={query !== '' && row.narration.toLowerCase().includes(query)} onSearch={onSearch} />
          ))}
          {last < ordered.length && <tr aria-hidden="true" style={{ height: (ordered.length - last) * reviewRowHeight }} />}
        </tbody>
      </table>
    </div>
  );
}

// One row of the review table, drawn again only when its own result or look changes.
const ReviewRow = memo(function ReviewRow({
  row,
  index,
  result,
  fallback,
  blur,
  hit,
  onSearch,
}: {
  row: StatementRow;
  index: number;
  result: KetrinResult | undefined;
  fallback: string;
  blur: boolean;
  hit: boolean;
  onSearch(narration: string): void;
}) {
  const tally = result?.tallyLedger ?? tallyLedgerOf(row);
  const done = result?.status === 'done';
  const pick = done ? result.pick?.label || fallback : null;
  const probability = result?.pick?.probability;
  const check = result ? checkOf({ ...result, pick: done ? { ...result.pick!, label: pick } : null, tallyLedger: tally }) : tally ? 'pending' : 'no tally';
  return (
    <tr
      className={`cursor-pointer border-b border-slate-100 align-top [&_td]:truncate ${hit ? 'bg-amber-50' : ''}`}
      style={{ height: reviewRowHeight }}
      onClick={() => {
        if (row.narration) onSearch(row.narration);
      }}
      data-testid="ketrin-row"
    >
      <td className="py-1">{index + 1}</td>
      <td className="py-1">{row.direction.toUpperCase()}</td>
      <td className="py-1">
        <span className={`block truncate ${blur ? 'blur-sm' : ''}`}>
          {row.narration || '—'}
        </span>
        <span className="block truncate text-slate-500">
          {compactToSlashed(row.date)}
          {result?.status === 'running' ? ' · running' : result?.status === 'error' ? ` · ${result.error}` : ''}
        </span>
      </td>
      <td className={`py-1 text-right tabular-nums ${blur ? 'blur-sm' : ''}`}>{formatMoney(row.amount, { grouping: 'indian' })}</td>
      <td className="py-1">{pick ?? (done ? 'none' : '—')}</td>
      <td className="py-1">{typeof probability === 'number' ? `${Math.round(probability * 100)}%` : '—'}</td>
      <td className="py-1">{tally ?? '—'}</td>
      <td className="py-1">{check}</td>
    </tr>
  );
});

// The log, only the lines in view drawn; it follows the newest line unless a search holds
// the current match in the middle.
function LogView({ lines, current, query, blur }: { lines: LogLine[]; current: number; query: string; blur: boolean }) {
  const box = useRef<HTMLDivElement>(null);
  const [scrollTop, setScrollTop] = useState(0);
  const [height, setHeight] = useState(400);
  useEffect(() => {
    const element = box.current;
    if (!element) return;
    setHeight(element.clientHeight || 400);
    if (query === '') element.scrollTop = element.scrollHeight;
    else if (current >= 0) element.scrollTop = Math.max(0, current * lineHeight - element.clientHeight / 2);
  }, [lines.length, current, query]);
  if (lines.length === 0) {
    return <p className="mt-2 text-xs text-slate-400">Idle. Run all extracted transactions to watch ledger calls.</p>;
  }
  const first = Math.max(0, Math.floor(scrollTop / lineHeight) - overscan);
  const last = Math.min(lines.length, Math.ceil((scrollTop + height) / lineHeight) + overscan);
  return (
    <div ref={box} className="mt-1 min-h-40 flex-1 overflow-y-auto font-mono text-[11px]" onScroll={(event) => setScrollTop(event.currentTarget.scrollTop)} data-testid="ketrin-log">
      <div style={{ height: lines.length * lineHeight, position: 'relative' }}>
        {lines.slice(first, last).map((line, offset) => {
          const index = first + offset;
          const hit = query !== '' && line.search.includes(query);
          return (
            <div
              key={line.id}
              className={`absolute inset-x-0 truncate whitespace-pre px-1 ${index === current ? 'bg-amber-700/60' : hit ? 'bg-amber-900/40' : ''}`}
              style={{ top: index * lineHeight, height: lineHeight }}
              data-testid="ketrin-log-line"
            >
              <span className="text-slate-500">{timeText(line.time)} </span>
              <span className={toneClass[line.tone]}>{line.text}</span>
              {line.sensitive && <span className={`${toneClass[line.tone]} ${blur ? 'blur-sm' : ''}`}>{line.sensitive}</span>}
            </div>
          );
        })}
      </div>
    </div>
  );
}
