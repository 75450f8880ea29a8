// Reading the tasks board of one company in a fixed number of calls, whatever the number of
// tasks: one task list, one lookup of e-mail records for every document the tasks hold, one
// document list for the names of documents without e-mail record (single reads only for
// documents it lacks); and the documents not run yet, from the same document list.
import { invokeCommand } from '../frame/bridge';
import { errorText } from '../frame/text';
import type { DocumentRecord } from '../documents/document-client';
import { intakeItemsForDocuments, type IntakeRecord } from '../documents/intake-records';
import { documentsWithTasks, taskList } from './task-store';
import type { TaskRecord } from './task-types';
import { searchTextOf, unassignedCompany } from './task-board';

export interface BoardTask {
  task: TaskRecord;
  documentIds: string[];
  records: IntakeRecord[];
  fileNames: string[];
  search: string;
}

export interface WaitingDocument {
  id: string;
  company: string;
  status: string;
  fileName: string;
  sender: string;
  subject: string;
  receivedAt: string;
  error: string | null;
}

export interface BoardLoad {
  // Null when the tasks could not be read (the last board stays).
  tasks: BoardTask[] | null;
  tasksError: string | null;
  // The tasks reached by address, read whether or not the list could be: a failed list still
  // shows them, beside the last board.
  extraTasks: BoardTask[];
  // Null when the documents could not be read or their tasks not known (the last rows stay).
  waiting: WaitingDocument[] | null;
  waitingError: string | null;
}

export const unreadDocumentText = 'The document could not be read.';

export function storeCompany(shown: string): string {
  return shown === unassignedCompany ? '' : shown;
}

// A task's documents: main, then prior, without repeats.
export function taskDocumentIds(task: TaskRecord): string[] {
  const prior = task.detail?.priorDocumentIds;
  const ids = [task.documentId, ...(Array.isArray(prior) ? prior : [])].filter((id): id is string => typeof id === 'string' && id !== '');
  return Array.from(new Set(ids));
}

function recordsByDocument(records: IntakeRecord[]): Map<string, IntakeRecord[]> {
  const byDocument = new Map<string, IntakeRecord[]>();
  for (const record of records) {
    if (record.documentId === null) continue;
    const list = byDocument.get(record.documentId);
    if (list) list.push(record);
    else byDocument.set(record.documentId, [record]);
  }
  return byDocument;
}

function documentList(company: string): Promise<DocumentRecord[]> {
  return invokeCommand<DocumentRecord[]>('document_list', {
    company,
    filter: { docType: null, status: null, linked: null, createdFrom: null, createdTo: null },
  });
}

async function documentsById(company: string, needed: Set<string>): Promise<Map<string, DocumentRecord>> {
  const byId = new Map<string, DocumentRecord>();
  if (needed.size === 0) return byId;
  for (const document of await documentList(company).catch(() => [] as DocumentRecord[])) byId.set(document.id, document);
  const missing = Array.from(needed).filter((id) => !byId.has(id));
  const read = await Promise.all(missing.map((id) => invokeCommand<DocumentRecord | null>('document_get', { id }).catch(() => null)));
  for (const document of read) if (document) byId.set(document.id, document);
  return byId;
}

function boardTask(task: TaskRecord, records: Map<string, IntakeRecord[]>, documents: Map<string, DocumentRecord>): BoardTask {
  const documentIds = taskDocumentIds(task);
  const own = documentIds.flatMap((id) => records.get(id) ?? []);
  const names: string[] = own.map((record) => record.filename);
  for (const id of documentIds) {
    if (records.has(id)) continue;
    const name = documents.get(id)?.filename;
    if (name) names.push(name);
  }
  const fileNames = Array.from(new Set(names.filter((name) => name !== '')));
  return { task, documentIds, records: own, fileNames, search: searchTextOf(task, fileNames) };
}

interface Received {
  id: string;
  company: string;
  status: string;
}

function byNewest(a: WaitingDocument, b: WaitingDocument): number {
  const x = Date.parse(a.receivedAt);
  const y = Date.parse(b.receivedAt);
  return (Number.isNaN(y) ? 0 : y) - (Number.isNaN(x) ? 0 : x);
}

