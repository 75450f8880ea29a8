// The program-backed payables suites and benchmark share this: ACME Traders of
// payable_recording_company.json linked to "org-acme" on the platform double, a picture the
// double's extraction reads as Initech Supplies' invoice INV-0042, and the reset before each case.
import { syncLedgers } from '../books/ledger-list';
import { ruleAgentTools } from '../rules/agent-tool-set';
import { registerAgentTools } from '../rules/agent-tools';
import type { Rule } from '../rules/rules-client';
import type { Program } from './program';
import { forgetRulePageMemory } from './rule-agent-page';

export const recordingCompany = 'ACME Traders';
export const recordingFixture = 'payable_recording_company.json';
export const recordingOrganization = { id: 'org-acme', name: 'ACME', booksSource: 'tally', tallyCompanyGuid: '5f2c1a7e-0000-4000-8000-acme00000003', tallyBooksFrom: '2024-04-01' };
// A one-pixel PNG.
export const invoicePicture = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';

// The same picture with other bytes after its end: another file, read the same.
export function otherPictureBytes(tag: string): string {
  return Buffer.concat([Buffer.from(invoicePicture, 'base64'), Buffer.from(tag)]).toString('base64');
}

// The double emptied of scripts, tasks and rules (but `rules`), the ledgers synced afresh.
export async function resetRecordingPage(program: Program, rules: Rule[] = []): Promise<void> {
  forgetRulePageMemory();
  registerAgentTools(ruleAgentTools);
  const platform = program.platform;
  await platform.control('clear', {});
  await platform.control('organizations', { answer: 'normal', organizations: [recordingOrganization] });
  await platform.control('tasks', { org: recordingOrganization.id, tasks: [] });
  await platform.control('rules', { organization: recordingOrganization.id, rules, answer: 'normal' });
  await platform.control('agent-tools', { organization: recordingOrganization.id, tools: null, answer: 'normal' });
  await syncLedgers(recordingCompany);
}

// The organization's tasks and events as the double holds them.
export async function recordingTasks(program: Program): Promise<{ tasks: any[]; events: any[]; threads: Record<string, any[]> }> {
  return (await program.platform.control(`tasks?org=${recordingOrganization.id}`)) as { tasks: any[]; events: any[]; threads: Record<string, any[]> };
}
