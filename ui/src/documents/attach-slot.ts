// Where the document sheet offers "Attach to expense": the dialog that links the document to
// an expense voucher belongs to the vouchers and is registered by the top of the interface
// (src/slots.tsx); without one the sheet offers no such action.
import type { ComponentType } from 'react';
import type { ExtractedFields } from './document-client';

// The document an expense voucher is chosen for.
export interface AttachDocumentTarget {
  id: string;
  filename: string;
  company: string;
  fields: ExtractedFields | null;
}

export interface AttachToExpenseProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  document: AttachDocumentTarget | null;
  // Runs after a link was written.
  onAttached: () => void;
}

let dialog: ComponentType<AttachToExpenseProps> | null = null;

export function registerAttachToExpenseDialog(next: ComponentType<AttachToExpenseProps>): void {
  dialog = next;
}

export function attachToExpenseDialog(): ComponentType<AttachToExpenseProps> | null {
  return dialog;
}
