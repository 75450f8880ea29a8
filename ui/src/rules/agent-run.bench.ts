// The rule agent's costs against the platform double:
// - a run of 25 steps (each one list_ledgers call) on a task whose document text is 60 KB:
//   the bytes sent to the model and written as the thread per run, the thread saves per
//   step, and the page's own time per step (the run's time less the time spent waiting for
//   the double's answers; the aim is under 30 ms);
// - the routing prompt of 50 enabled rules of 2 KB each: its size and the time to build it.
// Needs the built double: ZORVANE_FAKE_PLATFORM=build/test/tests/fakes/fake_platform
//   npm --prefix ui run bench -- agent-run
import { afterAll, bench } from 'vitest';
import { z } from 'zod';
import { describeWithPlatformDouble, fakePlatformPath, startPlatformDouble } from '../testing/platform-double';
import { acme, acmeOrganization, installRulePage, toolStep } from '../testing/rule-agent-page';
import { taskList } from '../tasks/task-store';
import { forgetConversationMemory } from './agent-conversation';
import { maxAgentSteps, runAgent } from './agent-run';
import { registerAgentTools } from './agent-tools';
import type { Rule } from './rules-client';
import { routingPrompt } from './rule-routing';

const platform = fakePlatformPath ? await startPlatformDouble() : null;
afterAll(() => platform?.stop());

const document = { id: 'doc-big', filename: 'big.pdf', fields: { vendorName: 'Blue Dart', documentNumber: 'BD-7' }, markdown: `| Freight | 1,180.00 |\n${'x'.repeat(60 * 1024)}` };

// Time during which at least one request of the page waited for its answer (model and
// platform), counted around the page's fetch.
let waitingMs = 0;
let inFlight = 0;
let waitingSince = 0;
const realFetch = globalThis.fetch;
globalThis.fetch = async (...args: Parameters<typeof fetch>) => {
  if (inFlight++ === 0) waitingSince = performance.now();
  try {
    return await realFetch(...args);
  } finally {
    if (--inFlight === 0) waitingMs += performance.now() - waitingSince;
  }
};

async function seed(): Promise<void> {
  if (!platform) return;
  await installRulePage(platform, await platform.issueToken(), [document]);
  registerAgentTools([
    {
      name: 'list_ledgers',
      description: 'Reads ledgers.',
      inputSchema: z.object({ searches: z.array(z.string()) }),
      execute: async ({ searches }) => ({ results: searches.map((search: string) => ({ search, count: 1, ledgers: [{ name: 'Courier Charges', parent: 'Indirect Expenses' }] })) }),
    },
  ]);
  for (const level of ['info', 'warn'] as const) console[level] = () => {};
}

describeWithPlatformDouble('a 25-step run on a 60 KB document', () => {
  bench(
    '25 steps',
    async () => {
      if (!platform) return;
      await seed();
      await platform.control('tasks', {
        org: acmeOrganization.id,
        tasks: [{ id: 't-big', type: 'handle_document', title: 'Big', documentId: document.id, detail: { kind: 'handle_document', ruleId: 'r', ruleTitle: 'Freight', ruleBody: 'Book freight.', phase: 'working' } }],
      });
      forgetConversationMemory();
      const [task] = await taskList({ company: acme });
      await platform.control('clear', {});
      await platform.control('model-script', { answers: Array.from({ length: maxAgentSteps }, (_, index) => toolStep([`c${index}`, 'list_ledgers', { searches: [`s${index}`] }])) });
      waitingMs = 0;
      const started = performance.now();
      await runAgent(task.id, { task });
      const took = performance.now() - started;
      const requests = (await platform.control('requests')) as { endpoint: string; body: string }[];
      const model = requests.filter((request) => request.endpoint === 'model-text');
      const saves = requests.filter((request) => request.endpoint === 'task-thread-put');
      const bytes = (list: { body: string }[]) => list.reduce((sum, request) => sum + new TextEncoder().encode(request.body).length, 0);
      console.log(
        `25 steps: ${model.length} model requests, ${(bytes(model) / 1024).toFixed(0)} KB to the model; ${saves.length} thread saves, ${(bytes(saves) / 1024).toFixed(0)} KB of thread; ` +
          `page time per step ${((took - waitingMs) / model.length).toFixed(1)} ms (run ${took.toFixed(0)} ms, waiting ${waitingMs.toFixed(0)} ms)`,
      );
    },
    { iterations: 3, time: 0, warmupIterations: 0 },
  );
});

describeWithPlatformDouble('the routing prompt of 50 rules of 2 KB', () => {
  const rules: Rule[] = Array.from({ length: 50 }, (_, index) => ({ id: `rule-${index}`, title: `Rule ${index}`, body: 'b'.repeat(2048), enabled: true, updatedAt: '2026-12-01T00:00:00.000Z' }));
  const facts = { documentId: 'doc-big', company: acme, filename: 'big.pdf', docType: 'invoice', fields: document.fields, sender: 'a@b.c', subject: 'Invoice', receivedAt: null };
  console.log(`routing prompt with 50 rules of 2 KB: ${(routingPrompt(rules, facts, document.markdown).length / 1024).toFixed(1)} KB`);
  bench('build the prompt', () => {
    routingPrompt(rules, facts, document.markdown);
  });
});
