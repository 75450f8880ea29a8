// How the assistant's tool calls look in the conversation: the approval card a gated call
// waits on (a change shown as a bookkeeper reads it, its parameters behind "Details"), the
// step card of every call with its status, and the pieces the review cards of the bigger
// tools share (header, footer, note).
import { type ReactNode, useState } from 'react';
import { ChevronRight, FolderOpen, LoaderCircle } from 'lucide-react';
import { invokeCommand } from '../frame/bridge';
import { JsonBlock } from '../frame/json-block';
import { unverifiedNote, writeOutcome, WriteRecord } from '../frame/write-record';
import { type ChatToolStep, stepStatusLabels, type ApprovalDecision, type ToolApprovalRequest, toolTitle } from './approval';
import { namesOtherCompany, noCompanyNamed, summarizeTallyXml } from './tally-xml-summary';
import { useWriteLookups, writeSummary, WriteSummaryView, writeToolNames, writtenText } from './write-summary';

const badgeColours: Record<string, string> = {
  'Awaiting Approval': 'bg-amber-100 text-amber-900',
  Running: 'bg-sky-100 text-sky-900',
  Pending: 'bg-slate-100 text-slate-700',
  Responded: 'bg-slate-100 text-slate-700',
  Completed: 'bg-emerald-100 text-emerald-900',
  Error: 'bg-red-100 text-red-900',
  Denied: 'bg-slate-200 text-slate-800',
  Refused: 'bg-red-100 text-red-900',
};

export function StatusBadge({ label }: { label: string }) {
  return <span className={`shrink-0 rounded-full px-2 py-0.5 text-xs font-medium ${badgeColours[label] ?? 'bg-slate-100 text-slate-700'}`}>{label}</span>;
}

// A step card's header: the tool's title and its state, opening and closing the card.
function StepCardHeader({ toolName, label, open, onToggle }: { toolName: string; label: string; open: boolean; onToggle: () => void }) {
  return (
    <button type="button" className="flex w-full items-center gap-2 px-3 py-2 text-left" aria-expanded={open} onClick={onToggle}>
      <ChevronRight className={`size-4 shrink-0 transition-transform ${open ? 'rotate-90' : ''}`} aria-hidden="true" />
      <span className="flex-1 truncate text-sm font-medium">{toolTitle(toolName)}</span>
      <StatusBadge label={label} />
    </button>
  );
}

// A raw envelope's card: what it will run and where, then the envelope as written. A company
// other than the chat's shows in the warning colour.
function TallyXmlBody({ envelope, chatCompany }: { envelope: string; chatCompany: string | null | undefined }) {
  const summary = summarizeTallyXml(envelope);
  const other = namesOtherCompany(summary, chatCompany);
  return (
    <div className="flex flex-col gap-1">
      <div className="text-sm font-medium" data-xml-summary="request">
        {summary.request}
      </div>
      <div className={`text-sm ${other ? 'font-medium text-amber-800' : 'text-slate-700'}`} data-xml-summary="company" data-other-company={other ? 'true' : undefined}>
        {summary.company ?? noCompanyNamed}
      </div>
      {summary.actions.map((action) => (
        <div key={action} className="text-sm text-slate-700" data-xml-summary="action">
          {action}
        </div>
      ))}
      <pre className="max-h-80 overflow-auto rounded-md bg-slate-50 p-2 text-xs whitespace-pre-wrap break-all" data-xml-summary="envelope">
        {envelope}
      </pre>
    </div>
  );
}

function Parameters({ value }: { value: unknown }) {
  return (
    <>
      <div className="mb-1 text-xs font-medium uppercase text-slate-500">Parameters</div>
      <JsonBlock value={value} />
    </>
  );
}

// A call that changes something shows what it changes as a bookkeeper reads it, with its
// parameters behind "Details"; a call that only reads shows its parameters.
function WriteBody({ request }: { request: ToolApprovalRequest }) {
  const lookups = useWriteLookups(request.toolName, request.input, request.company);
  const summary = writeSummary(request.toolName, request.input, request.company, lookups);
  if (!summary) return <Parameters value={request.input} />;
  return (
    <div className="flex flex-col gap-2">
      <WriteSummaryView summary={summary} />
      <details className="text-sm" data-approval-details="">
        <summary className="cursor-pointer text-slate-600">Details</summary>
        <div className="mt-1">
          <Parameters value={request.input} />
        </div>
      </details>
    </div>
  );
}

