// What later features plug into the frame and the settings page, each harmless until its
// feature arrives: the task count of the "Tasks" badge, the e-mail intake and auto-sync
// pollers and the intake status line, the rule-activity button, the update card and About
// lines, the sections of a linked company, "Active syncs", and whether a sync runs.
import type { ReactNode } from 'react';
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

// Start a background loop while a session exists; answer its stopper.
export function startIntakePoller(): () => void {
  return () => {};
}

export function startAutoSyncPoller(): () => void {
  return () => {};
}

// Ask the e-mail intake for a poll now.
export function requestIntakePoll(): void {}

// True while a books sync or a ledger sync runs.
export function isSyncRunning(): boolean {
  return false;
}

export function IntakeStatusLine(): ReactNode {
  return null;
}

export function RuleActivityButton(): ReactNode {
  return null;
}

export { AboutVersionLines, UpdateCard } from './updater';

export function ActiveSyncsSection(): ReactNode {
  return null;
}

// The sections of a company linked to an organization, after "Email intake".
export function LinkedCompanySections(_props: { organization: PlatformOrganization }): ReactNode {
  return null;
}
