// What a call that changes the books or the platform will do, as a bookkeeper reads it: the
// approval card shows this above the call's parameters. A voucher is shown as a voucher, a
// ledger save as the ledger's fields, a deletion as the voucher it removes (read from
// TallyPrime while the card waits), a task or document change as what it names. Every value
// the model gave is shown as text.
import { useEffect, useState } from 'react';
import { type EntryField, FieldList, VoucherView, type VoucherEntry, entryAmount, entryDate } from '../frame/entry-view';
import { journalEntryOf, ledgerFieldsOf, ledgerSavedText, recordedAsText, voucherNamedIn } from '../frame/write-record';
import type { TaskForTitle } from './approval';
import { auditCatalogue } from './audit-catalogue';

// What the card read besides the call's input: the task a task tool names, the document an
// attach names, the voucher a deletion removes (null: not found on that day).
export interface WriteLookups {
  task?: TaskForTitle | null;
  documentName?: string | null;
  voucher?: VoucherEntry | null;
}

export interface WriteSummary {
  // What the call does, in one line.
  action: string;
  fields: EntryField[];
  entry?: VoucherEntry;
  // A line under it ("Nothing is written to Tally.").
  note?: string;
}

type Loose = Record<string, unknown>;

const record = (value: unknown): Loose => (value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as Loose) : {});
const text = (value: unknown): string => (typeof value === 'string' ? value.trim() : typeof value === 'number' && Number.isFinite(value) ? String(value) : '');
const yesNo = (value: unknown): string => (value === true ? 'Yes' : value === false ? 'No' : '');

export const nothingToTallyText = 'Nothing is written to Tally.';

function companyField(company: string | null | undefined): EntryField {
  return { label: 'Company', value: (company ?? '').trim() || 'No company selected' };
}

function taskName(lookups: WriteLookups): string {
  return text(lookups.task?.title) || 'the task';
}

// A confirm-match candidate of the task: "{type} {number} · DD-MM-YYYY"; the voucher id when
// the task does not list it.
function candidateText(task: TaskForTitle | null | undefined, voucherId: string): string {
  const candidate = (task?.confirmMatchCandidates ?? []).find((entry) => entry.voucherId === voucherId);
  if (!candidate) return voucherId;
  const name = [text(candidate.voucherType), text(candidate.voucherNumber)].filter((part) => part !== '').join(' ');
  const date = entryDate(candidate.date ?? '');
  return [name, date].filter((part) => part !== '').join(' · ') || voucherId;
}

// "date|voucherType|voucherNumber" as "{type} {number} · DD-MM-YYYY"; another text as it is.
function triadText(label: string): string {
  const parts = label.split('|').map((part) => part.trim());
  if (parts.length !== 3) return label;
  const [date, type, number] = parts as [string, string, string];
  return `${[type, number].filter((part) => part !== '').join(' ')} · ${entryDate(date)}`;
}

const resolveActionText: Record<string, string> = {
  paid_otherwise: 'Mark as paid outside Tally',
  dismiss: 'Dismiss the task',
};

function resolveText(input: Loose): string {
  if (input.action === 'snooze') {
    const days = typeof input.snoozeDays === 'number' && input.snoozeDays > 0 ? input.snoozeDays : 14;
    return `Snooze for ${days} ${days === 1 ? 'day' : 'days'}`;
  }
  const action = text(input.action);
  return Object.hasOwn(resolveActionText, action) ? resolveActionText[action]! : action;
}

function auditItemTitle(key: string): string {
  return auditCatalogue.find((item) => item.key === key)?.title ?? key;
}

// A field name as words: "voucherNumber" → "Voucher number".
function labelOf(key: string): string {
  const words = key
    .replace(/([a-z0-9])([A-Z])/g, '$1 $2')
    .replaceAll('_', ' ')
    .toLowerCase()
    .trim();
  return words === '' ? key : words[0]!.toUpperCase() + words.slice(1);
}

// The input's plain values, for a tool without a form of its own: dates in the date form,
// amounts in the money form, yes or no, a list by its count.
function plainFields(input: Loose): EntryField[] {
  const fields: EntryField[] = [];
  for (const [key, value] of Object.entries(input)) {
    if (typeof value === 'string') fields.push({ label: labelOf(key), value: /date|from|to$/i.test(key) ? entryDate(value) : value.trim() });
    else if (typeof value === 'number') fields.push({ label: labelOf(key), value: /amount|total|value/i.test(key) ? entryAmount(value) : String(value) });
    else if (typeof value === 'boolean') fields.push({ label: labelOf(key), value: yesNo(value) });
    else if (Array.isArray(value)) fields.push({ label: labelOf(key), value: `${value.length} ${value.length === 1 ? 'item' : 'items'}` });
  }
  return fields;
}

