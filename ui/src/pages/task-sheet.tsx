// The side sheet of one task: its header, details by kind, the agent's conversation, the
// actions that close it, its documents and its audit log. Resizable from its left edge; the
// width is kept in web storage.
import { useEffect, useMemo, useRef, useState, type KeyboardEvent as ReactKeyboardEvent, type PointerEvent as ReactPointerEvent } from 'react';
import { useNavigate } from 'react-router';
import { DocumentDetailSheet } from '../documents/document-detail-sheet';
import { getDocument, type DocumentView } from '../documents/document-client';
import { invokeCommand } from '../frame/bridge';
import { useChatList } from '../frame/chat-list';
import { errorText } from '../frame/text';
import { intakeItemsForDocuments, type IntakeRecord } from '../documents/intake-records';
import { undoPayable } from '../payables/payables';
import { AgentConversationView } from '../rules/agent-conversation-view';
import type { AgentMessage } from '../rules/agent-conversation';
import type { BoardTask } from '../tasks/board-load';
import { runDocument } from '../payables/document-runner';
import { RecordPayableDialog } from '../payables/record-payable-slot';
import { dismissTask, linkTaskToVoucher, markPaidOtherwise, rejectTaskCandidates, undoTaskLink } from '../tasks/task-actions';
import {
  amountText,
  clampSheetWidth,
  closedStateLabel,
  dateText,
  dayOf,
  displayTitle,
  idChipText,
  idChipTitle,
  isClosed,
  kindLabel,
  sheetWidthKey,
  sheetWidthStep,
  storedSheetWidth,
  timeText,
} from '../tasks/task-board';
import { actorName, auditLog, awaitingPaymentLines, deriveProposal, openDocumentWord, provideStatementText, statementLine } from './task-sheet-text';
import { openTaskChat } from '../assistant/task-chat';
import { taskEvents } from '../tasks/task-store';
import type { TaskEvent } from '../tasks/task-types';

export const couldNotOpenText = 'Could not open the file.';
const linkOnlyTitle = 'Attach the invoice as evidence without recording a bill (small spend without a GST invoice)';
const rulesTitle = 'Ask the rule engine which rule fits this document and let its agent record it';

function readWidth(): number {
  let stored: string | null = null;
  try {
    stored = window.localStorage.getItem(sheetWidthKey);
  } catch {
    stored = null;
  }
  return storedSheetWidth(stored, window.innerWidth);
}

function saveWidth(width: number): void {
  try {
    window.localStorage.setItem(sheetWidthKey, String(width));
  } catch {
    // A full or refused storage keeps the width for this page only.
  }
}

// The sheet's width: stored, clamped to the window, re-clamped on resize.
export function useSheetWidth(): [number, (width: number, save: boolean) => void] {
  const [width, setWidth] = useState(readWidth);
  useEffect(() => {
    const onResize = () => setWidth((current) => clampSheetWidth(current, window.innerWidth));
    window.addEventListener('resize', onResize);
    return () => window.removeEventListener('resize', onResize);
  }, []);
  const change = (next: number, save: boolean) => {
    const clamped = clampSheetWidth(next, window.innerWidth);
    setWidth(clamped);
    if (save) saveWidth(clamped);
  };
  return [width, change];
}

function record(value: unknown): Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
}

