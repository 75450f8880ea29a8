// What later features plug into the frame and the settings page, each harmless until its
// feature arrives: the task count of the "Tasks" badge, the e-mail intake and auto-sync
// pollers and the intake status line, the rule-activity button, the update card and About
// lines, the sections of a linked company, "Active syncs", whether a sync runs, and the
// dialog that attaches a document to an expense voucher.
import { lazy, type ReactNode, Suspense } from 'react';
import type { ExtractedFields } from '../documents/document-client';
import { isBooksSyncRunning } from '../books/books-sync-store';
import { isLedgerSyncRunning } from '../books/ledger-sync-store';
import { taskCounts } from '../tasks/task-store';
import type { PlatformOrganization } from './organizations';
import { errorText } from './text';

// Open tasks of a company (with the unassigned ones), or null when they cannot be counted:
// then no badge shows, and the reason goes to the console as a warning.
export async function openTaskCount(company: string): Promise<number | null> {
  try {
    return (await taskCounts(company)).open;
  } catch (failure) {
    console.warn('[tasks] could not count the open tasks', errorText(failure));
    return null;
  }
}

export { IntakeStatusLine, requestIntakePoll, startIntakePoller } from '../intake/intake-slots';

// An e-mailed file came again as a document already stored: its task records it.
export { receivedAgain } from '../payables/document-runner';

// The books auto-sync poller, loaded on its own so the frame never loads the books reader first.
export function startAutoSyncPoller(): () => void {
  let stop: (() => void) | null = null;
  let stopped = false;
  import('../books/auto-sync')
    .then((module) => {
      if (!stopped) stop = module.startAutoSyncPoller();
    })
    .catch((failure: unknown) => console.warn('[auto-sync] could not start the poller', errorText(failure)));
  return () => {
    stopped = true;
    stop?.();
  };
}

// True while a books sync or a ledger sync runs.
export function isSyncRunning(): boolean {
  return isLedgerSyncRunning() || isBooksSyncRunning();
}

export { RuleActivityButton } from '../rules/rule-activity-button';

export { AboutVersionLines, UpdateCard } from './updater';

const ActiveSyncs = lazy(() => import('../books/active-syncs-section').then((module) => ({ default: module.ActiveSyncsSection })));

export function ActiveSyncsSection(): ReactNode {
  return (
    <Suspense fallback={null}>
      <ActiveSyncs />
    </Suspense>
  );
}

const LedgerSyncSection = lazy(() => import('../books/ledger-sync-section').then((module) => ({ default: module.LedgerSyncSection })));
const BooksSyncSection = lazy(() => import('../books/books-sync-section').then((module) => ({ default: module.BooksSyncSection })));

// The sections of a company linked to an organization, after "Email intake".
export function LinkedCompanySections(_props: { organization: PlatformOrganization }): ReactNode {
  return (
    <Suspense fallback={null}>
      <LedgerSyncSection />
      <BooksSyncSection />
    </Suspense>
  );
}

// The document an expense voucher is chosen for.
export interface AttachDocumentTarget {
  id: string;
  filename: string;
  company: string;
  fields: ExtractedFields | null;
}

// The document sheet offers "Attach to expense".
export const attachToExpenseAvailable = true;

const ExpenseDialog = lazy(() => import('../vouchers/attach-to-expense-dialog').then((module) => ({ default: module.AttachToExpenseDialog })));

// Links one document to an expense voucher; `onAttached` runs after a link was written.
export function AttachToExpenseDialog({ open, onOpenChange, document, onAttached }: { open: boolean; onOpenChange: (open: boolean) => void; document: AttachDocumentTarget | null; onAttached: () => void }): ReactNode {
  if (!open) return null;
  return (
    <Suspense fallback={null}>
      <ExpenseDialog open={open} document={document} onAttached={onAttached} onClose={() => onOpenChange(false)} />
    </Suspense>
  );
}