function ApprovalBody({ request }: { request: ToolApprovalRequest }) {
  const envelope = (request.input as { envelope?: unknown } | null)?.envelope;
  if (request.toolName === 'tally_xml' && typeof envelope === 'string') return <TallyXmlBody envelope={envelope} chatCompany={request.company} />;
  if (!request.readOnly) return <WriteBody request={request} />;
  return <Parameters value={request.input} />;
}

// One gated call waiting for the user. Open; its answers are disabled after the first click.
// "Always allow" is offered only for a tool that only reads.
export function ApprovalCard({ request }: { request: ToolApprovalRequest }) {
  const [clicked, setClicked] = useState<ApprovalDecision | null>(null);
  const answer = (decision: ApprovalDecision) => {
    if (clicked !== null) return;
    setClicked(decision);
    request.resolve(decision);
  };
  const working = (decision: ApprovalDecision, label: string) =>
    clicked === decision ? (
      <>
        <LoaderCircle className="size-4 animate-spin" aria-hidden="true" />
        Working…
      </>
    ) : (
      label
    );
  return (
    <section className="rounded-lg border border-amber-300 bg-white" aria-label={`Approval: ${request.title || toolTitle(request.toolName)}`} data-tool-call-id={request.toolCallId}>
      <header className="flex items-center justify-between gap-2 border-b border-amber-200 px-3 py-2">
        <span className="truncate text-sm font-medium">{request.title || toolTitle(request.toolName)}</span>
        <StatusBadge label={stepStatusLabels['approval-requested']} />
      </header>
      <div className="px-3 py-2">
        <ApprovalBody request={request} />
      </div>
      <footer className="flex items-center justify-between gap-2 px-3 pb-3">
        <button type="button" className="rounded-md border border-slate-300 px-3 py-1.5 text-sm disabled:opacity-50" disabled={clicked !== null} onClick={() => answer('deny')}>
          Cancel
        </button>
        <span className="flex gap-2">
          {request.readOnly && (
            <button type="button" className="inline-flex items-center gap-2 rounded-md border border-slate-300 px-3 py-1.5 text-sm disabled:opacity-50" disabled={clicked !== null} onClick={() => answer('always-allow')}>
              {working('always-allow', 'Always allow')}
            </button>
          )}
          <button type="button" className="inline-flex items-center gap-2 rounded-md bg-emerald-800 px-3 py-1.5 text-sm font-medium text-white disabled:opacity-50" disabled={clicked !== null} onClick={() => answer('approve')}>
            {working('approve', 'Allow')}
          </button>
        </span>
      </footer>
    </section>
  );
}

const finishedStates: ReadonlySet<string> = new Set(['output-available', 'output-error', 'output-denied']);

// One tool call with its status. A finished write is the record of what it changed; any other
// call is closed until the user opens it.
export function ToolStepCard({ step, company }: { step: ChatToolStep; company?: string | null }) {
  if (writeToolNames.has(step.toolName) && finishedStates.has(step.state)) return <WriteStepCard step={step} company={company} />;
  return <PlainStepCard step={step} />;
}

const changesTally: ReadonlySet<string> = new Set(['tally_xml', 'delete_voucher', 'save_ledger', 'record_journal', 'record_payable', 'undo_payable']);

// A finished write, open: what TallyPrime (or the store) said, the change as it was approved,
// and the parameters and result behind "Details". A finished deletion is not read back from
// TallyPrime: the voucher is gone.
function WriteStepCard({ step, company }: { step: ChatToolStep; company?: string | null }) {
  const [open, setOpen] = useState(true);
  const lookups = useWriteLookups(step.toolName, step.input, step.toolName === 'delete_voucher' ? null : company);
  const outcome = writeOutcome(step, {
    written: writtenText(step.toolName, step.input, step.output),
    cancelled: changesTally.has(step.toolName) ? 'Cancelled. Nothing was written to Tally.' : 'Cancelled. Nothing was changed.',
    note: unverifiedNote(step.output),
  });
  const summary = writeSummary(step.toolName, step.input, company, lookups);
  const number = outcome?.kind === 'written' ? ((step.output as { voucherNumber?: unknown } | null)?.voucherNumber ?? null) : null;
  const entry = summary?.entry && step.toolName === 'record_journal' && typeof number === 'string' ? { ...summary.entry, voucherNumber: number } : summary?.entry;
  const envelope = (step.input as { envelope?: unknown } | null)?.envelope;
  // A call that answered with TallyPrime's refusal finished, but wrote nothing: its badge
  // says so rather than "Completed".
  const label = outcome?.kind === 'refused' ? 'Refused' : stepStatusLabels[step.state];
  return (
    <section className="rounded-lg border border-slate-200 bg-white" aria-label={`Tool: ${toolTitle(step.toolName)}`} data-tool-call-id={step.toolCallId} data-state={step.state}>
      <StepCardHeader toolName={step.toolName} label={label} open={open} onToggle={() => setOpen((value) => !value)} />
      {open && outcome && (
        <div className="border-t border-slate-100 px-3 py-2">
          <WriteRecord outcome={outcome} input={step.input} output={step.output} errorText={step.errorText}>
            {step.toolName === 'tally_xml' && typeof envelope === 'string' ? (
              <TallyXmlBody envelope={envelope} chatCompany={company} />
            ) : summary ? (
              <WriteSummaryView summary={entry ? { ...summary, entry } : summary} asRecord />
            ) : null}
          </WriteRecord>
        </div>
      )}
    </section>
  );
}

