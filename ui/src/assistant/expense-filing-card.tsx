// The card of a receipt filing, in its three states: the documents being read, the plan for
// review (rows grouped by state, each with its include box and voucher picker), and the
// outcome. The card keeps its own copy of the rows while the user edits them and hands the
// edited rows back on "Attach". The reading state and the outcome lines are shared with the
// audit filing's card.
import { Check, ChevronDown } from 'lucide-react';
import { type ReactNode, useMemo, useState } from 'react';
import { Link } from 'react-router';
import type { ReviewCardState } from './approval';
import { compactToSlashed } from '../frame/dates';
import { Menu, MenuItem } from '../frame/menu';
import { formatMoney } from '../frame/money';
import { countStates, type ExpenseAttachRow, type ExpenseCandidate, type ExpenseFilingOutcome, type ExpenseReviewOutcome, type ExpenseReviewRequest, type ExpenseRowState } from './expense-filing-types';
import { registerResultCards, type ResultCardKind } from './result-cards';
import { ReviewCardFooter, ReviewCardHeader, ReviewNote } from './tool-cards';

const plural = (count: number, noun: string) => `${count} ${noun}${count === 1 ? '' : 's'}`;

// ---- Shared by both filing cards -----------------------------------------------------------

export interface ReadingProgress {
  ready: number;
  failed: number;
  total: number;
}

export function readingPercent({ ready, failed, total }: ReadingProgress): number {
  return total > 0 ? Math.round(((ready + failed) / total) * 100) : 0;
}

export function ReadingCard({ progress, label }: { progress: ReadingProgress; label: string }) {
  const percent = readingPercent(progress);
  const subtitle = `${progress.ready} ready${progress.failed > 0 ? ` · ${progress.failed} failed` : ''}`;
  return (
    <section className="rounded-lg border border-slate-200 bg-white" aria-label={label} data-card-state="reading">
      <ReviewCardHeader title={`Reading ${plural(progress.total, 'document')}`} subtitle={subtitle} />
      <div className="px-3 py-2">
        <div className="h-2 overflow-hidden rounded-full bg-slate-100" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={percent}>
          <div className="h-full bg-emerald-700" style={{ width: `${percent}%` }} />
        </div>
      </div>
    </section>
  );
}

// The live entries worth showing: every outcome, and the newest of the states still under
// way (a card's reading state gives way to its review).
export function shownLiveStates(entries: readonly unknown[]): ReviewCardState[] {
  const states = entries as ReviewCardState[];
  const lastOpen = states.findLastIndex((state) => state.kind !== 'result');
  return states.filter((state, index) => state.kind === 'result' || index === lastOpen);
}

// "2 attached, 1 skipped, 1 failed": the first count always, the others when not zero.
export function countsLine(first: string, counts: { skipped: number; failed: number }): string {
  const parts = [first];
  if (counts.skipped !== 0) parts.push(`${counts.skipped} skipped`);
  if (counts.failed !== 0) parts.push(`${counts.failed} failed`);
  return parts.join(', ');
}

export function FailedLinks({ results }: { results: readonly { ok: boolean; message: string | null; documentId: string }[] | undefined }) {
  const failed = (results ?? []).filter((result) => !result.ok);
  if (failed.length === 0) return null;
  return (
    <ul className="list-disc px-8 pb-2 text-sm text-red-800">
      {failed.map((result, index) => (
        <li key={`${result.documentId}-${index}`}>{result.message ?? result.documentId}</li>
      ))}
    </ul>
  );
}

export function NoticeCard({ label, children }: { label: string; children: ReactNode }) {
  return (
    <section aria-label={label} data-card-state="outcome">
      <ReviewNote>{children}</ReviewNote>
    </section>
  );
}

// ---- The review -----------------------------------------------------------------------------

const groupOrder: readonly [ExpenseRowState, string][] = [
  ['needs_review', 'Needs review'],
  ['matched', 'Matched'],
  ['unmatched', 'Not matched'],
  ['unreadable', 'Unreadable'],
];

export function reviewSubtitle(rows: readonly ExpenseAttachRow[]): string {
  const counts = countStates(rows);
  const unreadable = counts.unreadableCount > 0 ? ` · ${counts.unreadableCount} unreadable` : '';
  return `${counts.matchedCount} matched · ${counts.needsReviewCount} need review · ${counts.unmatchedCount} not matched${unreadable}`;
}

export const attachable = (row: ExpenseAttachRow) => row.include && row.selectedVoucherId !== null;

export function candidateLine(candidate: ExpenseCandidate, currency: string | null): string {
  const { voucher } = candidate;
  const number = (voucher.voucherNumber ?? '').trim() || '—';
  const party = (voucher.partyLedgerName ?? '').trim() || (voucher.contraLedgers ?? [])[0]?.trim() || '—';
  return `${compactToSlashed(voucher.date)} · ${voucher.voucherType} ${number} · ${formatMoney(voucher.amount, { currency })} · ${party}`;
}

