// The platform's inbox service: the files e-mailed to an organization's intake address. Its
// answers come in their own envelope {success, data, error}; item ids in paths are encoded.
import { appLog } from '../frame/app-log';
import { platformErrorText, platformFetch } from '../frame/platform';

export interface InboxItem {
  id: string;
  runId: string;
  receivedAt: string;
  sender: string;
  subject: string;
  filename: string;
  mime: string | null;
  sizeBytes: number | null;
  serverDocType: string | null;
  // The organization it was fetched for.
  orgId: string;
}

export interface InboxPage {
  items: InboxItem[];
  nextSince: string | null;
}

export const inboxPageLimit = 50;

const inboxBase = '/api/sablewick/inbox';

function itemPath(id: string): string {
  return `${inboxBase}/items/${encodeURIComponent(id)}`;
}

async function bodyOf(response: Response): Promise<Record<string, unknown>> {
  try {
    const parsed: unknown = await response.json();
    return parsed !== null && typeof parsed === 'object' ? (parsed as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

// The `data` of an inbox answer: only a 2xx status with `success` true and `data` present
// counts; otherwise the call fails with `error` or "Request failed ({status})".
export async function readInboxData<T = unknown>(response: Response): Promise<T> {
  const body = await bodyOf(response);
  if (response.ok && body.success === true && 'data' in body && body.data !== undefined) return body.data as T;
  const text = platformErrorText(body.error);
  throw new Error(text !== '' ? text : `Request failed (${response.status})`);
}

function text(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

function textOrNull(value: unknown): string | null {
  return typeof value === 'string' ? value : null;
}

export function toInboxItem(raw: Record<string, unknown>, orgId: string): InboxItem {
  return {
    id: text(raw.id),
    runId: text(raw.runId),
    receivedAt: text(raw.receivedAt),
    sender: text(raw.sender),
    subject: text(raw.subject),
    filename: text(raw.filename),
    mime: textOrNull(raw.mime),
    sizeBytes: typeof raw.sizeBytes === 'number' && Number.isFinite(raw.sizeBytes) ? raw.sizeBytes : null,
    serverDocType: textOrNull(raw.serverDocType),
    orgId,
  };
}

// One page of an organization's items after `since` (all from the start without it).
export async function fetchInboxItems(orgId: string, since: string | null, options: { signal?: AbortSignal } = {}): Promise<InboxPage> {
  const query = new URLSearchParams({ orgId, limit: String(inboxPageLimit) });
  if (since !== null) query.set('since', since);
  const data = await readInboxData<{ items?: unknown; nextSince?: unknown }>(
    await platformFetch(`${inboxBase}/items?${query.toString()}`, { signal: options.signal }),
  );
  const items = Array.isArray(data?.items) ? data.items : [];
  return {
    items: items
      .filter((item): item is Record<string, unknown> => item !== null && typeof item === 'object' && typeof (item as { id?: unknown }).id === 'string')
      .map((item) => toInboxItem(item, orgId)),
    nextSince: typeof data?.nextSince === 'string' && data.nextSince !== '' ? data.nextSince : null,
  };
}

// The intake address of an organization, or null when the platform lists none for it.
export async function intakeAddress(orgId: string): Promise<string | null> {
  const data = await readInboxData<{ orgs?: unknown }>(await platformFetch(`${inboxBase}/orgs`));
  const orgs = Array.isArray(data?.orgs) ? (data.orgs as { id?: unknown; address?: unknown }[]) : [];
  const found = orgs.find((org) => org?.id === orgId && typeof org.address === 'string' && org.address !== '');
  return found ? (found.address as string) : null;
}

// A download that failed because of the item (its answer), as opposed to one that never got
// an answer or was refused for the session: those end the whole poll.
export class InboxFileError extends Error {}

// The file's bytes. A failed status fails with the answer's text, or "Download failed
// ({status})" when it is empty; a 401 or no answer at all fails with a plain Error.
export async function downloadInboxFile(id: string, options: { signal?: AbortSignal } = {}): Promise<Uint8Array> {
  const response = await platformFetch(`${itemPath(id)}/file`, { signal: options.signal });
  if (response.status === 401) throw new Error('Unauthorized');
  if (!response.ok) {
    const answer = (await response.text().catch(() => '')).trim();
    throw new InboxFileError(answer !== '' ? answer : `Download failed (${response.status})`);
  }
  return new Uint8Array(await response.arrayBuffer());
}

export const oldServerDeleteText = 'Zorvane cannot delete emailed files yet (the server is not updated).';
const alreadyGoneText = 'Inbox file not found';

// Deletes an item's platform file. A 404 "Inbox file not found" counts as already gone.
export async function deletePlatformFile(item: { itemId: string; filename: string }): Promise<void> {
  const response = await platformFetch(itemPath(item.itemId), { method: 'DELETE' });
  const body = await bodyOf(response);
  const answerError = platformErrorText(body.error);
  if (response.status === 404 && answerError === alreadyGoneText) {
    appLog('info', 'intake', 'cloud file already gone', { itemId: item.itemId, filename: item.filename });
    return;
  }
  if (!response.ok || body.success !== true) {
    const error =
      response.status === 404 ? oldServerDeleteText : answerError !== '' ? answerError : `Delete failed (${response.status})`;
    appLog('error', 'intake', 'cloud file not deleted', { itemId: item.itemId, filename: item.filename, error });
    throw new Error(error);
  }
  appLog('info', 'intake', 'cloud file deleted', { itemId: item.itemId, filename: item.filename });
}
