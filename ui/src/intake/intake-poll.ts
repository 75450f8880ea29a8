// E-mail intake: every 45 s while the frame is shown, the new inbox items of the selected
// company's organization are downloaded and handed to the back end, which stores each as a
// document of the company. One poll at a time; the state is one store the views subscribe to.
//
// The cursor (the platform's `nextSince`, one per organization) moves only when every item
// of the answer was imported or recorded: a poll stopped midway or failed keeps it, so no
// item falls behind it unfetched. A download that gets 401 or no answer at all ends the poll
// as failed (the session or the platform is gone, not this item); any other item failure is
// recorded with the back end, which then never offers the item again.
import { notifyDocumentsChanged } from '../documents/document-client';
import { appLog } from '../frame/app-log';
import { emitEvent, invokeCommand, listenEvent } from '../frame/bridge';
import { organizationForCompany } from '../frame/organizations';
import { type AppSettings, loadSettings, updateSettings } from '../frame/settings';
import { bytesToBase64, errorText, maxAttachmentBytes, oversizeText } from '../frame/text';
import { downloadInboxFile, fetchInboxItems, InboxFileError, type InboxItem } from './inbox-client';

export interface IntakeState {
  enabled: boolean;
  checking: boolean;
  nextAt: number | null;
  lastAt: number | null;
  lastImported: number;
  lastError: string | null;
}

// What an e-mailed file that came again as a document already stored does to its task: the
// document run's, registered by the top of the interface (src/slots.tsx); nothing without one.
let receivedAgain: (documentId: string) => Promise<void> = async () => {};

export function installReceivedAgainNote(handler: (documentId: string) => Promise<void>): void {
  receivedAgain = handler;
}

export const intakePollEvent = 'intake-poll-now';
export const intakeIntervalMs = 45_000;
export const firstLookBackMs = 604_800_000;

const initialState: IntakeState = { enabled: false, checking: false, nextAt: null, lastAt: null, lastImported: 0, lastError: null };
let state: IntakeState = initialState;
const listeners = new Set<() => void>();

export function intakeState(): IntakeState {
  return state;
}

