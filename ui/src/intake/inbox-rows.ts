// The inbox of a company: the files the platform still holds for its organization, joined
// with what this computer did with them, and the e-mailed documents only this computer still
// has; and deleting files and their documents.
import { appLog } from '../frame/app-log';
import { invokeCommand } from '../frame/bridge';
import { errorText } from '../frame/text';
import { deleteDocumentStrict } from '../documents/document-client';
import { intakeItemsByIds, intakeItemsForDocuments, type IntakeRecord } from '../documents/intake-records';
import { documentsWithTasks } from '../tasks/task-store';
import { deletePlatformFile, fetchInboxItems, type InboxItem, inboxPageLimit } from './inbox-client';

export type InboxRowState = 'task' | 'no_task' | 'not_here' | 'local_only';

export interface InboxRow extends InboxItem {
  documentId: string | null;
  state: InboxRowState;
}

export const inboxStateLabels: Record<InboxRowState, string> = {
  task: 'Has a task',
  no_task: 'No task',
  not_here: 'Not on this computer',
  local_only: 'Only on this computer',
};

export const maxInboxPages = 200;

function timeOf(text: string): number {
  const value = Date.parse(text);
  return Number.isNaN(value) ? 0 : value;
}

// Where the next page starts: the answer's cursor when it gave one, else one millisecond
// before the last item's time (which stalls on more than a page of items of one time).
function nextSinceOf(items: InboxItem[], nextSince: string | null): string | null {
  if (nextSince !== null) return nextSince;
  const last = items[items.length - 1];
  if (!last) return null;
  const time = Date.parse(last.receivedAt);
  return Number.isNaN(time) ? null : new Date(time - 1).toISOString();
}

// Every item the platform holds for the organization, newest first.
export async function allPlatformItems(orgId: string): Promise<InboxItem[]> {
  const byId = new Map<string, InboxItem>();
  let since: string | null = null;
  for (let page = 0; page < maxInboxPages; page += 1) {
    const answer = await fetchInboxItems(orgId, since);
    const before = byId.size;
    for (const item of answer.items) if (!byId.has(item.id)) byId.set(item.id, item);
    if (answer.items.length < inboxPageLimit || byId.size === before) break;
    since = nextSinceOf(answer.items, answer.nextSince);
    if (since === null) break;
  }
  return Array.from(byId.values()).sort((a, b) => timeOf(b.receivedAt) - timeOf(a.receivedAt));
}

// The rows of a company's inbox, newest first.
export async function buildInboxRows(company: string, orgId: string): Promise<InboxRow[]> {
  const platformItems = await allPlatformItems(orgId);
  const platformIds = new Set(platformItems.map((item) => item.id));
  const [records, received] = await Promise.all([
    intakeItemsByIds(platformItems.map((item) => item.id)),
    invokeCommand<{ id: string; company: string; status: string }[]>('intake_received_documents'),
  ]);
  const wanted = company.trim();
  const documents = received.filter(
    (document) => document.company.trim() === wanted && document.status !== 'pending' && document.status !== 'extracting',
  );
  const localOnly = new Map<string, IntakeRecord>();
  for (const record of await intakeItemsForDocuments(documents.map((document) => document.id))) {
    if (!platformIds.has(record.itemId) && !localOnly.has(record.itemId)) localOnly.set(record.itemId, record);
  }
  const recordOf = new Map(records.map((record) => [record.itemId, record]));
  const documentIds = new Set<string>();
  for (const record of [...records, ...localOnly.values()]) if (record.documentId) documentIds.add(record.documentId);
  const withTasks = documentIds.size === 0 ? new Set<string>() : await documentsWithTasks(Array.from(documentIds, (id) => ({ id, company })));

  const rows: InboxRow[] = platformItems.map((item) => {
    const documentId = recordOf.get(item.id)?.documentId ?? null;
    const state: InboxRowState = documentId === null ? 'not_here' : withTasks.has(documentId) ? 'task' : 'no_task';
    return { ...item, documentId, state };
  });
  for (const record of localOnly.values()) {
    rows.push({
      id: record.itemId,
      runId: '',
      receivedAt: record.receivedAt,
      sender: record.sender ?? '',
      subject: record.subject ?? '',
      filename: record.filename,
      mime: null,
      sizeBytes: null,
      serverDocType: null,
      orgId: record.orgId ?? orgId,
      documentId: record.documentId,
      state: record.documentId !== null && withTasks.has(record.documentId) ? 'task' : 'local_only',
    });
  }
  return rows.sort((a, b) => timeOf(b.receivedAt) - timeOf(a.receivedAt));
}

// Deletes a document and the platform files it came from, keeping those of another
// organization. A failure stops at that step.
export async function deleteEmailedDocument(documentId: string, organizationId: string, filename: string): Promise<void> {
  for (const record of await intakeItemsForDocuments([documentId])) {
    if (record.orgId !== null && record.orgId !== organizationId) {
      appLog('info', 'intake', 'cloud file of another organization kept', {
        itemId: record.itemId,
        itemOrgId: record.orgId,
        orgId: organizationId,
        documentId,
        filename: record.filename,
      });
      continue;
    }
    await deletePlatformFile({ itemId: record.itemId, filename: record.filename });
  }
  await deleteDocumentStrict(documentId);
  appLog('info', 'documents', 'document deleted', { documentId, filename });
}

export function deletedText(count: number): string {
  return `Deleted ${count} file${count === 1 ? '' : 's'}.`;
}

// Deletes the chosen rows one at a time (rows with a task are skipped, each document once)
// and answers the message to show.
export async function deleteInboxRows(rows: InboxRow[], organizationId: string): Promise<string> {
  const failures: string[] = [];
  const documentsDone = new Set<string>();
  for (const row of rows) {
    if (row.state === 'task') continue;
    try {
      if (row.documentId !== null) {
        if (documentsDone.has(row.documentId)) continue;
        documentsDone.add(row.documentId);
        await deleteEmailedDocument(row.documentId, organizationId, row.filename);
      } else {
        await deletePlatformFile({ itemId: row.id, filename: row.filename });
      }
    } catch (failure) {
      failures.push(`${row.filename}: ${errorText(failure)}`);
    }
  }
  return failures.length === 0 ? deletedText(rows.length) : `${failures.length} of ${rows.length} not deleted. ${failures[0]}`;
}
