// The posting card: the confirmation before statement rows are written into TallyPrime (the
// counts, and every row as it will be sent), then the outcome. The chat page and the
// statement panel's hosts show it for each posting.
import { useState } from 'react';
import { displayOf, readCompact } from '../frame/dates';
import { formatMoney } from '../frame/money';
import type { ReviewCardState } from './approval';
import type { PostingOutcome, PostVouchersRequest } from '../statements/posting-types';
import { registerResultCards } from './result-cards';
import { ReviewCardFooter, ReviewCardHeader, ReviewNote } from './tool-cards';

const shownDate = (compact: string) => {
  const date = readCompact(compact);
  return date ? displayOf(date) : compact;
};

export function PostingConfirmCard({ request }: { request: PostVouchersRequest }) {
  const [busy, setBusy] = useState(false);
  const answer = (decision: 'confirm' | 'cancel') => {
    if (busy) return;
    setBusy(true);
    request.resolve(decision);
  };
  return (
    <section className="rounded-lg border border-slate-200 bg-white" aria-label="Post vouchers to Tally" data-testid="posting-card" data-state="pending">
      <ReviewCardHeader title="Post vouchers to Tally" subtitle={`${request.rowCount} vouchers via ${request.bankLedger}`} />
      <div className="flex flex-col gap-2 px-3 py-2 text-sm">
        <dl className="grid grid-cols-[auto_1fr] gap-x-4 gap-y-0.5">
          <dt className="text-slate-500">Account ledger</dt>
          <dd className="truncate">{request.bankLedger}</dd>
          <dt className="text-slate-500">Receipts</dt>
          <dd data-testid="posting-receipts">{request.receiptCount}</dd>
          <dt className="text-slate-500">Payments</dt>
          <dd data-testid="posting-payments">{request.paymentCount}</dd>
        </dl>
        <div className="max-h-64 overflow-auto rounded-md border border-slate-100">
          <table className="w-full text-xs">
            <thead className="bg-slate-50 text-left text-slate-500">
              <tr>
                <th className="px-2 py-1 font-medium">Date</th>
                <th className="px-2 py-1 font-medium">Counterparty ledger</th>
                <th className="px-2 py-1 text-right font-medium">Amount</th>
                <th className="px-2 py-1 font-medium">Dr/Cr</th>
              </tr>
            </thead>
            <tbody>
              {request.rows.map((row) => (
                <tr key={row.rowId} className="border-t border-slate-100" data-testid="posting-row">
                  <td className="px-2 py-1 whitespace-nowrap">{shownDate(row.date)}</td>
                  <td className="px-2 py-1">{row.counterpartyLedger}</td>
                  <td className="px-2 py-1 text-right tabular-nums">{formatMoney(row.amount)}</td>
                  <td className="px-2 py-1">{row.direction === 'dr' ? 'Dr' : 'Cr'}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
        <p className="rounded-md bg-amber-50 px-2 py-1 text-amber-900" data-testid="posting-warning">
          {request.warning}
        </p>
      </div>
      <ReviewCardFooter busy={busy} confirmLabel="Post vouchers" onCancel={() => answer('cancel')} onConfirm={() => answer('confirm')} />
    </section>
  );
}

export function PostingOutcomeCard({ outcome }: { outcome: PostingOutcome }) {
  if ('cancelled' in outcome) return <ReviewNote>Voucher posting cancelled.</ReviewNote>;
  if (!outcome.posted) return <ReviewNote>{outcome.reason}</ReviewNote>;
  const failed = outcome.results.filter((result) => !result.ok);
  return (
    <section className="rounded-lg border border-slate-200 bg-white" aria-label="Posting result" data-testid="posting-card" data-state="result">
      <ReviewCardHeader
        title={`Posted ${outcome.okCount} of ${outcome.results.length}`}
        subtitle={outcome.errorCount > 0 ? `${outcome.errorCount} failed — see the statement panel` : 'All vouchers created in Tally'}
      />
      {failed.length > 0 && (
        <ul className="flex flex-col gap-0.5 px-3 py-2 text-xs text-red-800">
          {failed.map((result) => (
            <li key={result.rowId}>{result.message}</li>
          ))}
        </ul>
      )}
    </section>
  );
}

// A card of the live list (pending or answered) or a stored outcome.
export function PostingCard({ entry }: { entry: ReviewCardState | PostingOutcome }) {
  if ('kind' in entry) {
    if (entry.kind === 'pending') return <PostingConfirmCard request={entry.pending as PostVouchersRequest} />;
    if (entry.kind === 'result') return <PostingOutcomeCard outcome={entry.result as PostingOutcome} />;
    return null;
  }
  return <PostingOutcomeCard outcome={entry} />;
}

registerResultCards({
  kind: 'postVouchers',
  render: (entries) => entries.map((entry, index) => <PostingCard key={index} entry={entry as ReviewCardState | PostingOutcome} />),
});