// The readable form of a call; null for a call the card shows in its own way (a raw envelope).
export function writeSummary(toolName: string, input: unknown, company: string | null | undefined, lookups: WriteLookups = {}): WriteSummary | null {
  const given = record(input);
  switch (toolName) {
    case 'tally_xml':
      return null;
    case 'record_journal':
      return { action: 'Record this journal in Tally', fields: [], entry: journalEntryOf(given, company) };
    case 'save_ledger':
      return { action: text(given.parent) !== '' ? 'Create or move this ledger in Tally' : 'Change this ledger in Tally', fields: [companyField(company), ...ledgerFieldsOf(given)] };
    case 'delete_voucher': {
      const voucher = lookups.voucher;
      const shown = [text(given.voucherType), text(given.voucherNumber)].filter((part) => part !== '').join(' ');
      return {
        action: 'Delete this voucher from Tally',
        fields: voucher ? [] : [companyField(company), { label: 'Voucher', value: shown }, { label: 'Date', value: entryDate(given.date) }],
        ...(voucher ? { entry: { ...voucher, company } } : {}),
        ...(voucher === null ? { note: 'Tally has no such voucher on that date.' } : {}),
      };
    }
    case 'record_payable': {
      const settle = text(given.settleWithVoucherId);
      return {
        action: 'Record this invoice in Tally as a payable',
        fields: [
          companyField(company),
          { label: 'Task', value: taskName(lookups) },
          { label: 'Expense ledger', value: text(given.expenseLedger) || 'As proposed from the invoice' },
          { label: 'Settles payment', value: settle !== '' ? candidateText(lookups.task, settle) : '' },
        ],
        note: settle !== '' ? 'A Purchase crediting the supplier; the payment is changed to settle its bill.' : 'A Purchase crediting the supplier; the bill stays unpaid.',
      };
    }
    case 'undo_payable':
      return { action: 'Delete the payable recorded in Tally', fields: [companyField(company), { label: 'Task', value: taskName(lookups) }], note: 'The task goes back to waiting for a statement.' };
    case 'confirm_task_match':
      return {
        action: 'Link the document to this voucher',
        fields: [
          { label: 'Task', value: taskName(lookups) },
          { label: 'Voucher', value: candidateText(lookups.task, text(given.voucherId)) },
        ],
        note: nothingToTallyText,
      };
    case 'resolve_task':
      return {
        action: 'Close or put off this task',
        fields: [
          { label: 'Task', value: taskName(lookups) },
          { label: 'Action', value: resolveText(given) },
          { label: 'Note', value: text(given.note) },
        ],
        note: nothingToTallyText,
      };
    case 'rematch_tasks':
      return { action: 'Check the open invoice tasks against Tally again', fields: [companyField(company)], note: nothingToTallyText };
    case 'attach_document':
      return {
        action: 'Attach the document to this voucher',
        fields: [
          { label: 'Document', value: text(lookups.documentName) || text(given.documentId) },
          { label: 'Voucher', value: triadText(text(given.targetLabel) || text(given.targetId)) },
        ],
        note: nothingToTallyText,
      };
    case 'mark_audit_item':
      return {
        action: given.status === 'pending' ? 'Reopen this audit item' : 'Mark this audit item not applicable',
        fields: [
          companyField(company),
          { label: 'Item', value: auditItemTitle(text(given.itemKey)) },
          { label: 'Financial year', value: text(given.financialYear) || 'Current' },
          { label: 'Note', value: text(given.note) },
        ],
        note: nothingToTallyText,
      };
    default:
      return { action: 'Make this change', fields: [companyField(company), ...plainFields(given)] };
  }
}

// The chat's tools that change the books, the task store, the document store or the audit
// checklist, besides the review-card tools (which show cards of their own): a finished call
// of one of these is shown as the record of what it changed.
export const writeToolNames: ReadonlySet<string> = new Set([
  'tally_xml',
  'delete_voucher',
  'save_ledger',
  'record_journal',
  'record_payable',
  'undo_payable',
  'confirm_task_match',
  'resolve_task',
  'rematch_tasks',
  'attach_document',
  'mark_audit_item',
]);

