import { act, useState } from 'react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { FakeBridge } from '../testing/fake-bridge';
import { describeWithPlatformDouble, type PlatformDouble, startPlatformDouble } from '../testing/platform-double';
import { buttonNamed, click, deferred, render, settle, unmountAll, waitFor } from '../testing/render';
import { acme, acmeOrganization, answerStep, installRulePage, type RuleDocument, structuredAnswer, whenIdle } from '../testing/rule-agent-page';
import { appendLiveItem, closeLiveEntry, documentKey, type LiveEntry, openLiveEntry } from './live-activity';
import type { Rule } from './rules-client';
import { companyNote, createdText, noCompanyNote, RuleAgentSection, workingText } from './rule-agent-section';

describe('the texts of the rule-agent section', () => {
  it.each([
    { company: 'ACME Traders', note: 'Saves this PDF to Documents for ACME Traders and sends its text to the AI model. Nothing goes to Tally until you approve it.' },
    { company: '', note: 'Select a Tally company to run the agent.' },
  ])('the note for "$company"', ({ company, note }) => expect(companyNote(company)).toBe(note));

  const live = (items: LiveEntry['items']): LiveEntry => ({ key: 'doc:d', taskId: null, title: 'a.pdf', stage: 'routing', startedAt: 0, items });
  it.each([
    { name: 'no run: the step', entry: undefined, text: 'Choosing a rule' },
    { name: 'a run without items: the step', entry: live([]), text: 'Choosing a rule' },
    {
      name: 'the last status item of the run',
      entry: live([
        { kind: 'status', id: 'read', text: 'Reading the document' },
        { kind: 'status', id: 'route', text: 'Choosing from 2 enabled rules' },
      ]),
      text: 'Choosing from 2 enabled rules',
    },
    {
      name: 'a status followed by other items: still that status',
      entry: live([
        { kind: 'status', id: 'read', text: 'Reading the document' },
        { kind: 'text', id: 't', text: 'thinking aloud', streaming: true },
      ]),
      text: 'Reading the document',
    },
  ])('working text, $name', ({ entry, text }) => expect(workingText('Choosing a rule', entry)).toBe(text));

  it('creation times: 2-digit day, short month, 2-digit hour and minute; an unreadable time as it is', () => {
    const shown = createdText(new Date(2026, 2, 5, 9, 7).toISOString());
    expect(shown).toMatch(/\b05\b/);
    expect(shown).toMatch(/\b09\b/);
    expect(shown).toMatch(/\b07\b/);
    expect(shown).toMatch(/Mar/);
    expect(createdText('soon')).toBe('soon');
  });
});

const rule = (id: string, title: string, body: string): Rule => ({ id, title, body, enabled: true, updatedAt: '2026-12-01T00:00:00.000Z' });

