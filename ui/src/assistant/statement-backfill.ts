// Statements the chat extracted before they were kept with their documents: each chat of the
// company is read oldest message first, and every statement extraction with a CSV is recorded
// with its document (the extraction's own, else the chat's latest attachment). A statement the
// store already holds is never written again: the chat keeps the copy of the moment it was
// extracted, while the store's copy carries the mappings and posted marks made since, so
// saving the chat's copy would make posted rows postable again. Then the statement CSVs of the
// data folder are brought in.
import type { ChatStore } from './chat-store';
import { getStatement, listDocuments, saveStatement, syncStatementExtracts } from '../documents/document-client';

const statementTypes = new Set(['bank_statement', 'credit_card_statement']);

const trimmed = (value: unknown) => (typeof value === 'string' ? value.trim() : '');

export interface BackfillOptions {
  store: Pick<ChatStore, 'listChats' | 'getMessages'>;
  company: string;
  // False once the company changed or the page closed.
  current(): boolean;
}

// Answers the number of documents saved or brought in.
export async function backfillStatements({ store, company, current }: BackfillOptions): Promise<number> {
  const selected = company.trim();
  const chats = (await store.listChats()).filter((chat) => {
    const own = chat.company.trim();
    return own === '' || own.toLowerCase() === selected.toLowerCase();
  });
  // The CSV paths each company's documents already map, read once per company.
  const mappedPaths = new Map<string, Promise<Set<string>>>();
  const mappedIn = (name: string) => {
    let paths = mappedPaths.get(name);
    if (!paths) {
      paths = listDocuments(name).then((documents) => new Set(documents.map((document) => document.statementCsvPath ?? '').filter((path) => path !== '')));
      mappedPaths.set(name, paths);
    }
    return paths;
  };
  let saved = 0;
  for (const chat of chats) {
    if (!current()) return saved;
    const messages = await store.getMessages(chat.id);
    let attachmentIds: string[] = [];
    for (const message of messages) {
      const calls = message.toolCalls;
      if (calls?.attachments && calls.attachments.length > 0) {
        attachmentIds = calls.attachments.map((attachment) => trimmed(attachment.documentId)).filter((id) => id !== '');
      }
      for (const extraction of calls?.extractions ?? []) {
        if (!current()) return saved;
        const csvPath = trimmed(extraction.csvPath);
        if (!statementTypes.has(extraction.docType as string) || csvPath === '') continue;
        const documentId = trimmed(extraction.documentId) || attachmentIds[0] || null;
        const target = trimmed(extraction.company) || chat.company.trim() || selected;
        try {
          if (documentId !== null && (await getStatement(documentId)) !== null) continue;
          if ((await mappedIn(target)).has(csvPath)) continue;
          const record = await saveStatement({
            documentId,
            company: target,
            filename: trimmed(extraction.filename) || null,
            csvPath,
            extractionJson: JSON.stringify({ ...extraction, documentId, company: target }),
            docType: extraction.docType as string,
          });
          if (record) {
            saved += 1;
            (await mappedIn(target)).add(csvPath);
          }
        } catch (failure) {
          console.warn('[documents] statement backfill could not save a statement', failure);
        }
      }
    }
  }
  if (current() && selected !== '') saved += (await syncStatementExtracts(selected)).length;
  return saved;
}
