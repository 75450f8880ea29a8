// What later features plug into the frame and the settings page, each harmless until its
// feature arrives: the task count of the "Tasks" badge, the e-mail intake and auto-sync
// pollers and the intake status line, the rule-activity button, the update card and About
// lines, the sections of a linked company, "Active syncs", and whether a sync runs.
import { lazy, type ReactNode, Suspense } from 'react';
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
export async function receivedAgain(_documentId: string): Promise<void> {}

export function startAutoSyncPoller(): () => void {
  return () => {};
}

// True while a books sync or a ledger sync runs.
export function isSyncRunning(): boolean {
  return isLedgerSyncRunning();
}

export function RuleActivityButton(): ReactNode {
  return null;
}

export { AboutVersionLines, UpdateCard } from './updater';

export function ActiveSyncsSection(): ReactNode {
  return null;
}

const LedgerSyncSection = lazy(() => import('../books/ledger-sync-section').then((module) => ({ default: module.LedgerSyncSection })));

// The sections of a company linked to an organization, after "Email intake".
export function LinkedCompanySections(_props: { organization: PlatformOrganization }): ReactNode {
  return (
    <Suspense fallback={null}>
      <LedgerSyncSection />
    </Suspense>
  );
}
