// The document runner, loaded with the first run, re-check or file received again: it brings
// the rule routing and the model SDK, which neither the frame nor the Tasks board needs.
import type { RecheckResult } from './document-run';

const loadRunner = () => import('./document-run');

export async function runDocument(documentId: string): Promise<string> {
  return (await loadRunner()).runDocument(documentId);
}

export async function recheckInvoiceTasks(company: string): Promise<RecheckResult> {
  return (await loadRunner()).recheckInvoiceTasks(company);
}

// An e-mailed file came again as a document already stored: its task records it.
export async function receivedAgain(documentId: string): Promise<void> {
  await (await loadRunner()).receivedAgain(documentId);
}
