// The company creation card: the folder and the Data folder it would be copied into while
// the tool waits for the user, then what became of it. An installed card watches
// TallyPrime's list of loaded companies until the new company shows up, so the user can
// start a chat with it; the watch stops with its card and starts again when a stored card
// is shown once more.
import { LoaderCircle } from 'lucide-react';
import { useEffect, useState } from 'react';
import { invokeCommand } from '../frame/bridge';
import { byteSizeText, plural } from '../frame/text';
import type { ReviewCardState } from './approval';
import type { CompanyCreationOutcome, CompanyCreationRequest, CompanyInstalled, TallyFolderInspection } from './company-folder-tools';
import { cardStates, registerResultCards, useResultCardHost } from './result-cards';
import { ReviewCardFooter, ReviewCardHeader, ReviewNote } from './tool-cards';

export const watchIntervalMs = 3000;
export const watchAttempts = 60;

export type CompanyWatchState = { status: 'watching' } | { status: 'found'; name: string } | { status: 'not-seen' };

// Asks TallyPrime for its loaded companies at once, then 3 s after each attempt that found no
// new one, 60 attempts in all. The first name not among `before` (compared exactly) is the new
// company. A failed call counts as an attempt. The returned function stops the watch.
export function watchForNewCompany(before: readonly string[], onChange: (state: CompanyWatchState) => void): () => void {
  const known = new Set(before);
  let stopped = false;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const attempt = async (number: number) => {
    const names = await invokeCommand<string[]>('tally_list_companies').catch(() => null);
    if (stopped) return;
    const found = Array.isArray(names) ? names.find((name) => !known.has(name)) : undefined;
    if (found !== undefined) onChange({ status: 'found', name: found });
    else if (number >= watchAttempts) onChange({ status: 'not-seen' });
    else timer = setTimeout(() => void attempt(number + 1), watchIntervalMs);
  };
  void attempt(1);
  return () => {
    stopped = true;
    if (timer !== null) clearTimeout(timer);
  };
}

function useNewCompanyWatch(before: readonly string[]): CompanyWatchState {
  const [state, setState] = useState<CompanyWatchState>({ status: 'watching' });
  useEffect(() => {
    setState({ status: 'watching' });
    return watchForNewCompany(before, setState);
  }, [before]);
  return state;
}

export function folderSummary(info: TallyFolderInspection): string {
  const parts = [
    info.version ? `v${info.version}` : null,
    info.sourceCompanyNumber ? `#${info.sourceCompanyNumber}` : null,
    typeof info.fileCount === 'number' ? plural(info.fileCount, 'file', 'files') : null,
    typeof info.byteSize === 'number' ? byteSizeText(info.byteSize) : null,
  ];
  return parts.filter((part): part is string => part !== null).join(' · ');
}

function Warnings({ warnings }: { warnings: readonly string[] }) {
  if (warnings.length === 0) return null;
  return (
    <ul className="list-disc pl-5 text-sm text-amber-800" data-testid="company-warnings">
      {warnings.map((warning, index) => (
        <li key={index}>{warning}</li>
      ))}
    </ul>
  );
}

export function CompanyCreationPendingCard({ request }: { request: CompanyCreationRequest }) {
  const [busy, setBusy] = useState(false);
  const { info } = request;
  const answer = (decision: 'confirm' | 'cancel') => {
    if (busy) return;
    setBusy(true);
    request.resolve(decision);
  };
  const rows: [string, string][] = [
    ['Tally folder', info.isTallyFolder ? 'Yes' : 'No'],
    ['Version', info.version || '—'],
    ['Source number', info.sourceCompanyNumber || '—'],
    ['Size', `${plural(info.fileCount, 'file', 'files')} · ${byteSizeText(info.byteSize)}`],
    ['Install into', request.dataDir],
  ];
  const summary = folderSummary(info);
  return (
    <section className="rounded-lg border border-slate-200 bg-white" aria-label="Create company from folder" data-testid="company-pending">
      <ReviewCardHeader title="Create company from folder" subtitle={summary ? `${request.sourcePath} · ${summary}` : request.sourcePath} />
      <div className="flex flex-col gap-2 px-3 py-2">
        <dl className="grid grid-cols-[auto_1fr] gap-x-4 gap-y-1 text-sm">
          {rows.map(([label, value]) => (
            <div key={label} className="contents">
              <dt className="text-slate-500">{label}</dt>
              <dd className="break-all">{value}</dd>
            </div>
          ))}
        </dl>
        <Warnings warnings={info.warnings} />
        <ReviewNote>Copies the folder into your Tally Data directory under a new company number. Source folder is left untouched.</ReviewNote>
      </div>
      <ReviewCardFooter busy={busy} confirmLabel="Create company" confirmDisabled={!info.isTallyFolder} onCancel={() => answer('cancel')} onConfirm={() => answer('confirm')} />
    </section>
  );
}

