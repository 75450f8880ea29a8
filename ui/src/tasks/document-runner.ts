// The document runner for the Tasks page and its task sheet, loaded with the first run or
// re-check: it brings the rule routing and the model SDK, which the board itself never needs.
import type { RecheckResult } from '../payables/document-run';

const loadRunner = () => import('../payables/document-run');

export async function runDocument(documentId: string): Promise<string> {
  return (await loadRunner()).runDocument(documentId);
}

export async function recheckInvoiceTasks(company: string): Promise<RecheckResult> {
  return (await loadRunner()).recheckInvoiceTasks(company);
}
