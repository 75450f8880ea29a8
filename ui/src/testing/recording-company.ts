// The program-backed payables suites and benchmark share this: ACME Traders of
// payable_recording_company.json linked to "org-acme" on the platform double, a picture the
// double's extraction reads as Initech Supplies' invoice INV-0042, and the reset before each case.
import type { Rule } from '../rules/rules-client';
import type { Program } from './program';
import { resetRoad, roadHelpers, type StoreDump } from './rule-road';

export { roadCompany as recordingCompany, roadFixture as recordingFixture, roadOrganization as recordingOrganization } from './rule-road';

// A one-pixel PNG.
export const invoicePicture = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';

// The same picture with other bytes after its end: another file, read the same.
export function otherPictureBytes(tag: string): string {
  return Buffer.concat([Buffer.from(invoicePicture, 'base64'), Buffer.from(tag)]).toString('base64');
}

// The double emptied of scripts, tasks and rules (but `rules`), the ledgers synced afresh.
export function resetRecordingPage(program: Program, rules: Rule[] = []): Promise<void> {
  return resetRoad(program, rules);
}

// The organization's tasks and events as the double holds them.
export function recordingTasks(program: Program): Promise<StoreDump> {
  return roadHelpers(() => program).dump();
}