export function subscribeIntakeState(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

function setState(change: Partial<IntakeState>): void {
  state = { ...state, ...change };
  for (const listener of Array.from(listeners)) listener();
}

// The cursor an organization's next poll starts from, or null for a first poll.
export function intakeCursorFor(settings: AppSettings, orgId: string): string | null {
  return settings.intakeCursors[orgId] ?? (settings.intakeOrgId === orgId ? settings.intakeCursor : null);
}

function withCursor(settings: AppSettings, orgId: string, cursor: string): AppSettings {
  return { ...settings, intakeOrgId: orgId, intakeCursor: cursor, intakeCursors: { ...settings.intakeCursors, [orgId]: cursor } };
}

// Why the poll ended early: the poller stopped (nothing is recorded, the cursor stays).
class PollStopped extends Error {}

interface PollRun {
  signal: AbortSignal;
}

function itemRecord(item: InboxItem) {
  return {
    id: item.id,
    runId: item.runId,
    receivedAt: item.receivedAt,
    sender: item.sender,
    subject: item.subject,
    filename: item.filename,
    mime: item.mime,
    orgId: item.orgId,
  };
}

// The Base64 of an item's file. Fails with InboxFileError for a failure of this item; with
// PollStopped or a plain Error for one that ends the poll.
async function itemBase64(item: InboxItem, run: PollRun): Promise<string> {
  if (item.sizeBytes !== null && item.sizeBytes > maxAttachmentBytes) throw new InboxFileError(oversizeText(item.sizeBytes));
  try {
    return bytesToBase64(await downloadInboxFile(item.id, { signal: run.signal }));
  } catch (failure) {
    if (run.signal.aborted) throw new PollStopped();
    throw failure;
  }
}

function recordFailure(item: InboxItem, failure: unknown): Promise<boolean> {
  const error = errorText(failure);
  appLog('error', 'intake', 'email attachment not imported', { itemId: item.id, filename: item.filename, error });
  return invokeCommand('intake_record_error', { item: itemRecord(item), error }).then(() => false);
}

// Imports one item; true when imported, false when recorded as failed. A failure that ends
// the poll (a stop, a download without an answer or refused for the session) is thrown.
async function takeItem(item: InboxItem, company: string, run: PollRun): Promise<boolean> {
  let dataBase64: string;
  try {
    dataBase64 = await itemBase64(item, run);
  } catch (failure) {
    if (!(failure instanceof InboxFileError)) throw failure;
    return recordFailure(item, failure);
  }
  if (run.signal.aborted) throw new PollStopped();
  let answer: { documentId: string; alreadyExisted: boolean } | null;
  try {
    answer = await invokeCommand<{ documentId: string; alreadyExisted: boolean } | null>('intake_import_item', {
      item: itemRecord(item),
      company,
      dataBase64,
    });
  } catch (failure) {
    return recordFailure(item, failure);
  }
  if (answer?.alreadyExisted === true) {
    await receivedAgain(answer.documentId).catch((failure: unknown) => console.warn('[intake] received-again note failed', errorText(failure)));
  } else if (answer) {
    // A page that lists documents shows the new one at once.
    notifyDocumentsChanged();
  }
  return true;
}

// One poll. Answers the number imported; fails with the poll's error text.
async function pollItems(run: PollRun): Promise<{ enabled: boolean; imported: number }> {
  const settings = await loadSettings();
  const company = settings.tallyCompany.trim();
  const organization = await organizationForCompany(company);
  if (!organization) return { enabled: false, imported: 0 };
  const cursor = intakeCursorFor(settings, organization.id);
  const since = cursor ?? new Date(Date.now() - firstLookBackMs).toISOString();
  const page = await fetchInboxItems(organization.id, since, { signal: run.signal });
  const ids = page.items.map((item) => item.id);
  const known = new Set(ids.length === 0 ? [] : await invokeCommand<string[]>('intake_known_item_ids', { itemIds: ids }));
  const fresh = page.items.filter((item) => !known.has(item.id));
  if (fresh.length > 0) {
    appLog('info', 'intake', 'new email attachments', {
      orgId: organization.id,
      items: fresh.map((item) => ({ itemId: item.id, filename: item.filename, receivedAt: item.receivedAt })),
    });
  }
  let imported = 0;
  for (const item of fresh) {
    if (run.signal.aborted) throw new PollStopped();
    if (await takeItem(item, company, run)) imported += 1;
  }
  if (run.signal.aborted) throw new PollStopped();
  if (page.nextSince !== null && page.nextSince !== cursor) {
    await updateSettings((current) => (current.tallyCompany.trim() === company ? withCursor(current, organization.id, page.nextSince!) : null));
  }
  await notifyReceived(imported);
  return { enabled: true, imported };
}

// "1 document received by email" / "{n} documents received by email", when allowed. A
// failed notification is a console warning; the poll's result stands.
export function receivedTitle(count: number): string {
  return count === 1 ? '1 document received by email' : `${count} documents received by email`;
}

async function notifyReceived(count: number): Promise<void> {
  if (count === 0) return;
  try {
    const recorded = typeof Notification === 'undefined' ? 'default' : Notification.permission;
    let granted = recorded === 'granted';
    if (!granted && recorded === 'default') granted = (await invokeCommand<boolean>('plugin:notification|is_permission_granted')) === true;
    if (!granted) granted = (await invokeCommand<string>('plugin:notification|request_permission')) === 'granted';
    if (granted) await invokeCommand('plugin:notification|notify', { options: { title: receivedTitle(count) } });
  } catch (failure) {
    console.warn('[intake] notification failed', errorText(failure));
  }
}

// ---- The poller ----

interface Poller {
  timer: ReturnType<typeof setTimeout> | null;
  controller: AbortController;
  polling: boolean;
}

let poller: Poller | null = null;

async function pollNow(current: Poller): Promise<void> {
  if (current.polling || poller !== current) return;
  current.polling = true;
  if (current.timer !== null) clearTimeout(current.timer);
  current.timer = null;
  setState({ checking: true, nextAt: null });
  let enabled = true;
  let imported = 0;
  let error: string | null = null;
  try {
    ({ enabled, imported } = await pollItems({ signal: current.controller.signal }));
  } catch (failure) {
    if (!(failure instanceof PollStopped)) {
      // A warning: an unreachable platform is an expected state, shown in the sidebar.
      console.warn('[intake] poll failed', errorText(failure));
      error = errorText(failure);
    }
  }
  current.polling = false;
  if (poller !== current) return;
  const nextAt = Date.now() + intakeIntervalMs;
  current.timer = setTimeout(() => void pollNow(current), intakeIntervalMs);
  setState({ enabled, checking: false, lastAt: Date.now(), lastImported: imported, lastError: error, nextAt });
}

// Polls at once and every 45 s, and on "intake-poll-now"; answers the stopper, which removes
// the timer and the listener and ends a poll under way.
export function startIntakePoller(): () => void {
  const current: Poller = { timer: null, controller: new AbortController(), polling: false };
  poller?.controller.abort();
  poller = current;
  let unlisten: (() => void) | null = null;
  let stopped = false;
  void listenEvent(intakePollEvent, () => void pollNow(current))
    .then((remove) => {
      if (stopped) remove();
      else unlisten = remove;
    })
    .catch((failure: unknown) => console.warn('[intake] cannot listen for poll requests', errorText(failure)));
  void pollNow(current);
  return () => {
    stopped = true;
    unlisten?.();
    current.controller.abort();
    if (current.timer !== null) clearTimeout(current.timer);
    if (poller === current) {
      poller = null;
      setState({ checking: false, nextAt: null });
    }
  };
}

// Asks for a poll now (ignored while one runs).
export function requestIntakePoll(): void {
  emitEvent(intakePollEvent).catch((failure: unknown) => console.warn('[intake] cannot ask for a poll', errorText(failure)));
}

// For suites: the state as at start, no poller.
export function forgetIntakeState(): void {
  poller?.controller.abort();
  if (poller?.timer) clearTimeout(poller.timer);
  poller = null;
  state = initialState;
}
