// The import card: the dry run's counts and first findings while the tool waits for the user,
// then the import's counts and first refused rows. Import cards belong to their turn and are
// never stored.
import { useRef } from 'react';
import { pathFileName } from '../frame/text';
import type { ReviewCardState } from './approval';
import type { ImportExecuteResult, ImportLineError, ImportRequest } from './import-tools';
import { registerResultCards } from './result-cards';
import { ReviewCardFooter, ReviewCardHeader, ReviewNote } from './tool-cards';

export const shownErrors = 5;
export const shownWarnings = 3;
export const shownLineErrors = 8;

export function importButtonLabel(willCreate: number): string {
  return `Import ${willCreate} ${willCreate === 1 ? 'record' : 'records'}`;
}

function LineErrors({ entries, limit, tone }: { entries: readonly ImportLineError[]; limit: number; tone: 'error' | 'muted' }) {
  if (entries.length === 0) return null;
  return (
    <ul className={`text-sm ${tone === 'error' ? 'text-red-700' : 'text-slate-500'}`} data-testid={tone === 'error' ? 'import-errors' : 'import-warnings'}>
      {entries.slice(0, limit).map((entry, index) => (
        <li key={index}>
          Row {entry.row}: {entry.message}
        </li>
      ))}
    </ul>
  );
}

export function ImportPendingCard({ request }: { request: ImportRequest }) {
  const answered = useRef(false);
  const { dryRun } = request;
  const answer = (decision: 'confirm' | 'cancel') => {
    if (answered.current) return;
    answered.current = true;
    request.resolve(decision);
  };
  return (
    <section className="rounded-lg border border-slate-200 bg-white" aria-label="Import CSV to Tally" data-testid="import-pending">
      <ReviewCardHeader title="Import CSV to Tally" subtitle={`${pathFileName(request.path)} · ${request.entityType}`} />
      <div className="flex flex-col gap-2 px-3 py-2">
        <div className="flex flex-wrap gap-2" data-testid="import-counts">
          <ReviewNote>
            {dryRun.totalRows} rows · create {dryRun.willCreate} · alter {dryRun.willAlter}
          </ReviewNote>
          {dryRun.errorCount > 0 && <ReviewNote>{dryRun.errorCount} errors</ReviewNote>}
          {dryRun.warningCount > 0 && <ReviewNote>{dryRun.warningCount} warnings</ReviewNote>}
        </div>
        <LineErrors entries={dryRun.errors} limit={shownErrors} tone="error" />
        <LineErrors entries={dryRun.warnings} limit={shownWarnings} tone="muted" />
        <p className="text-xs text-slate-600">Writes to the active Tally company. Masters must exist before voucher rows; unbalanced vouchers are refused.</p>
      </div>
      <ReviewCardFooter busy={false} confirmLabel={importButtonLabel(dryRun.willCreate)} confirmDisabled={dryRun.willCreate === 0} onCancel={() => answer('cancel')} onConfirm={() => answer('confirm')} />
    </section>
  );
}

export function ImportResultCard({ result }: { result: ImportExecuteResult | { cancelled: true; message?: string } }) {
  if ('cancelled' in result && result.cancelled === true) {
    return <ReviewNote>{result.message ? `Import cancelled — ${result.message}` : 'Import cancelled.'}</ReviewNote>;
  }
  const done = result as ImportExecuteResult;
  return (
    <section className="rounded-lg border border-slate-200 bg-white" aria-label="Import complete" data-testid="import-result">
      <ReviewCardHeader title="Import complete" subtitle={done.entityType} />
      <div className="flex flex-col gap-2 px-3 py-2">
        <ReviewNote>
          created {done.created} · altered {done.altered} · errors {done.errors}
        </ReviewNote>
        <LineErrors entries={done.lineErrors ?? []} limit={shownLineErrors} tone="error" />
      </div>
    </section>
  );
}

export function ImportCard({ state }: { state: ReviewCardState }) {
  if (state.kind === 'pending') return <ImportPendingCard request={state.pending as ImportRequest} />;
  if (state.kind === 'result' && state.result !== null && typeof state.result === 'object') return <ImportResultCard result={state.result as ImportExecuteResult} />;
  return null;
}

registerResultCards({
  kind: 'csvImports',
  render: (entries) => (entries as ReviewCardState[]).map((state, index) => <ImportCard key={index} state={state} />),
});