// What a write that went through did, in one line, from what it answered.
export function writtenText(toolName: string, input: unknown, output: unknown): string {
  const given = record(input);
  const answer = record(output);
  switch (toolName) {
    case 'record_journal':
      return recordedAsText('Journal', answer.voucherNumber);
    case 'save_ledger':
      return ledgerSavedText(answer.action, record(answer.ledger).name ?? given.name);
    case 'delete_voucher': {
      const shown = [text(given.voucherType), text(given.voucherNumber)].filter((part) => part !== '').join(' ');
      return `Deleted ${shown !== '' ? shown : 'the voucher'} from Tally`;
    }
    case 'record_payable': {
      const voucher = voucherNamedIn(answer.message);
      return voucher ? `Recorded in Tally as a payable: ${voucher.voucherType} ${voucher.voucherNumber}` : 'Recorded in Tally as a payable';
    }
    case 'undo_payable':
      return 'Deleted the payable from Tally';
    case 'tally_xml':
      return "Sent to Tally; its answer is under Details";
    case 'confirm_task_match':
    case 'attach_document':
      return 'Linked the document to the voucher';
    case 'rematch_tasks':
      return 'Checked the open invoice tasks against Tally';
    default:
      return 'Done';
  }
}

// The summary; as a record of a finished call (`asRecord`) without the line that asks for it.
export function WriteSummaryView({ summary, asRecord = false }: { summary: WriteSummary; asRecord?: boolean }) {
  return (
    <div className="flex flex-col gap-2" data-write-summary="">
      {!asRecord && (
        <div className="text-sm font-medium" data-write-summary-action="">
          {summary.action}
        </div>
      )}
      <FieldList fields={summary.fields} label="Change" />
      {summary.entry && <VoucherView entry={summary.entry} />}
      {summary.note && <p className="text-sm text-slate-600">{summary.note}</p>}
    </div>
  );
}

// ---- What the card reads while it waits -----------------------------------------------------------

const taskTools: ReadonlySet<string> = new Set(['record_payable', 'undo_payable', 'confirm_task_match', 'resolve_task']);

// The voucher a deletion names, read from TallyPrime for its day; null when that day has no
// such voucher. Debits come as negative amounts.
async function voucherToDelete(company: string, input: Loose): Promise<VoucherEntry | null> {
  const date = text(input.date);
  const iso = /^\d{8}$/.test(date) ? `${date.slice(0, 4)}-${date.slice(4, 6)}-${date.slice(6, 8)}` : '';
  if (iso === '') return null;
  const { readVouchers } = await import('../books/books-reader');
  const vouchers = await readVouchers(company, { from: iso, to: iso }, null);
  const type = text(input.voucherType).toLowerCase();
  const number = text(input.voucherNumber);
  const found = vouchers.find((voucher) => voucher.voucherType.toLowerCase() === type && voucher.voucherNumber.trim() === number);
  if (!found) return null;
  return {
    voucherType: found.voucherType,
    voucherNumber: found.voucherNumber,
    date: found.date,
    narration: found.narration,
    lines: found.lines.map((line) => ({ ledger: line.ledgerName, side: line.amount < 0 ? 'debit' : 'credit', amount: Math.abs(line.amount) })),
  };
}

// Reads what the card names; a failed read leaves the card with the call's own values.
export function useWriteLookups(toolName: string, input: unknown, company: string | null | undefined, readTask?: (id: string) => Promise<TaskForTitle | null>): WriteLookups {
  const [lookups, setLookups] = useState<WriteLookups>({});
  const given = record(input);
  const taskId = taskTools.has(toolName) ? text(given.id) : '';
  const documentId = toolName === 'attach_document' ? text(given.documentId) : '';
  const deletes = toolName === 'delete_voucher' && (company ?? '').trim() !== '';
  const deleteKey = deletes ? `${text(given.date)}|${text(given.voucherType)}|${text(given.voucherNumber)}` : '';
  useEffect(() => {
    let current = true;
    const keep = (found: WriteLookups) => current && setLookups((known) => ({ ...known, ...found }));
    const warn = (what: string) => (failure: unknown) => console.warn(`[approval] could not read ${what} for the card`, failure);
    if (taskId !== '') {
      const read = readTask ?? ((id: string) => import('./chat-task-tools').then((tools) => tools.readTaskForTitle(id)));
      read(taskId).then((task) => keep({ task }), warn('the task'));
    }
    if (documentId !== '') {
      import('../documents/document-client')
        .then(({ getDocument }) => getDocument(documentId))
        .then((document) => keep({ documentName: document?.filename ?? null }), warn('the document'));
    }
    if (deleteKey !== '') voucherToDelete((company ?? '').trim(), given).then((voucher) => keep({ voucher }), warn('the voucher'));
    return () => {
      current = false;
    };
    // The values read are named by these keys.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [taskId, documentId, deleteKey, company]);
  return lookups;
}