function text(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

// A candidate's master id comes as a number from the run and as a text from older tasks.
function hasMasterId(candidate: Record<string, unknown>): boolean {
  const id = candidate.masterId;
  return (typeof id === 'number' && Number.isFinite(id)) || (typeof id === 'string' && id.trim() !== '');
}

export interface TaskSheetProps {
  entry: BoardTask;
  busy: boolean;
  company: string;
  // The companies known to TallyPrime, for "Assign a company".
  companies: readonly string[];
  // Runs an action the board's way: busy, message, reload.
  onAction: (action: () => Promise<string | null | void>) => Promise<void>;
  onOpenTask: (id: string) => void;
  onClose: () => void;
  onChanged: () => void;
}

interface Loaded {
  taskId: string;
  events: TaskEvent[];
  records: IntakeRecord[];
  documents: DocumentView[];
}

export function TaskSheet({ entry, busy, company, companies, onAction, onOpenTask, onClose, onChanged }: TaskSheetProps) {
  const { task } = entry;
  const navigate = useNavigate();
  const { refreshChats } = useChatList();
  const [width, setWidth] = useSheetWidth();
  const panel = useRef<HTMLDivElement>(null);
  const drag = useRef<{ startX: number; startWidth: number; width: number } | null>(null);
  const [loaded, setLoaded] = useState<Loaded | null>(null);
  const [note, setNote] = useState('');
  const [ruleMessage, setRuleMessage] = useState<{ text: string; error: boolean } | null>(null);
  const [findingRule, setFindingRule] = useState(false);
  const [openFailed, setOpenFailed] = useState(false);
  const [conversation, setConversation] = useState<AgentMessage[] | null>(null);
  const [recording, setRecording] = useState<{ candidate: Record<string, unknown> | null } | null>(null);
  const [shownDocument, setShownDocument] = useState<DocumentView | null>(null);

  useEffect(() => {
    panel.current?.focus();
  }, []);

  // An action disables the button that ran it, and a changed task may redraw the sheet without
  // the button that had the focus (the record form's "Record & settle" goes with the
  // candidates); the focus then falls to the page and Escape would no longer reach the sheet.
  // It comes back to the sheet once nothing holds it.
  const dialogOpen = recording !== null || shownDocument !== null;
  useEffect(() => {
    if (busy || dialogOpen) return;
    const active = document.activeElement;
    if (active === null || active === document.body) panel.current?.focus();
  }, [busy, dialogOpen, task]);

  const documentKey = entry.documentIds.join('\n');
  useEffect(() => {
    setNote('');
    setRuleMessage(null);
    setOpenFailed(false);
    setConversation(null);
    let current = true;
    const ids = documentKey === '' ? [] : documentKey.split('\n');
    Promise.all([
      taskEvents(task.id).catch(() => [] as TaskEvent[]),
      intakeItemsForDocuments(ids).catch(() => [] as IntakeRecord[]),
      Promise.all(ids.map((id) => getDocument(id))).then((documents) => documents.filter((document): document is DocumentView => document !== null)),
    ]).then(([events, records, documents]) => {
      if (current) setLoaded({ taskId: task.id, events, records, documents });
    });
    return () => {
      current = false;
    };
  }, [task.id, task.updatedAt, documentKey]);

  const own = loaded?.taskId === task.id ? loaded : null;
  const records = own?.records ?? entry.records;
  const documents = own?.documents ?? [];
  const main = documents.find((document) => document.id === task.documentId) ?? null;
  const closed = isClosed(task);
  const detail = record(task.detail);
  const invoice = detail.invoice !== null && typeof detail.invoice === 'object' ? record(detail.invoice) : null;
  const proposal = useMemo(
    () => deriveProposal(conversation, task.type === 'handle_document' ? (detail.proposal ?? null) : null),
    [conversation, task.type, detail.proposal],
  );
  const audit = useMemo(() => (own ? auditLog(task, own.events, own.records) : []), [own, task]);
  const badge = closedStateLabel(task) ?? (task.status === 'snoozed' ? 'In progress' : 'Open');
  const title = displayTitle(task);

  const onKeyDown = (event: ReactKeyboardEvent) => {
    if (event.key === 'Escape' && !recording && !shownDocument) {
      event.stopPropagation();
      onClose();
    }
  };

  const onHandleKey = (event: ReactKeyboardEvent) => {
    if (event.key === 'ArrowLeft' || event.key === 'ArrowRight') {
      event.preventDefault();
      setWidth(width + (event.key === 'ArrowLeft' ? sheetWidthStep : -sheetWidthStep), true);
    }
  };
  const onPointerDown = (event: ReactPointerEvent) => {
    drag.current = { startX: event.clientX, startWidth: width, width };
    (event.currentTarget as HTMLElement).setPointerCapture?.(event.pointerId);
  };
  const onPointerMove = (event: ReactPointerEvent) => {
    if (!drag.current) return;
    drag.current.width = drag.current.startWidth + (drag.current.startX - event.clientX);
    setWidth(drag.current.width, false);
  };
  const onPointerUp = () => {
    if (!drag.current) return;
    setWidth(drag.current.width, true);
    drag.current = null;
  };

  const reveal = async () => {
    if (!main) return;
    setOpenFailed(false);
    try {
      await invokeCommand('document_reveal', { id: main.id });
    } catch {
      setOpenFailed(true);
    }
  };

  const discuss = () =>
    onAction(async () => {
      const { chatId, draft } = await openTaskChat(task, company);
      await refreshChats();
      void navigate(`/chat/${chatId}`, { state: draft === null ? null : { draft } });
    });

  // A document without company: the chosen company is stored, then the document runs again
  // (which closes this task).
  const assignCompany = (chosen: string) => {
    const documentId = task.documentId;
    if (chosen === '' || !documentId) return;
    void onAction(async () => {
      await invokeCommand('document_set_company', { id: documentId, company: chosen });
      await runDocument(documentId);
    });
  };

  const handleWithRules = async () => {
    setFindingRule(true);
    setRuleMessage(null);
    try {
      const { handleTaskWithRules } = await import('../rules/rule-routing');
      const answer = await handleTaskWithRules(task);
      setRuleMessage(answer.matched ? { text: `Handed to the rule agent: ${answer.reason}`, error: false } : { text: answer.reason, error: true });
      onChanged();
    } catch (failure) {
      setRuleMessage({ text: `Could not run the rules: ${errorText(failure)}`, error: true });
    } finally {
      setFindingRule(false);
    }
  };

  const settlements = Array.isArray(record(detail.payable).settlements) ? (record(detail.payable).settlements as unknown[]) : [];
  const canUndoPayable = task.type === 'awaiting_payment' && (!closed || (task.status === 'done' && settlements.length > 0 && task.resolvedBy !== 'system'));
  const canHandleWithRules = !closed && task.documentId !== null && ['confirm_match', 'provide_statement', 'review_document'].includes(task.type);
  const candidates = Array.isArray(detail.candidates) ? detail.candidates.map(record) : [];

  return (
    <div
      ref={panel}
      role="dialog"
      aria-label={title}
      tabIndex={-1}
      className="fixed inset-y-0 right-0 z-40 flex bg-white shadow-xl ring-1 ring-slate-200 outline-none"
      style={{ width }}
      onKeyDown={onKeyDown}
      data-testid="task-sheet"
    >
      <div
        role="separator"
        aria-orientation="vertical"
        aria-label="Drag to resize"
        title="Drag to resize"
        aria-valuenow={width}
        tabIndex={0}
        className="w-1.5 shrink-0 cursor-col-resize bg-slate-100 hover:bg-slate-300"
        onKeyDown={onHandleKey}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={onPointerUp}
      />
      <div className="flex min-w-0 flex-1 flex-col gap-4 overflow-auto p-4 text-sm">
        <header className="flex flex-col gap-1">
          <div className="flex items-center gap-2 text-xs text-slate-500">
            <span className="font-medium text-slate-700">{kindLabel(task)}</span>
            <span className="rounded bg-slate-100 px-1">{badge}</span>
            {task.status === 'snoozed' && task.snoozeUntil && <span>until {dayOf(task.snoozeUntil)}</span>}
            <button type="button" className="ml-auto rounded px-2 py-0.5 ring-1 ring-slate-300" onClick={onClose}>
              Close
            </button>
          </div>
          <h2 className="text-base font-semibold">{title}</h2>
          <p className="text-xs text-slate-500">
            <span title={idChipTitle(task.id)}>{idChipText(task.id)}</span> · {task.company.trim() || 'No company'} · created {timeText(task.createdAt)}
            {records.length > 1 ? ` · received ${records.length}×` : ''}
          </p>
          {main && (
            <button
              type="button"
              className="self-start text-xs text-blue-700 underline"
              title={`Open ${main.filename} in this computer's default viewer`}
              onClick={() => void reveal()}
            >
              Open {openDocumentWord(task)}
            </button>
          )}
          {openFailed && <p className="text-xs text-red-700">{couldNotOpenText}</p>}
        </header>

        <section aria-label="Details" className="flex flex-col gap-2">
          <h3 className="font-semibold">Details</h3>
          {invoice && <InvoiceCard invoice={invoice} proposal={proposal} />}
          {task.type === 'confirm_match' && (
            <>
              {text(detail.periodWarning) !== '' && <p className="text-amber-800">{text(detail.periodWarning)}</p>}
              <p>
                Possible payments in Tally between {dateText(record(detail.window).from)} and {dateText(record(detail.window).to)}:
              </p>
              <table className="w-full text-left text-xs">
                <thead>
                  <tr>
                    <th>Date</th>
                    <th>Voucher</th>
                    <th>Ledger</th>
                    <th>Amount</th>
                    <th>Why</th>
                    {!closed && <th aria-label="Actions" />}
                  </tr>
                </thead>
                <tbody>
                  {candidates.map((candidate, index) => {
                    const onAccount = candidate.onAccount === true;
                    return (
                      <tr key={text(candidate.voucherId) || index}>
                        <td>{dateText(candidate.date)}</td>
                        <td>
                          {text(candidate.voucherType)} {text(candidate.voucherNumber)}
                        </td>
                        <td>
                          {text(candidate.ledger)}
                          {onAccount && <span className="block text-slate-500">on account</span>}
                        </td>
                        <td>{amountText(candidate.amount)}</td>
                        <td>
                          {String(candidate.score ?? '')} · {Array.isArray(candidate.reasons) ? candidate.reasons.join(', ') : ''}
                        </td>
                        {!closed && (
                          <td className="flex gap-1">
                            {hasMasterId(candidate) && (
                              <button type="button" className="rounded px-1.5 ring-1 ring-slate-300" disabled={busy} onClick={() => setRecording({ candidate })}>
                                Record & settle
                              </button>
                            )}
                            {!onAccount && (
                              <button
                                type="button"
                                className="rounded px-1.5 ring-1 ring-slate-300"
                                title={linkOnlyTitle}
                                disabled={busy}
                                onClick={() => void onAction(async () => void (await linkTaskToVoucher(task.id, text(candidate.voucherId))))}
                              >
                                Link only
                              </button>
                            )}
                          </td>
                        )}
                      </tr>
                    );
                  })}
                </tbody>
              </table>
            </>
          )}
          {task.type === 'provide_statement' && (
            <>
              <p>{provideStatementText(detail)}</p>
              {text(detail.periodWarning) !== '' && <p className="text-amber-800">{text(detail.periodWarning)}</p>}
            </>
          )}
          {task.type === 'awaiting_payment' && awaitingPaymentLines(task).map((line) => <p key={line}>{line}</p>)}
          {task.type === 'review_statement' && (
            <div className="flex flex-col items-start gap-1">
              <button
                type="button"
                className="rounded px-2 py-1 ring-1 ring-slate-300 disabled:opacity-50"
                disabled={!task.documentId}
                onClick={() => void navigate(`/documents?statement=${encodeURIComponent(task.documentId ?? '')}`)}
              >
                Open statement
              </button>
              <p>{statementLine(detail)}</p>
            </div>
          )}
          {task.type === 'review_document' && (
            <>
              {text(detail.message) !== '' && <p>{text(detail.message)}</p>}
              {detail.reason === 'already_paid' && text(detail.relatedTaskId) !== '' && (
                <button type="button" className="self-start rounded px-2 py-1 ring-1 ring-slate-300" onClick={() => onOpenTask(text(detail.relatedTaskId))}>
                  Open the paid task
                </button>
              )}
              {detail.reason === 'no_company' && task.documentId && !closed && (
                <select
                  aria-label="Assign a company"
                  className="self-start rounded px-2 py-1 ring-1 ring-slate-300 disabled:opacity-50"
                  value=""
                  disabled={busy}
                  onChange={(event) => assignCompany(event.currentTarget.value)}
                >
                  <option value="">Assign a company</option>
                  {companies.map((name) => (
                    <option key={name} value={name}>
                      {name}
                    </option>
                  ))}
                </select>
              )}
            </>
          )}
        </section>

        <section aria-label="Agent">
          {task.type === 'handle_document' && <h3 className="font-semibold">Agent</h3>}
          <AgentConversationView task={task} onConversation={setConversation} />
        </section>

        <section aria-label="Actions" className="flex flex-col gap-2">
          <h3 className="font-semibold">Actions</h3>
          <div className="flex flex-wrap gap-2">
            {!closed && (task.type === 'confirm_match' || task.type === 'provide_statement') && (
              <>
                <ActionButton busy={busy} onClick={() => setRecording({ candidate: null })}>
                  Not paid yet
                </ActionButton>
                {task.type === 'confirm_match' && (
                  <ActionButton busy={busy} onClick={() => void onAction(async () => void (await rejectTaskCandidates(task.id)))}>
                    None of these
                  </ActionButton>
                )}
                <input
                  type="text"
                  aria-label="Paid otherwise note"
                  placeholder="Paid otherwise note"
                  value={note}
                  disabled={busy}
                  className="rounded px-2 py-1 ring-1 ring-slate-300"
                  onChange={(event) => setNote(event.currentTarget.value)}
                />
                <ActionButton busy={busy} onClick={() => void onAction(async () => void (await markPaidOtherwise(task.id, note)))}>
                  Paid otherwise
                </ActionButton>
              </>
            )}
            {canUndoPayable && (
              <ActionButton busy={busy} onClick={() => void onAction(async () => (await undoPayable(task.id)).message)}>
                Undo payable
              </ActionButton>
            )}
            {task.status === 'done' && record(task.resolution).action === 'linked' && (
              <ActionButton busy={busy} onClick={() => void onAction(async () => void (await undoTaskLink(task.id)))}>
                Undo link
              </ActionButton>
            )}
            {!closed && (
              <ActionButton busy={busy} onClick={() => void onAction(async () => void (await dismissTask(task.id)))}>
                Dismiss
              </ActionButton>
            )}
            {canHandleWithRules && (
              <button type="button" className="rounded px-2 py-1 ring-1 ring-slate-300 disabled:opacity-50" title={rulesTitle} disabled={busy || findingRule} onClick={() => void handleWithRules()}>
                {findingRule ? 'Finding a rule…' : 'Handle with rules'}
              </button>
            )}
            <ActionButton busy={busy} onClick={() => void discuss()}>
              Discuss in chat
            </ActionButton>
          </div>
          {ruleMessage && <p className={ruleMessage.error ? 'text-red-700' : 'text-slate-700'}>{ruleMessage.text}</p>}
        </section>

        <section aria-label="Attachments" className="flex flex-col gap-1">
          <h3 className="font-semibold">Attachments ({documents.length})</h3>
          {own && documents.length === 0 && <p className="text-slate-500">No documents.</p>}
          {documents.map((document) => (
            <button key={document.id} type="button" className="text-left hover:underline" onClick={() => setShownDocument(document)}>
              {document.filename} · {document.docType ?? document.status}
              {document.linkCount > 0 ? ` · ${document.linkCount} ${document.linkCount === 1 ? 'link' : 'links'}` : ''}
            </button>
          ))}
        </section>

        <section aria-label="Audit Log" className="flex flex-col gap-1">
          <h3 className="font-semibold">Audit Log</h3>
          <ol className="flex flex-col gap-1">
            {audit.map((line, index) => (
              <li key={index} className="text-xs">
                <span className="font-medium">{actorName(line.actor)}</span> · {timeText(line.at)} · {line.summary}
              </li>
            ))}
          </ol>
        </section>
      </div>
      {recording && (
        <RecordPayableDialog
          task={task}
          candidate={recording.candidate}
          onClose={() => setRecording(null)}
          onRecorded={(message) => {
            setRecording(null);
            void onAction(async () => message);
          }}
        />
      )}
      <DocumentDetailSheet
        document={shownDocument}
        open={shownDocument !== null}
        onOpenChange={(open) => {
          if (!open) setShownDocument(null);
        }}
        onChanged={onChanged}
      />
    </div>
  );
}

function ActionButton({ busy, onClick, children }: { busy: boolean; onClick: () => void; children: string }) {
  return (
    <button type="button" className="rounded px-2 py-1 ring-1 ring-slate-300 disabled:opacity-50" disabled={busy} onClick={onClick}>
      {children}
    </button>
  );
}

function InvoiceCard({ invoice, proposal }: { invoice: Record<string, unknown>; proposal: ReturnType<typeof deriveProposal> }) {
  const gstin = text(invoice.vendorGstin) || proposal?.gstin || '';
  const supplier = proposal?.supplierLedger
    ? `${proposal.supplierLedger.name}${proposal.supplierLedger.isNew ? ' (new)' : ''}`
    : text(invoice.supplierLedger) || 'Not found';
  const expense = proposal?.expenseLedgers ?? [];
  const tds = record(invoice.tds);
  const tdsLine =
    tds.applied === true
      ? `TDS ${amountText(tds.amount)}${text(tds.ledger) ? ` via ${text(tds.ledger)}` : ''}; expected payment ${amountText(invoice.expectedAmount)}.${text(tds.warning) ? ` ${text(tds.warning)}` : ''}`
      : null;
  return (
    <dl className="grid grid-cols-[max-content_1fr] gap-x-3 gap-y-1 rounded-md bg-slate-50 p-2">
      <dt>Supplier</dt>
      <dd>
        {text(invoice.vendorName)}
        {gstin !== '' && <span className="block text-xs text-slate-500">GSTIN {gstin}</span>}
      </dd>
      <dt>Invoice</dt>
      <dd>{text(invoice.documentNumber)}</dd>
      <dt>Supplier ledger in Tally</dt>
      <dd>{supplier}</dd>
      <dt>Date</dt>
      <dd>{dateText(invoice.documentDate)}</dd>
      <dt>Due</dt>
      <dd>{dateText(invoice.dueDate)}</dd>
      <dt>Amount</dt>
      <dd>
        {text(invoice.currency)} {amountText(invoice.totalAmount)}
      </dd>
      {expense.length > 0 && (
        <>
          <dt>{expense.length === 1 ? 'Expense ledger in Tally' : 'Expense ledgers in Tally'}</dt>
          <dd>{expense.map((ledger) => `${ledger.name}${ledger.isNew ? ' (new)' : ''}`).join(', ')}</dd>
        </>
      )}
      {tdsLine && <dd className="col-span-2">{tdsLine}</dd>}
    </dl>
  );
}
