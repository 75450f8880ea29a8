// The voucher-sync store, per company: the phase and message of its run, the platform's sync
// state and finished months, and the companies with a running run. Kept apart from the sync
// itself so the frame can ask whether a sync runs without loading the books reader.

export interface SkippedVoucher {
  guid: string;
  label: string;
  reason: string;
}

export interface BooksSyncState {
  lastSyncedAt?: string;
  voucherCount: number;
  skippedVouchers: SkippedVoucher[];
}

export interface FinishedMonth {
  month: string;
  vouchers: number;
  syncedAt: string;
}

export interface BooksSyncView {
  phase: 'idle' | 'syncing' | 'error';
  message: string | null;
  state: BooksSyncState | null;
  months: FinishedMonth[];
  // Why the state could not be read, shown where the status goes; null once read.
  stateFailure: string | null;
}

const idleView: BooksSyncView = { phase: 'idle', message: null, state: null, months: [], stateFailure: null };
const views = new Map<string, BooksSyncView>();
const listeners = new Set<() => void>();

// Companies with a running run (its outcome, which a second start joins) and those asked to stop.
export const runningRuns = new Map<string, Promise<void>>();
export const stopRequests = new Set<string>();

export function booksSyncView(company: string): BooksSyncView {
  return views.get(company.trim()) ?? idleView;
}

export function storeBooksSync(company: string, change: Partial<BooksSyncView>): void {
  views.set(company.trim(), { ...booksSyncView(company), ...change });
  notifyBooksSync();
}

export function notifyBooksSync(): void {
  for (const listener of Array.from(listeners)) listener();
}

export function subscribeBooksSync(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

export function isBooksSyncRunning(): boolean {
  return runningRuns.size > 0;
}

export function isBooksRunRunning(company: string): boolean {
  return runningRuns.has(company.trim());
}

export function isBooksRunStopping(company: string): boolean {
  return stopRequests.has(company.trim());
}

export function resetBooksSyncStore(): void {
  views.clear();
  runningRuns.clear();
  stopRequests.clear();
}
