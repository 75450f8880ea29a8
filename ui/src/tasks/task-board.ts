// What the tasks board shows of a task and a document: columns, labels, titles, ages, amounts,
// dates and times, the search, the order of the Done column and the sheet's width. Pure
// functions, so the page only lays them out.
import { dayMonthTimeText, shownDate } from '../frame/dates';
import { formatMoney } from '../frame/money';
import type { TaskRecord } from './task-types';

export const unassignedCompany = '__unassigned__';

export type ColumnId = 'open' | 'in_progress' | 'done';

export interface BoardColumn {
  id: ColumnId;
  label: string;
  hint: string;
}

export const taskColumns: readonly BoardColumn[] = [
  { id: 'open', label: 'Open', hint: 'Needs you' },
  { id: 'in_progress', label: 'In progress', hint: 'Snoozed or waiting on payment' },
  { id: 'done', label: 'Done', hint: 'Closed or dismissed' },
];

export const doneShown = 30;

export function columnOf(task: TaskRecord): ColumnId | null {
  if (task.status === 'open') return 'open';
  if (task.status === 'snoozed') return 'in_progress';
  if (task.status === 'done' || task.status === 'dismissed') return 'done';
  return null;
}

export function isClosed(task: TaskRecord): boolean {
  return task.status === 'done' || task.status === 'dismissed';
}

const kindLabels: Record<string, string> = {
  confirm_match: 'Confirm match',
  provide_statement: 'Provide statement',
  awaiting_payment: 'Awaiting payment',
  review_statement: 'Review statement',
  review_document: 'Review document',
  handle_document: 'Rule',
};

export function kindLabel(task: Pick<TaskRecord, 'type' | 'status'>): string {
  if (task.type === 'awaiting_payment' && task.status !== 'open' && task.status !== 'snoozed') return 'Payable';
  return kindLabels[task.type] ?? task.type;
}

const actionLabels: Record<string, string> = {
  paid: 'Paid',
  linked: 'Linked',
  paid_otherwise: 'Paid outside Tally',
  payable_recorded: 'Payable recorded',
  company_assigned: 'Company assigned',
};

export function resolutionAction(task: Pick<TaskRecord, 'resolution'>): string {
  const action = task.resolution?.action;
  return typeof action === 'string' ? action : '';
}

// The label of a closed task; null for an open or snoozed one.
export function closedStateLabel(task: Pick<TaskRecord, 'type' | 'status' | 'resolution'>): string | null {
  if (task.status === 'dismissed') return 'Dismissed';
  if (task.status !== 'done') return null;
  const label = actionLabels[resolutionAction(task)];
  if (label) return label;
  return task.type === 'review_statement' ? 'Posted' : 'Done';
}

const awaitingPrefix = /^Awaiting payment:\s*/;

export function displayTitle(task: Pick<TaskRecord, 'type' | 'status' | 'title' | 'resolution'>): string {
  if (task.type !== 'awaiting_payment' || task.status !== 'done' || !awaitingPrefix.test(task.title)) return task.title;
  const lead = resolutionAction(task) === 'paid' ? 'Paid: ' : 'Closed: ';
  return task.title.replace(awaitingPrefix, lead);
}

export function idChipText(id: string): string {
  return `#${id.slice(0, 8)}`;
}

export function idChipTitle(id: string): string {
  return `Task id ${id}. Click to copy.`;
}

// "just now", "{n}m ago", "{n}h ago" (under 48 hours), "{n}d ago"; a time in the future or
// an unreadable one reads "just now".
export function ageText(time: string | null | undefined, now = Date.now()): string {
  const at = time ? Date.parse(time) : Number.NaN;
  const elapsed = Number.isNaN(at) ? 0 : Math.max(0, now - at);
  const minutes = elapsed / 60_000;
  if (minutes < 1) return 'just now';
  if (minutes < 60) return `${Math.round(minutes) === 60 ? 59 : Math.round(minutes)}m ago`;
  const hours = minutes / 60;
  if (hours < 48) return `${Math.round(hours) === 48 ? 47 : Math.round(hours)}h ago`;
  return `${Math.round(hours / 24)}d ago`;
}

// Two decimals with Indian grouping; "—" when unknown.
export function amountText(value: unknown): string {
  const number = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : Number.NaN;
  return formatMoney(Number.isFinite(number) ? number : null, { grouping: 'indian', missing: '—' });
}

// YYYYMMDD and YYYY-MM-DD as DD-MM-YYYY; other texts as they are.
export function dateText(value: unknown): string {
  return typeof value === 'string' ? shownDate(value) : '';
}