// A call that reads, or one still under way: closed until the user opens it.
function PlainStepCard({ step }: { step: ChatToolStep }) {
  const [open, setOpen] = useState(false);
  const label = stepStatusLabels[step.state];
  const hasResult = step.output !== undefined || step.errorText !== undefined;
  return (
    <section className="rounded-lg border border-slate-200 bg-white" aria-label={`Tool: ${toolTitle(step.toolName)}`} data-tool-call-id={step.toolCallId} data-state={step.state}>
      <StepCardHeader toolName={step.toolName} label={label} open={open} onToggle={() => setOpen((value) => !value)} />
      {open && (
        <div className="flex flex-col gap-2 border-t border-slate-100 px-3 py-2">
          <div>
            <div className="mb-1 text-xs font-medium uppercase text-slate-500">Parameters</div>
            <JsonBlock value={step.input ?? {}} />
          </div>
          {hasResult && (
            <div>
              <div className="mb-1 text-xs font-medium uppercase text-slate-500">{step.errorText !== undefined ? 'Error' : 'Result'}</div>
              {step.errorText !== undefined && <div className="mb-1 rounded-md bg-red-50 p-2 text-xs text-red-800">{step.errorText}</div>}
              {step.output !== undefined &&
                (typeof step.output === 'string' ? <pre className="overflow-x-auto rounded-md bg-slate-50 p-2 text-xs whitespace-pre-wrap">{step.output}</pre> : <JsonBlock value={step.output} />)}
            </div>
          )}
        </div>
      )}
    </section>
  );
}

export function ReviewCardHeader({ title, subtitle, path }: { title: string; subtitle?: string; path?: string | null }) {
  return (
    <header className="flex items-start justify-between gap-3 border-b border-slate-200 px-3 py-2">
      <div className="min-w-0">
        <div className="truncate text-sm font-semibold">{title}</div>
        {subtitle && <div className="truncate text-xs text-slate-600">{subtitle}</div>}
      </div>
      {path && (
        <button
          type="button"
          className="inline-flex shrink-0 items-center gap-1 rounded-md border border-slate-300 px-2 py-1 text-xs"
          onClick={() => void invokeCommand('plugin:opener|reveal_item_in_dir', { paths: [path] }).catch((failure: unknown) => console.warn('[chat] reveal failed', failure))}
        >
          <FolderOpen className="size-3.5" aria-hidden="true" />
          Reveal
        </button>
      )}
    </header>
  );
}

export function ReviewCardFooter({
  busy,
  confirmLabel,
  confirmDisabled = false,
  onCancel,
  onConfirm,
}: {
  busy: boolean;
  confirmLabel: string;
  confirmDisabled?: boolean;
  onCancel(): void;
  onConfirm(): void;
}) {
  return (
    <footer className="flex items-center justify-end gap-2 px-3 py-2">
      <button type="button" className="rounded-md border border-slate-300 px-3 py-1.5 text-sm disabled:opacity-50" disabled={busy} onClick={onCancel}>
        Cancel
      </button>
      <button type="button" className="inline-flex items-center gap-2 rounded-md bg-emerald-800 px-3 py-1.5 text-sm font-medium text-white disabled:opacity-50" disabled={busy || confirmDisabled} onClick={onConfirm}>
        {busy ? (
          <>
            <LoaderCircle className="size-4 animate-spin" aria-hidden="true" />
            Working…
          </>
        ) : (
          confirmLabel
        )}
      </button>
    </footer>
  );
}

export function ReviewNote({ children }: { children: ReactNode }) {
  return <p className="rounded-md bg-slate-100 px-3 py-2 text-sm text-slate-600">{children}</p>;
}