describeWithPlatformDouble('the rule-agent section against the platform double', { timeout: 30_000 }, () => {
  let platform: PlatformDouble;
  let token: string;
  let bridge: FakeBridge;
  let invoice: RuleDocument;
  let copied: string[];
  // Sets the section's PDF, as the page does when another file is parsed.
  let choosePdf: (path: string) => void;

  beforeAll(async () => {
    platform = await startPlatformDouble();
    token = await platform.issueToken();
  });
  afterAll(() => platform.stop());

  const freight = rule('r-1', 'Blue Dart freight', 'Book freight to Courier Charges.');

  beforeEach(async () => {
    invoice = {
      id: 'doc-1',
      filename: 'bd-7.pdf',
      status: 'pending',
      fields: { vendorName: 'Blue Dart', documentNumber: 'BD-7', documentDate: '2026-12-01', totalAmount: 1180 },
      markdown: '| Freight | 1,180.00 |',
    };
    bridge = await installRulePage(platform, token, [invoice]);
    bridge.answer('document_import_paths', ({ company, paths }: Record<string, unknown>) =>
      (paths as string[]).map(() => ({ id: invoice.id, company, filename: invoice.filename, mediaType: 'application/pdf', status: invoice.status })),
    );
    await platform.control('rules', { organization: acmeOrganization.id, rules: [freight] });
    copied = [];
    Object.defineProperty(navigator, 'clipboard', { value: { writeText: async (value: string) => void copied.push(value) }, configurable: true });
    for (const level of ['info', 'warn', 'error'] as const) vi.spyOn(console, level).mockImplementation(() => {});
  });
  afterEach(async () => {
    await unmountAll();
    await whenIdle(documentKey(invoice.id));
    vi.restoreAllMocks();
    bridge.uninstall();
  });

  function Host({ company }: { company: string }) {
    const [path, setPath] = useState('/home/me/bd-7.pdf');
    choosePdf = setPath;
    return <RuleAgentSection pdf={path} company={company} />;
  }

  const section = () => document.querySelector('section[aria-label="Rule agent"]')!;
  const text = () => section().textContent ?? '';
  const script = (...answers: unknown[]) => platform.control('model-script', { answers });
  const storedTasks = async () => ((await platform.control(`tasks?org=${acmeOrganization.id}`)) as { tasks: { id: string; detail: { phase: string } }[] }).tasks;
  const readyNow = () =>
    act(async () => {
      invoice.status = 'ready';
      bridge.emit('document-status-changed', { documentId: invoice.id, status: 'ready' });
    });

  it('without a company: the button is disabled and the note says to select one', async () => {
    await render(<Host company="" />);
    await waitFor(() => buttonNamed('Handle with rules'), 'the section');
    expect(buttonNamed('Handle with rules')!.disabled).toBe(true);
    expect(text()).toContain(noCompanyNote);
    expect(bridge.callsOf('document_import_paths')).toEqual([]);
  });

  it('saves the PDF, waits for its reading, routes it: a new task with its chip and the conversation, fetched again on "tasks-changed"', async () => {
    await script(structuredAnswer('{"reason":"Blue Dart letterhead.","ruleId":"r-1"}'), answerStep('Which ledger takes the fuel surcharge?'));
    await render(<Host company={acme} />);
    await click(await waitFor(() => buttonNamed('Handle with rules'), 'the button'));
    expect(bridge.callsOf('document_import_paths')).toEqual([{ company: acme, paths: ['/home/me/bd-7.pdf'], source: 'upload' }]);
    await waitFor(() => text().includes('Reading the document…'), 'the reading step');
    expect(buttonNamed('Handle with rules')).toBeUndefined();
    await readyNow();

    const chip = await waitFor(() => section().querySelector<HTMLButtonElement>('button[title^="Task id "]'), 'the task chip');
    const [task] = await storedTasks();
    expect(chip.textContent).toBe(`#${task!.id.slice(0, 8)}`);
    expect(chip.title).toBe(`Task id ${task!.id}. Click to copy.`);
    expect(text()).toMatch(/^Rule agentNew task #\S{8} · created /);
    expect(text()).toContain('Rule: Blue Dart freight');

    // The agent asks its question; the stored task changes and the section reads it again.
    await whenIdle(task!.id);
    await waitFor(() => document.querySelector('textarea[aria-label="Reply to the agent"]'), 'the reply box of the changed task');
    expect(text()).toContain('Which ledger takes the fuel surcharge?');
    expect((await storedTasks())[0]!.detail.phase).toBe('needs_input');
  });

  it('the chip copies the whole id and says "Copied" for 1.5 seconds', async () => {
    await script(structuredAnswer('{"reason":"Blue Dart.","ruleId":"r-1"}'), answerStep('Which ledger?'));
    invoice.status = 'ready';
    await render(<Host company={acme} />);
    await click(await waitFor(() => buttonNamed('Handle with rules'), 'the button'));
    const chip = await waitFor(() => section().querySelector<HTMLButtonElement>('button[title^="Task id "]'), 'the task chip');
    const [task] = await storedTasks();
    await whenIdle(task!.id);
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    try {
      await click(chip);
      await act(async () => {
        for (let round = 0; round < 5; round += 1) await Promise.resolve();
      });
      expect(copied).toEqual([task!.id]);
      expect(text()).toContain('Copied');
      await act(async () => vi.advanceTimersByTime(1400));
      expect(text()).toContain('Copied');
      await act(async () => vi.advanceTimersByTime(200));
      expect(text()).not.toContain('Copied');
    } finally {
      vi.useRealTimers();
    }
  });

  it('a document that already has a task: the notice names it and the agent does not run again', async () => {
    await script(structuredAnswer('{"reason":"Blue Dart.","ruleId":"r-1"}'), answerStep('Which ledger?'));
    invoice.status = 'ready';
    const first = await render(<Host company={acme} />);
    await click(await waitFor(() => buttonNamed('Handle with rules'), 'the button'));
    await waitFor(() => section()?.querySelector('button[title^="Task id "]'), 'the first task');
    const [task] = await storedTasks();
    await whenIdle(task!.id);
    await first.unmount();
    const modelCalls = (await platform.requests('model-text')).length;

    await render(<Host company={acme} />);
    await click(await waitFor(() => buttonNamed('Handle with rules'), 'the button'));
    await waitFor(() => text().includes('This document already has a task.'), 'the notice');
    expect(text()).toContain(`This is existing task #${task!.id.slice(0, 8)}, created `);
    expect(text()).toContain('The agent did not run again. To run it again, use Start over.');
    expect((await platform.requests('model-text')).length).toBe(modelCalls);
    expect(await storedTasks()).toHaveLength(1);
  });

  it.each([
    {
      name: 'the model finds no rule: its reason',
      prepare: () => script(structuredAnswer('{"reason":"A rent receipt.","ruleId":"none"}')),
      shown: 'No rule applied: A rent receipt.',
    },
    { name: 'nothing saved', prepare: async () => void bridge.answer('document_import_paths', []), shown: 'The PDF was not saved.' },
    { name: 'the import fails: its text', prepare: async () => void bridge.fail('document_import_paths', 'File exceeds 25 MB limit (30000000 bytes)'), shown: 'File exceeds 25 MB limit (30000000 bytes)' },
    {
      name: 'a document the worker could not read: its error',
      prepare: async () => {
        invoice.status = 'failed';
        invoice.error = 'The PDF is encrypted.';
      },
      shown: 'The PDF is encrypted.',
    },
  ])('$name, with "Try again"', async ({ prepare, shown }) => {
    invoice.status = 'ready';
    await prepare();
    await render(<Host company={acme} />);
    await click(await waitFor(() => buttonNamed('Handle with rules'), 'the button'));
    await waitFor(() => buttonNamed('Try again'), 'Try again');
    expect(text()).toContain(shown);
    expect(text()).toContain(companyNote(acme));
    expect(await storedTasks()).toEqual([]);
  });

  it('a reading that takes more than 180 seconds: "Reading the document took too long. Try again."', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'], shouldAdvanceTime: true });
    try {
      await render(<Host company={acme} />);
      await click(await waitFor(() => buttonNamed('Handle with rules'), 'the button'));
      await waitFor(() => text().includes('Reading the document…'), 'the reading step');
      await act(async () => vi.advanceTimersByTime(179_000));
      expect(text()).toContain('Reading the document…');
      await act(async () => vi.advanceTimersByTime(1_500));
      await waitFor(() => buttonNamed('Try again'), 'Try again');
      expect(text()).toContain('Reading the document took too long. Try again.');
      expect(bridge.listenerCount('document-status-changed')).toBe(0);
    } finally {
      vi.useRealTimers();
    }
  });

  it('while the rules run, the routing run\'s last status shows in place of the step', async () => {
    invoice.status = 'ready';
    const intake = deferred();
    bridge.answer('intake_item_for_document', () => intake.promise);
    await script(structuredAnswer('{"reason":"None fits.","ruleId":"none"}'));
    await render(<Host company={acme} />);
    await click(await waitFor(() => buttonNamed('Handle with rules'), 'the button'));
    await waitFor(() => text().includes('Choosing a rule…'), 'the step');
    await act(async () => {
      openLiveEntry(documentKey(invoice.id), { taskId: null, title: 'bd-7.pdf', stage: 'routing' });
      appendLiveItem(documentKey(invoice.id), { kind: 'status', id: 'route', text: 'Choosing from 3 enabled rules' });
    });
    expect(text()).toContain('Choosing from 3 enabled rules…');
    expect(text()).not.toContain('Choosing a rule…');
    await act(async () => {
      closeLiveEntry(documentKey(invoice.id));
      intake.resolve(null);
    });
    await waitFor(() => buttonNamed('Try again'), 'the answer');
    expect(text()).toContain('No rule applied: None fits.');
  });

  it('another PDF chosen during a run: the earlier run shows nothing and the section starts afresh', async () => {
    const imported = deferred<unknown>();
    bridge.answer('document_import_paths', () => imported.promise);
    await render(<Host company={acme} />);
    await click(await waitFor(() => buttonNamed('Handle with rules'), 'the button'));
    await waitFor(() => text().includes('Saving to Documents…'), 'the saving step');
    await act(async () => choosePdf('/home/me/other.pdf'));
    expect(buttonNamed('Handle with rules')).toBeDefined();
    await act(async () => imported.resolve([{ id: invoice.id, company: acme, filename: invoice.filename, mediaType: 'application/pdf', status: 'ready' }]));
    await settle();
    expect(buttonNamed('Handle with rules')).toBeDefined();
    expect(text()).not.toContain('Reading the document');
    expect(bridge.callsOf('document_get')).toEqual([]);
    expect(bridge.listenerCount('document-status-changed')).toBe(0);
  });

  it('leaving the page while the PDF is read stops the wait', async () => {
    const shown = await render(<Host company={acme} />);
    await click(await waitFor(() => buttonNamed('Handle with rules'), 'the button'));
    await waitFor(() => text().includes('Reading the document…'), 'the reading step');
    await waitFor(() => bridge.listenerCount('document-status-changed') === 1, 'the listener');
    await shown.unmount();
    await settle();
    expect(bridge.listenerCount('document-status-changed')).toBe(0);
    await readyNow();
    await settle();
    expect(await storedTasks()).toEqual([]);
  });
});
