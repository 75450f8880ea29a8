// The rule agent's suites down the whole road (src/testing/program.ts): ACME Traders of
// payable_recording_company.json linked to "org-acme" on the platform double with one rule,
// the agent's tools registered, the ledgers synced; a task "t-1" seeded with its thread; the
// double's store, the model script and TallyPrime's imports read back.
import { vi } from 'vitest';
// The road as the start lays it: approved purchases go to the payables' recorder.
import './app-slots';
import { syncLedgers } from '../books/ledger-list';
import { type AgentMessage, forgetConversationMemory } from '../rules/agent-conversation';
import { ruleAgentTools } from '../rules/agent-tool-set';
import { registerAgentTools } from '../rules/agent-tools';
import { installProposalGates } from '../rules/proposal-checks';
import { taskList } from '../tasks/task-store';
import type { TaskRecord } from '../tasks/task-types';
import type { Program } from './program';
import { forgetRulePageMemory } from './rule-agent-page';

export const roadCompany = 'ACME Traders';
export const roadFixture = 'payable_recording_company.json';
export const roadOrganization = { id: 'org-acme', name: 'ACME', booksSource: 'tally', tallyCompanyGuid: '5f2c1a7e-0000-4000-8000-acme00000003', tallyBooksFrom: '2024-04-01' };
export const roadRule = { id: 'r-1', title: 'Initech supplies', body: 'Book Initech invoices to Rent with input IGST.', enabled: true, updatedAt: '2026-12-01T00:00:00.000Z' };

export interface StoreDump {
  tasks: any[];
  events: any[];
  threads: Record<string, AgentMessage[]>;
}

export function roadHelpers(program: () => Program) {
  const platform = () => program().platform;
  const dump = async () => (await platform().control(`tasks?org=${roadOrganization.id}`)) as StoreDump;
  return {
    platform,
    script: (...answers: unknown[]) => platform().control('model-script', { answers }),
    imports: () => program().tallyRequests().filter((request) => (request.request ?? '').toLowerCase().startsWith('import')),
    dump,
    threadOf: async (id: string) => (await dump()).threads[id] ?? [],
    // Every part of every message of a thread, in order.
    parts: (thread: AgentMessage[]) => thread.flatMap((message) => (Array.isArray(message.content) ? (message.content as any[]) : [])),
  };
}

// A fresh page on the program: memories forgotten, the tools and their checks registered, the
// store cleared, the rules (by default the one rule) and default tool settings on the double,
// the ledgers synced from TallyPrime.
export async function resetRoad(program: Program, rules: unknown[] = [roadRule]): Promise<void> {
  const platform = program.platform;
  forgetRulePageMemory();
  registerAgentTools(ruleAgentTools);
  installProposalGates();
  await platform.control('clear', {});
  await platform.control('organizations', { answer: 'normal', organizations: [roadOrganization] });
  await platform.control('tasks', { org: roadOrganization.id, tasks: [] });
  await platform.control('rules', { organization: roadOrganization.id, rules, answer: 'normal' });
  await platform.control('agent-tools', { organization: roadOrganization.id, tools: null, answer: 'normal' });
  for (const level of ['info', 'warn'] as const) vi.spyOn(console, level).mockImplementation(() => {});
  await syncLedgers(roadCompany);
}

// The rule task "t-1" with its thread, as the page reads it; `detail` changes its detail.
export async function seedRoadTask(program: Program, messages: AgentMessage[], detail: Record<string, unknown> = {}): Promise<TaskRecord> {
  await program.platform.control('tasks', {
    org: roadOrganization.id,
    tasks: [
      {
        id: 't-1',
        type: 'handle_document',
        title: 'Initech supplies: Initech Supplies INV-0042',
        documentId: null,
        dedupeKey: 'invoice:x',
        detail: {
          kind: 'handle_document',
          invoice: { documentDate: '20240415' },
          ruleId: roadRule.id,
          ruleTitle: roadRule.title,
          ruleBody: roadRule.body,
          routeReason: 'x',
          phase: 'proposed',
          question: null,
          proposal: null,
          error: null,
          ...detail,
        },
      },
    ],
    threads: { 't-1': messages },
  });
  forgetConversationMemory();
  return (await taskList({ company: roadCompany })).find((task) => task.id === 't-1')!;
}

// A conversation that ends in the call of a writing tool and its approval request.
export function proposedCall(toolName: string, input: unknown): AgentMessage[] {
  return [
    { role: 'user', content: 'Handle this document' },
    {
      role: 'assistant',
      content: [
        { type: 'tool-call', toolCallId: 'c-w', toolName, input },
        { type: 'tool-approval-request', approvalId: 'a-w', toolCallId: 'c-w', isAutomatic: false },
      ],
    },
  ];
}