function fieldsLine(row: ExpenseAttachRow, currency: string | null): string {
  const parts = [
    (row.vendorName ?? '').trim() || null,
    row.documentDate ? compactToSlashed(row.documentDate) : null,
    typeof row.totalAmount === 'number' ? formatMoney(row.totalAmount, { currency }) : null,
  ].filter((part): part is string => part !== null);
  return parts.length > 0 ? parts.join(' · ') : 'No fields extracted';
}

function VoucherPicker({ row, currency, busy, onPick }: { row: ExpenseAttachRow; currency: string | null; busy: boolean; onPick(candidate: ExpenseCandidate): void }) {
  const [filter, setFilter] = useState('');
  const selected = row.candidates.find((candidate) => candidate.voucherId === row.selectedVoucherId);
  const label = selected ? `${candidateLine(selected, currency)} (${selected.score})` : 'Select voucher…';
  const buttonClass = 'flex w-full items-center justify-between gap-2 rounded-md border border-slate-300 px-2 py-1 text-left text-xs disabled:opacity-50';
  if (busy || row.candidates.length === 0) {
    return (
      <button type="button" className={buttonClass} disabled>
        <span className="truncate">{label}</span>
      </button>
    );
  }
  const wanted = filter.trim().toLowerCase();
  const shown = row.candidates.filter((candidate) => wanted === '' || `${candidateLine(candidate, currency)} ${candidate.reasons.join(' ')}`.toLowerCase().includes(wanted));
  return (
    <Menu
      label={`Voucher for ${row.filename}`}
      triggerClassName={buttonClass}
      trigger={
        <>
          <span className="truncate">{label}</span>
          <ChevronDown className="size-3.5 shrink-0" aria-hidden="true" />
        </>
      }
    >
      {(close) => (
        <div className="flex w-96 max-w-[80vw] flex-col gap-1">
          <input
            type="search"
            className="rounded-md border border-slate-300 px-2 py-1 text-xs"
            placeholder="Filter candidates…"
            aria-label="Filter candidates…"
            value={filter}
            onChange={(event) => setFilter(event.target.value)}
          />
          {shown.length === 0 && <div className="px-2 py-1.5 text-xs text-slate-500">No candidates</div>}
          {shown.map((candidate) => (
            <MenuItem
              key={candidate.voucherId}
              onSelect={() => {
                onPick(candidate);
                close();
              }}
            >
              <span className="flex min-w-0 items-start gap-2">
                <Check className={`mt-0.5 size-3.5 shrink-0 ${candidate.voucherId === row.selectedVoucherId ? '' : 'invisible'}`} aria-hidden="true" />
                <span className="min-w-0">
                  <span className="block truncate text-xs">{candidateLine(candidate, currency)}</span>
                  <span className="block truncate text-xs text-slate-500">
                    Score {candidate.score} · {candidate.reasons.join(', ')}
                  </span>
                </span>
              </span>
            </MenuItem>
          ))}
        </div>
      )}
    </Menu>
  );
}

function ReviewRow({ row, currency, busy, onChange }: { row: ExpenseAttachRow; currency: string | null; busy: boolean; onChange(row: ExpenseAttachRow): void }) {
  const boxDisabled = busy || row.state === 'unreadable' || (row.state === 'unmatched' && row.selectedVoucherId === null);
  const picks = row.state === 'matched' || row.state === 'needs_review';
  return (
    <tr className="border-t border-slate-100 align-top" data-document={row.filename}>
      <td className="px-2 py-1.5">
        <input type="checkbox" aria-label={`Include ${row.filename}`} checked={row.include} disabled={boxDisabled} onChange={(event) => onChange({ ...row, include: event.target.checked })} />
      </td>
      <td className="max-w-64 px-2 py-1.5">
        <div className="flex min-w-0 items-center gap-1">
          <span className="truncate font-medium">{row.filename}</span>
          {row.docType && <span className="shrink-0 rounded bg-slate-100 px-1.5 text-xs text-slate-600">{row.docType}</span>}
        </div>
        <div className="text-xs text-slate-600">{fieldsLine(row, currency)}</div>
        {row.note && <div className="text-xs text-amber-800">{row.note}</div>}
      </td>
      <td className="min-w-48 px-2 py-1.5">
        {picks ? (
          <VoucherPicker
            row={row}
            currency={currency}
            busy={busy}
            onPick={(candidate) => onChange({ ...row, selectedVoucherId: candidate.voucherId, include: true, manualOverride: true, reason: candidate.reasons.join(', ') })}
          />
        ) : (
          '—'
        )}
      </td>
      <td className="px-2 py-1.5 text-xs text-slate-600">{row.reason || row.note || '—'}</td>
    </tr>
  );
}

