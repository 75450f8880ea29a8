// Where the documents page shows the opened document's detail sheet.
import type { DocumentRecord } from './document-client';

export interface DocumentSheetSlotProps {
  document: DocumentRecord | null;
  open: boolean;
  onOpenChange(open: boolean): void;
  // The host reloads its list.
  onChanged(): void;
  onOpenStatement(document: DocumentRecord): void;
}

export function DocumentSheetSlot(props: DocumentSheetSlotProps) {
  void props;
  return null;
}
