// The back end's intake commands in memory on a FakeBridge, for the intake suites: known item
// ids, imports (one document per distinct content, so a second copy "already existed"),
// recorded errors, and the lookups of the inbox page.
import type { IntakeRecord } from '../documents/intake-records';
import type { FakeBridge } from './fake-bridge';
import { installSignedInPage } from './signed-in-page';

export interface ImportedItem {
  item: Record<string, unknown>;
  company: string;
  dataBase64: string;
  documentId: string;
}

export class IntakeTables {
  readonly records = new Map<string, IntakeRecord>();
  readonly imports: ImportedItem[] = [];
  readonly errors: { itemId: string; error: string }[] = [];
  readonly documents = new Map<string, { id: string; company: string; status: string }>();
  private readonly byContent = new Map<string, string>();
  // Runs before each import answers (a test stops the poller or switches company there).
  beforeImport: ((index: number) => void | Promise<void>) | null = null;

  constructor(bridge: FakeBridge) {
    bridge.answer('intake_known_item_ids', ({ itemIds }: Record<string, unknown>) => (itemIds as string[]).filter((id) => this.records.has(id)));
    bridge.answer('intake_import_item', async (args: Record<string, unknown>) => {
      await this.beforeImport?.(this.imports.length);
      const item = args.item as Record<string, string>;
      const data = String(args.dataBase64);
      const existing = this.byContent.get(data);
      const documentId = existing ?? `doc-${this.byContent.size + 1}`;
      if (!existing) {
        this.byContent.set(data, documentId);
        this.documents.set(documentId, { id: documentId, company: String(args.company), status: 'ready' });
      }
      this.imports.push({ item, company: String(args.company), dataBase64: data, documentId });
      this.record(item, documentId, String(args.company));
      return { documentId, alreadyExisted: existing !== undefined };
    });
    bridge.answer('intake_record_error', ({ item, error }: Record<string, unknown>) => {
      const record = item as Record<string, string>;
      this.errors.push({ itemId: record.id!, error: String(error) });
      this.record(record, null, '');
      return null;
    });
    bridge.answer('intake_items_by_ids', ({ itemIds }: Record<string, unknown>) =>
      (itemIds as string[]).flatMap((id) => (this.records.has(id) ? [this.records.get(id)!] : [])),
    );
    bridge.answer('intake_items_for_documents', ({ documentIds }: Record<string, unknown>) =>
      Array.from(this.records.values()).filter((record) => record.documentId !== null && (documentIds as string[]).includes(record.documentId)),
    );
    bridge.answer('intake_received_documents', () => Array.from(this.documents.values()));
    bridge.answer('document_delete', ({ id }: Record<string, unknown>) => {
      if (!this.documents.delete(String(id))) throw `Document not found: ${String(id)}`;
      return null;
    });
  }

  record(item: Record<string, string>, documentId: string | null, company: string): void {
    this.records.set(item.id!, {
      itemId: item.id!,
      orgId: item.orgId ?? null,
      documentId,
      company,
      sender: item.sender ?? '',
      subject: item.subject ?? '',
      filename: item.filename ?? '',
      receivedAt: item.receivedAt ?? '',
    });
  }
}

export const acmeCompany = 'ACME Traders';
export const acmeIdentity = { guid: '5f2c1a7e-0000-4000-8000-acme00000001', booksFrom: '2024-04-01' };

// A page signed in to the platform double at `origin` with ACME Traders selected, the
// back end's intake commands in memory, installed as the page's bridge.
export function signedInIntakeBridge(origin: string, token: string): { bridge: FakeBridge; tables: IntakeTables } {
  const bridge = installSignedInPage({
    origin,
    token,
    identity: ({ company }) => (company === acmeCompany ? acmeIdentity : { guid: `guid-${String(company)}`, booksFrom: '2024-04-01' }),
    settings: { tallyCompany: acmeCompany, tallyDataFolder: '/data' },
    quiet: ['plugin:notification|notify'],
  });
  bridge.answer('plugin:notification|is_permission_granted', true);
  return { bridge, tables: new IntakeTables(bridge) };
}