// The title of a task that asks for a statement of the payment window, its dates as the
// page shows dates.
export function statementRequestTitle(window: { from?: unknown; to?: unknown }, who: string, number: string): string {
  return `Upload a bank/card statement covering ${dateText(String(window.from ?? ''))} – ${dateText(String(window.to ?? ''))} (${who} ${number})`;
}

// Local day, short month, hour and minute; an unreadable time as it is.
export function timeText(value: string | null | undefined): string {
  if (!value) return '';
  const at = Date.parse(value);
  return Number.isNaN(at) ? value : dayMonthTimeText(at);
}

// The first ten characters of a time ("YYYY-MM-DD"), for "Until …" and receive dates.
export function dayOf(value: string | null | undefined): string {
  return value ? value.slice(0, 10) : '';
}

// What the search compares: the display title and the file names, lower-cased, built once
// per load.
export function searchTextOf(task: TaskRecord, fileNames: readonly string[]): string {
  return [displayTitle(task), ...fileNames].join('\n').toLowerCase();
}

export function searchKey(search: string): string {
  return search.trim().toLowerCase();
}

// Newest `resolvedAt` (else `updatedAt`) first, compared as instants; unreadable times last,
// in text order among themselves.
export function doneOrder(tasks: readonly TaskRecord[]): TaskRecord[] {
  const keyed = tasks.map((task) => {
    const text = task.resolvedAt ?? task.updatedAt;
    const at = Date.parse(text ?? '');
    return { task, text: text ?? '', at: Number.isNaN(at) ? null : at };
  });
  keyed.sort((a, b) => {
    if (a.at !== null && b.at !== null) return b.at - a.at;
    if (a.at !== null) return -1;
    if (b.at !== null) return 1;
    return b.text < a.text ? -1 : b.text > a.text ? 1 : 0;
  });
  return keyed.map((entry) => entry.task);
}

export function emptyColumnText(searching: boolean): string {
  return searching ? 'No matching tasks.' : 'Nothing here.';
}

export function emptyDocumentsText(searching: boolean): string {
  return searching ? 'No matching documents.' : 'Nothing waiting. Emailed and uploaded documents wait here until you run them.';
}

export function deletedTasksText(total: number, failures: readonly string[]): string {
  if (failures.length === 0) return `Deleted ${total} ${total === 1 ? 'task' : 'tasks'}.`;
  return `Deleted ${total - failures.length} of ${total} tasks. ${failures.length} failed: ${failures[0]}`;
}

export function notDeletedDocumentsText(total: number, failures: readonly string[]): string | null {
  if (failures.length === 0) return null;
  return `${failures.length} of ${total} not deleted. ${failures[0]}`;
}

export interface RecheckCounts {
  checked: number;
  newlyMatched: number;
  stillUnmatched: number;
  paid: number;
}

export function recheckText(result: RecheckCounts): string {
  return `Checked ${result.checked}. Newly matched ${result.newlyMatched}. Still unmatched ${result.stillUnmatched}. Paid ${result.paid}.`;
}

export function ledgerWarningText(hasStatus: boolean): string {
  return hasStatus
    ? 'The ledger list is more than 7 days old. The rule agent does not run until you sync ledgers.'
    : 'The ledgers are not synced yet. The rule agent does not run until you sync ledgers.';
}

// ---- The sheet's width ----

export const sheetWidthKey = 'tasks.sheetWidth';
export const defaultSheetWidth = 672;
export const minSheetWidth = 420;
export const sheetWidthStep = 24;

export function clampSheetWidth(width: number, windowWidth: number): number {
  const most = Math.max(minSheetWidth, windowWidth - 120);
  return Math.min(most, Math.max(minSheetWidth, Math.round(width)));
}

// The stored width clamped to the window; an unreadable one is the default.
export function storedSheetWidth(stored: string | null, windowWidth: number): number {
  const value = stored === null ? Number.NaN : Number(stored);
  return clampSheetWidth(Number.isFinite(value) && stored!.trim() !== '' ? value : defaultSheetWidth, windowWidth);
}

// ---- Time order of texts ----

// Oldest first as instants; unreadable times after readable ones, in text order.
export function compareTimes(a: string, b: string): number {
  const x = Date.parse(a);
  const y = Date.parse(b);
  const readA = !Number.isNaN(x);
  const readB = !Number.isNaN(y);
  if (readA && readB) return x - y;
  if (readA) return -1;
  if (readB) return 1;
  return a < b ? -1 : a > b ? 1 : 0;
}