function waitingRow(document: Received, records: Map<string, IntakeRecord[]>, documents: Map<string, DocumentRecord>): WaitingDocument {
  const record = records.get(document.id)?.[0];
  const stored = documents.get(document.id);
  const error = document.status === 'failed' ? stored?.error || unreadDocumentText : null;
  if (record) {
    return {
      id: document.id,
      company: (record.company || document.company).trim(),
      status: document.status,
      fileName: record.filename,
      sender: record.sender ?? '',
      subject: record.subject ?? '',
      receivedAt: record.receivedAt,
      error,
    };
  }
  return {
    id: document.id,
    company: document.company.trim(),
    status: document.status,
    fileName: stored?.filename || document.id,
    sender: 'Uploaded',
    subject: '',
    receivedAt: stored?.createdAt ?? '',
    error,
  };
}

// One load of the board for the company shown ("__unassigned__" for the tasks without one).
export async function loadBoard(shown: string, extraTasks: readonly TaskRecord[] = []): Promise<BoardLoad> {
  const company = storeCompany(shown);
  const [tasksRead, receivedRead] = await Promise.allSettled([
    taskList({ company }),
    invokeCommand<Received[]>('intake_received_documents').then((all) => all.filter((document) => document.company.trim() === company.trim())),
  ]);
  const listed = tasksRead.status === 'fulfilled' ? tasksRead.value : null;
  const tasks = listed === null ? null : [...extraTasks.filter((extra) => !listed.some((task) => task.id === extra.id)), ...listed];
  const received = receivedRead.status === 'fulfilled' ? receivedRead.value : null;

  let withTasks: Set<string> | null = null;
  let waitingError: string | null = receivedRead.status === 'rejected' ? errorText(receivedRead.reason) : null;
  if (received !== null && received.length > 0) {
    try {
      withTasks = await documentsWithTasks(received.map((document) => ({ id: document.id, company })));
    } catch (failure) {
      waitingError = errorText(failure);
    }
  } else if (received !== null) {
    withTasks = new Set();
  }
  const waitingDocuments = received !== null && withTasks !== null ? received.filter((document) => !withTasks.has(document.id)) : [];

  const taskDocuments = new Set((tasks ?? extraTasks).flatMap(taskDocumentIds));
  const allIds = Array.from(new Set([...taskDocuments, ...waitingDocuments.map((document) => document.id)]));
  const records = recordsByDocument(await intakeItemsForDocuments(allIds).catch(() => [] as IntakeRecord[]));
  const failed = new Set(waitingDocuments.filter((document) => document.status === 'failed').map((document) => document.id));
  const withoutRecord = new Set(allIds.filter((id) => !records.has(id) || failed.has(id)));
  const documents = await documentsById(company, withoutRecord);

  return {
    tasks: tasks === null ? null : tasks.map((task) => boardTask(task, records, documents)),
    extraTasks: extraTasks.map((task) => boardTask(task, records, documents)),
    tasksError: tasksRead.status === 'rejected' ? errorText(tasksRead.reason) : null,
    waiting: received !== null && withTasks !== null ? waitingDocuments.map((document) => waitingRow(document, records, documents)).sort(byNewest) : null,
    waitingError,
  };
}

// Loads that coalesce: one runs, one more waits however many are asked for meanwhile, and
// only a load that no later request overtook hands its result on.
export class LoadQueue<T> {
  private running = false;
  private again = false;
  private asked = 0;

  constructor(
    private readonly load: () => Promise<T>,
    private readonly apply: (result: T) => void,
  ) {}

  request(): void {
    this.asked += 1;
    if (this.running) {
      this.again = true;
      return;
    }
    void this.run();
  }

  private async run(): Promise<void> {
    this.running = true;
    try {
      do {
        this.again = false;
        const asked = this.asked;
        let result: T;
        try {
          result = await this.load();
        } catch {
          continue;
        }
        if (asked === this.asked) this.apply(result);
      } while (this.again);
    } finally {
      this.running = false;
    }
  }
}