// A review card's own copy of the rows while the user edits them, and its one answer: the
// first press makes the card busy and resolves the outcome; later presses do nothing.
export function useReviewRows<Row extends { documentId: string }, Outcome>(initial: readonly Row[], resolve: (outcome: Outcome) => void) {
  const [rows, setRows] = useState(() => initial.map((row) => ({ ...row })));
  const [busy, setBusy] = useState(false);
  const answer = (outcome: Outcome) => {
    if (busy) return;
    setBusy(true);
    resolve(outcome);
  };
  const change = (documentId: string) => (next: Row) => setRows((known) => known.map((row) => (row.documentId === documentId ? next : row)));
  return { rows, busy, answer, change };
}

export function ExpenseReviewCard({ request }: { request: ExpenseReviewRequest }) {
  const { rows, busy, answer, change } = useReviewRows<ExpenseAttachRow, ExpenseReviewOutcome>(request.result.rows, (outcome) => request.resolve(outcome));
  const count = rows.filter(attachable).length;
  const groups = useMemo(() => groupOrder.map(([state, label]) => ({ state, label, rows: rows.filter((row) => row.state === state) })).filter((group) => group.rows.length > 0), [rows]);
  return (
    <section className="rounded-lg border border-slate-200 bg-white" aria-label="Attach documents to expenses" data-card-state="review">
      <ReviewCardHeader title="Attach documents to expenses" subtitle={reviewSubtitle(rows)} />
      <div className="max-h-[50vh] overflow-auto">
        <table className="w-full text-left text-sm">
          <thead className="sticky top-0 bg-slate-50 text-xs text-slate-600">
            <tr>
              <th className="px-2 py-1.5 font-medium">Incl.</th>
              <th className="px-2 py-1.5 font-medium">Document</th>
              <th className="px-2 py-1.5 font-medium">Match</th>
              <th className="px-2 py-1.5 font-medium">Why</th>
            </tr>
          </thead>
          {groups.map((group) => (
            <tbody key={group.state} data-group={group.state}>
              <tr className="bg-slate-50">
                <th colSpan={4} className="px-2 py-1 text-xs font-semibold text-slate-700">
                  {group.label} · {group.rows.length}
                </th>
              </tr>
              {group.rows.map((row) => (
                <ReviewRow key={row.documentId} row={row} currency={request.currency} busy={busy} onChange={change(row.documentId)} />
              ))}
            </tbody>
          ))}
        </table>
      </div>
      <ReviewCardFooter
        busy={busy}
        confirmLabel={`Attach ${plural(count, 'document')}`}
        confirmDisabled={count === 0}
        onCancel={() => answer({ action: 'cancel' })}
        onConfirm={() => answer({ action: 'confirm', rows })}
      />
    </section>
  );
}

// ---- The outcome ----------------------------------------------------------------------------

export function ExpenseOutcomeCard({ outcome }: { outcome: ExpenseFilingOutcome }) {
  if ('cancelled' in outcome) return <NoticeCard label="Attach documents to expenses">Document attachment cancelled.</NoticeCard>;
  if (outcome.attached === false) return <NoticeCard label="Attach documents to expenses">{outcome.reason}</NoticeCard>;
  return (
    <section className="rounded-lg border border-slate-200 bg-white" aria-label="Attach documents to expenses" data-card-state="outcome">
      <div className="flex items-center justify-between gap-3 px-3 py-2">
        <span className="text-sm font-medium">{countsLine(`${outcome.linked} attached`, outcome)}</span>
        <Link to="/documents" className="text-sm text-emerald-800 underline">
          View in Documents
        </Link>
      </div>
      <FailedLinks results={outcome.results} />
    </section>
  );
}

// Registers a filing card kind: live, the newest state under way and the outcomes; stored,
// the outcomes.
export function registerFilingCards<R, O>({ kind, label, Review, Outcome }: { kind: ResultCardKind; label: string; Review(props: { request: R }): ReactNode; Outcome(props: { outcome: O }): ReactNode }) {
  const card = (state: ReviewCardState, key: number) => {
    if (state.kind === 'extracting') return <ReadingCard key={key} progress={state.progress as ReadingProgress} label={label} />;
    if (state.kind === 'pending') return <Review key={key} request={state.pending as R} />;
    return <Outcome key={key} outcome={state.result as O} />;
  };
  registerResultCards({
    kind,
    render: (entries, { live }) => (live ? shownLiveStates(entries).map(card) : entries.map((outcome, index) => <Outcome key={index} outcome={outcome as O} />)),
  });
}

registerFilingCards({ kind: 'attachDocuments', label: 'Attach documents to expenses', Review: ExpenseReviewCard, Outcome: ExpenseOutcomeCard });
