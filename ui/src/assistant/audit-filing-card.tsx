// The card of an audit filing, in its three states: the documents being read, the proposal
// for review (one row per document with its include box and checklist item), and the outcome.
import { auditCatalogue, auditGroups, auditItem, auditSection } from './audit-catalogue';
import type { AuditFilingOutcome, AuditFilingRow, AuditReviewOutcome, AuditReviewRequest } from './audit-checklist';
import { countsLine, FailedLinks, NoticeCard, registerFilingCards, useReviewRows } from './expense-filing-card';
import { ReviewCardFooter, ReviewCardHeader } from './tool-cards';

const cardLabel = 'File on audit checklist';
const skip = '';

export const filable = (row: AuditFilingRow) => row.include && row.readable && row.itemKey !== null;

export function auditReviewSubtitle(fyLabel: string, rows: readonly AuditFilingRow[]): string {
  const unreadable = rows.filter((row) => row.state === 'unreadable').length;
  return `${fyLabel} · ${auditSection.title}${unreadable > 0 ? ` · ${unreadable} could not be read` : ''}`;
}

// The row after the select changed: "Skip" leaves it out, an item files it there.
export function choose(row: AuditFilingRow, itemKey: string): AuditFilingRow {
  const item = itemKey === skip ? undefined : auditItem(itemKey);
  if (!item) return { ...row, itemKey: null, include: false, state: 'unmatched', manualOverride: true };
  return { ...row, itemKey: item.key, include: true, state: 'matched', readable: true, reason: `Mapped to ${item.title}`, manualOverride: true };
}

function ItemSelect({ row, busy, onChange }: { row: AuditFilingRow; busy: boolean; onChange(row: AuditFilingRow): void }) {
  const disabled = busy || row.state === 'unreadable';
  return (
    <select
      className="w-full rounded-md border border-slate-300 px-2 py-1 text-xs disabled:opacity-50"
      aria-label={`Checklist item for ${row.filename}`}
      value={row.itemKey ?? (row.manualOverride ? skip : 'pick')}
      disabled={disabled}
      onChange={(event) => onChange(choose(row, event.target.value))}
    >
      <option value="pick" disabled hidden>
        Pick an item
      </option>
      <option value={skip}>Skip</option>
      {auditGroups.map((group) => (
        <optgroup key={group.key} label={group.label}>
          {auditCatalogue
            .filter((item) => item.group === group.key)
            .map((item) => (
              <option key={item.key} value={item.key}>
                {item.title}
              </option>
            ))}
        </optgroup>
      ))}
    </select>
  );
}

export function AuditReviewCard({ request }: { request: AuditReviewRequest }) {
  const { rows, busy, answer, change } = useReviewRows<AuditFilingRow, AuditReviewOutcome>(request.rows, (outcome) => request.resolve(outcome));
  const count = rows.filter(filable).length;
  return (
    <section className="rounded-lg border border-slate-200 bg-white" aria-label={cardLabel} data-card-state="review">
      <ReviewCardHeader title={cardLabel} subtitle={auditReviewSubtitle(request.fyLabel, rows)} />
      <div className="max-h-[50vh] overflow-auto">
        <table className="w-full text-left text-sm">
          <thead className="sticky top-0 bg-slate-50 text-xs text-slate-600">
            <tr>
              <th className="px-2 py-1.5 font-medium">Incl.</th>
              <th className="px-2 py-1.5 font-medium">Document</th>
              <th className="px-2 py-1.5 font-medium">Checklist item</th>
            </tr>
          </thead>
          <tbody>
            {rows.map((row) => (
              <tr key={row.documentId} className="border-t border-slate-100 align-top" data-document={row.filename}>
                <td className="px-2 py-1.5">
                  <input
                    type="checkbox"
                    aria-label={`Include ${row.filename}`}
                    checked={row.include && row.itemKey !== null}
                    disabled={busy || row.state === 'unreadable'}
                    onChange={(event) => change(row.documentId)({ ...row, include: event.target.checked, manualOverride: true })}
                  />
                </td>
                <td className="max-w-72 px-2 py-1.5">
                  <div className="truncate font-medium">{row.filename}</div>
                  <div className="text-xs text-slate-600">{row.reason}</div>
                </td>
                <td className="min-w-56 px-2 py-1.5">
                  <ItemSelect row={row} busy={busy} onChange={change(row.documentId)} />
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      </div>
      <ReviewCardFooter
        busy={busy}
        confirmLabel={`File ${count} document${count === 1 ? '' : 's'}`}
        confirmDisabled={count === 0}
        onCancel={() => answer({ action: 'cancel' })}
        onConfirm={() => answer({ action: 'confirm', rows })}
      />
    </section>
  );
}

export function AuditOutcomeCard({ outcome }: { outcome: AuditFilingOutcome }) {
  if ('cancelled' in outcome) return <NoticeCard label={cardLabel}>Audit mapping cancelled.</NoticeCard>;
  if (outcome.attached === false) return <NoticeCard label={cardLabel}>{outcome.reason}</NoticeCard>;
  return (
    <section className="rounded-lg border border-slate-200 bg-white" aria-label={cardLabel} data-card-state="outcome">
      <ReviewCardHeader title={countsLine(`${outcome.linked} filed on ${outcome.fyLabel}`, outcome)} subtitle={auditSection.title} />
      <FailedLinks results={outcome.results} />
    </section>
  );
}

registerFilingCards({ kind: 'attachAuditDocuments', label: cardLabel, Review: AuditReviewCard, Outcome: AuditOutcomeCard });
