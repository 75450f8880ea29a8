// The statement card: what an extraction left in the chat. A statement shows its CSV's name,
// company, counts and ledger, a "Reveal" button for the CSV and the artifact's path; a file
// that is no statement shows one line instead. The card opens the statement in the mapping
// panel when the host offers that and the statement has rows.
import { FileSpreadsheet } from 'lucide-react';
import type { KeyboardEvent } from 'react';
import { pathFileName, plural } from '../frame/text';
import { registerResultCards, useResultCardHost } from './result-cards';
import { incompleteText, isStatementArtifact, isStatementType, type StatementExtraction } from '../statements/statement-artifact';
import { ReviewCardHeader } from './tool-cards';

export function statementCardTitle(artifact: StatementExtraction): string {
  if (artifact.csvPath) return pathFileName(artifact.csvPath);
  return artifact.filename || 'Statement extract';
}

export function statementCardSubtitle(artifact: StatementExtraction, openable: boolean): string {
  const mapped = artifact.rows.filter((row) => (row.counterpartyLedger ?? '').trim() !== '').length;
  const parts = [artifact.company?.trim() || null, plural(artifact.rows.length, 'row', 'rows'), `${mapped} mapped`, artifact.bankLedger?.trim() || null, openable ? 'Click to open preview' : null];
  return parts.filter((part): part is string => part !== null).join(' · ');
}

export function StatementCard({ artifact }: { artifact: StatementExtraction }) {
  const host = useResultCardHost();
  if (!isStatementType(artifact.docType)) {
    return (
      <p className="rounded-md border border-slate-200 bg-slate-50 px-3 py-2 text-sm text-slate-700" data-testid="statement-notice">
        Document classified as {artifact.docType}. No statement CSV saved.
      </p>
    );
  }
  const open = host.openExtraction && artifact.rows.length > 0 ? () => host.openExtraction!(artifact) : null;
  const onKeyDown = (event: KeyboardEvent) => {
    if (!open || event.target !== event.currentTarget || (event.key !== 'Enter' && event.key !== ' ')) return;
    event.preventDefault();
    open();
  };
  return (
    <section
      className={`rounded-lg border border-slate-200 bg-white ${open ? 'cursor-pointer hover:border-emerald-700' : ''}`}
      aria-label={`Statement: ${statementCardTitle(artifact)}`}
      data-testid="statement-card"
      {...(open ? { role: 'button', tabIndex: 0, onClick: open, onKeyDown } : {})}
    >
      <div onClick={(event) => event.stopPropagation()} className="cursor-auto">
        <ReviewCardHeader title={statementCardTitle(artifact)} subtitle={statementCardSubtitle(artifact, open !== null)} path={artifact.csvPath ?? null} />
      </div>
      <div className="flex flex-col gap-1 px-3 py-2 text-xs text-slate-600">
        {artifact.incomplete && (
          <p className="rounded-md bg-amber-50 px-2 py-1 text-sm text-amber-900" data-testid="statement-incomplete">
            {incompleteText(artifact.incomplete)}
          </p>
        )}
        <p className="flex items-center gap-1 break-all">
          <FileSpreadsheet className="size-3.5 shrink-0" aria-hidden="true" />
          {artifact.csvPath ? `Artifact: ${artifact.csvPath}` : 'CSV artifact path unavailable.'}
        </p>
      </div>
    </section>
  );
}

// One card per CSV: a later save of the same statement replaces the earlier.
export function latestPerCsv(entries: readonly unknown[]): StatementExtraction[] {
  const byPath = new Map<string, StatementExtraction>();
  const order: string[] = [];
  entries.forEach((entry, index) => {
    if (!isStatementArtifact(entry)) return;
    const key = entry.csvPath ? `csv:${entry.csvPath}` : `entry:${index}`;
    if (!byPath.has(key)) order.push(key);
    byPath.set(key, entry);
  });
  return order.map((key) => byPath.get(key)!);
}

registerResultCards({
  kind: 'extractions',
  render: (entries) =>
    latestPerCsv(entries).map((artifact, index) => <StatementCard key={artifact.csvPath ?? `notice-${index}`} artifact={artifact} />),
});
