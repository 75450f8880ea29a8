// @vitest-environment node
// The rule agent's costs against the platform double:
// - a run of 25 steps (each one list_ledgers call) on a task whose document text is 60 KB:
//   the bytes sent to the model and written as the thread per run, the thread saves per
//   step, and the app's time per step: the time the page's thread was busy (our code, the
//   model client, the HTTP client), not the waits for the double; the aim is under 30 ms;
// - the routing prompt of 50 enabled rules of 2 KB each: its size and the time to build it.
// Needs the built double: ZORVANE_FAKE_PLATFORM=build/test/tests/fakes/fake_platform
//   npm --prefix ui run bench -- agent-run
import { performance as nodePerformance } from 'node:perf_hooks';
import { afterAll, bench } from 'vitest';
import { z } from 'zod';
import { kib, reported, verdict } from '../testing/bench-report';
import { describeWithPlatformDouble, fakePlatformPath, startPlatformDouble } from '../testing/platform-double';
import { acme, acmeOrganization, installRulePage, toolStep } from '../testing/rule-agent-page';
import { taskList } from '../tasks/task-store';
import { forgetConversationMemory } from './agent-conversation';
import { maxAgentSteps, runAgent } from './agent-run';
import { registerAgentTools } from './agent-tools';
import type { Rule } from './rules-client';
import { routingPrompt } from './rule-routing';

const platform = fakePlatformPath ? await startPlatformDouble() : null;
// Per run: the app's time per step, and the bytes sent to the model and written as the thread.
const stepTimes: number[] = [];
let runBytes = { model: 0, thread: 0 };
let promptBytes = 0;
afterAll(() => {
  platform?.stop();
  verdict("the rule agent's own time per step (25 steps, 60 KB document) under 30 ms", stepTimes, 30);
  if (stepTimes.length > 0) reported('a 25-step rule run on a 60 KB document: bytes sent to the model / written as the thread', `${kib(runBytes.model)} / ${kib(runBytes.thread)}`);
  if (promptBytes > 0) reported('the routing prompt with 50 rules of 2 KB', kib(promptBytes));
});

const document = { id: 'doc-big', filename: 'big.pdf', fields: { vendorName: 'Blue Dart', documentNumber: 'BD-7' }, markdown: `| Freight | 1,180.00 |\n${'x'.repeat(60 * 1024)}` };

// Time the model requests take, from the request until the last byte of the streamed answer
// (the run's steps call the model one after another).
let modelMs = 0;
let saveMs = 0;
const realFetch = globalThis.fetch;
globalThis.fetch = async (...args: Parameters<typeof fetch>) => {
  const address = typeof args[0] === 'string' ? args[0] : args[0] instanceof URL ? args[0].href : args[0].url;
  if (!address.includes('/api/sablewick/chat/completions')) {
    const started = performance.now();
    try {
      return await realFetch(...args);
    } finally {
      const method = (args[1]?.method ?? 'GET').toUpperCase();
      if (address.endsWith('/thread') && method === 'PUT') saveMs += performance.now() - started;
    }
  }
  const started = performance.now();
  const response = await realFetch(...args);
  if (!response.body) {
    modelMs += performance.now() - started;
    return response;
  }
  const timed = response.body.pipeThrough(
    new TransformStream({
      flush() {
        modelMs += performance.now() - started;
      },
    }),
  );
  return new Response(timed, { status: response.status, statusText: response.statusText, headers: response.headers });
};

const eventLoopUtilization = nodePerformance.eventLoopUtilization;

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
      modelMs = 0;
      saveMs = 0;
      const started = performance.now();
      const loop = eventLoopUtilization();
      await runAgent(task.id, { task });
      const busy = eventLoopUtilization(loop);
      const took = performance.now() - started;
      const requests = (await platform.control('requests')) as { endpoint: string; body: string }[];
      const model = requests.filter((request) => request.endpoint === 'model-text');
      const saves = requests.filter((request) => request.endpoint === 'task-thread-put');
      const bytes = (list: { body: string }[]) => list.reduce((sum, request) => sum + new TextEncoder().encode(request.body).length, 0);
      stepTimes.push(busy.active / model.length);
      runBytes = { model: bytes(model), thread: bytes(saves) };
      console.log(
        `25 steps: ${model.length} model requests, ${(bytes(model) / 1024).toFixed(0)} KB to the model; ${saves.length} thread saves, ${(bytes(saves) / 1024).toFixed(0)} KB of thread; ` +
          `app time per step ${(busy.active / model.length).toFixed(1)} ms busy on the page's thread; the run took ${took.toFixed(0)} ms, ` +
          `of which the model answered in ${modelMs.toFixed(0)} ms and the double took ${saveMs.toFixed(0)} ms for the thread saves (beside the model calls)`,
      );
    },
    { iterations: 3, time: 0, warmupIterations: 0 },
  );
});

describeWithPlatformDouble('the routing prompt of 50 rules of 2 KB', () => {
  const rules: Rule[] = Array.from({ length: 50 }, (_, index) => ({ id: `rule-${index}`, title: `Rule ${index}`, body: 'b'.repeat(2048), enabled: true, updatedAt: '2026-12-01T00:00:00.000Z' }));
  const facts = { documentId: 'doc-big', company: acme, filename: 'big.pdf', docType: 'invoice', fields: document.fields, sender: 'a@b.c', subject: 'Invoice', receivedAt: null };
  promptBytes = new TextEncoder().encode(routingPrompt(rules, facts, document.markdown)).length;
  bench('build the prompt', () => {
    routingPrompt(rules, facts, document.markdown);
  });
});
