// The ledger-sync store, per company: the list's status on the platform (undefined while
// not known, null when never synced), whether a sync runs, and the message to show. Kept
// apart from the sync itself so the frame can ask whether a sync runs without loading the
// books reader.

export interface LedgerListStatus {
  syncedAt: string;
  ledgerCount: number;
  groupCount: number;
  masterAlterId: number;
  syncedByName?: string;
}

export interface LedgerSyncState {
  status: LedgerListStatus | null | undefined;
  syncing: boolean;
  message: string | null;
}

const idleState: LedgerSyncState = { status: undefined, syncing: false, message: null };
const states = new Map<string, LedgerSyncState>();
const listeners = new Set<() => void>();

export function ledgerSyncState(company: string): LedgerSyncState {
  return states.get(company) ?? idleState;
}

export function storeLedgerSync(company: string, change: Partial<LedgerSyncState>): void {
  states.set(company, { ...ledgerSyncState(company), ...change });
  for (const listener of Array.from(listeners)) listener();
}

export function subscribeLedgerSync(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

export function isLedgerSyncRunning(): boolean {
  for (const state of states.values()) if (state.syncing) return true;
  return false;
}

export function resetLedgerSyncStore(): void {
  states.clear();
}
