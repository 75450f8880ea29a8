// The back end's intake table: which e-mailed item became which document, read by the
// inbox, the task board and the task sheet.
import { invokeCommand } from '../frame/bridge';

// A record of the back end's intake table.
export interface IntakeRecord {
  itemId: string;
  orgId: string | null;
  documentId: string | null;
  company: string;
  sender: string | null;
  subject: string | null;
  filename: string;
  receivedAt: string;
}

export function intakeItemsByIds(itemIds: string[]): Promise<IntakeRecord[]> {
  if (itemIds.length === 0) return Promise.resolve([]);
  return invokeCommand<IntakeRecord[]>('intake_items_by_ids', { itemIds });
}

export function intakeItemsForDocuments(documentIds: string[]): Promise<IntakeRecord[]> {
  if (documentIds.length === 0) return Promise.resolve([]);
  return invokeCommand<IntakeRecord[]>('intake_items_for_documents', { documentIds });
}