function WatchStatus({ state }: { state: CompanyWatchState }) {
  return (
    <div className="flex items-center gap-2 rounded-md bg-slate-100 px-3 py-2 text-sm text-slate-700" data-testid="company-watch" data-status={state.status}>
      {state.status === 'watching' && (
        <>
          <LoaderCircle className="size-4 animate-spin" aria-hidden="true" />
          Waiting for you to open it in Tally…
        </>
      )}
      {state.status === 'found' && `Loaded in Tally as ${state.name}`}
      {state.status === 'not-seen' && 'Not seen in Tally yet. Open Select Company and load it, then start a new chat with that company.'}
    </div>
  );
}

export function CompanyInstalledCard({ outcome }: { outcome: CompanyInstalled }) {
  const host = useResultCardHost();
  const watch = useNewCompanyWatch(outcome.companiesBefore);
  const version = outcome.version ? ` (data version ${outcome.version})` : '';
  return (
    <section className="rounded-lg border border-slate-200 bg-white" aria-label={`Installed as folder ${outcome.newNumber}`} data-testid="company-installed">
      <ReviewCardHeader title={`Installed as folder ${outcome.newNumber}`} subtitle={outcome.targetPath} path={outcome.targetPath} />
      <div className="flex flex-col gap-2 px-3 py-2">
        <p className="text-sm text-slate-700">Open it in Tally: Alt+F3 → Select Company → pick the new company{version}.</p>
        <Warnings warnings={outcome.warnings ?? []} />
        <WatchStatus state={watch} />
        {watch.status === 'found' && host.useInstalledCompany && (
          <button type="button" className="self-start rounded-md bg-emerald-800 px-3 py-1.5 text-sm font-medium text-white" onClick={() => host.useInstalledCompany!(watch.name)}>
            Use for new chat
          </button>
        )}
      </div>
    </section>
  );
}

function isInstalled(outcome: CompanyCreationOutcome): outcome is CompanyInstalled {
  return 'installed' in outcome && outcome.installed === true && typeof outcome.newNumber === 'string' && typeof outcome.targetPath === 'string' && Array.isArray(outcome.companiesBefore);
}

export function CompanyCreationResultCard({ outcome }: { outcome: CompanyCreationOutcome }) {
  if ('cancelled' in outcome && outcome.cancelled === true) return <ReviewNote>Company creation cancelled.</ReviewNote>;
  if (isInstalled(outcome)) return <CompanyInstalledCard outcome={outcome} />;
  if ('installed' in outcome && outcome.installed === false && typeof outcome.reason === 'string') return <ReviewNote>{outcome.reason}</ReviewNote>;
  return null;
}

export function CompanyCreationCard({ state }: { state: ReviewCardState }) {
  if (state.kind === 'pending') return <CompanyCreationPendingCard request={state.pending as CompanyCreationRequest} />;
  if (state.kind === 'result' && state.result !== null && typeof state.result === 'object') return <CompanyCreationResultCard outcome={state.result as CompanyCreationOutcome} />;
  return null;
}

registerResultCards({
  kind: 'companyImports',
  render: (entries, where) => cardStates(entries, where).map((state, index) => <CompanyCreationCard key={index} state={state} />),
});
