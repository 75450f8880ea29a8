import { act, useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeBridge } from '../testing/fake-bridge';
import { buttonNamed, click, render, settle, unmountAll, waitFor } from '../testing/render';
import type { ChatToolStep, ToolApprovalRequest } from './approval';
import { acceptedFile, ChatComposer } from './chat-composer';
import type { ChatMessage } from './chat-store';
import { conversationProps } from '../testing/conversation';
import { attachmentTypeLabel, ConversationView, type ConversationViewProps, streamingMessageId } from './conversation-view';

let bridge: FakeBridge;
beforeEach(() => {
  bridge = new FakeBridge().install();
});
afterEach(async () => {
  await unmountAll();
  bridge.uninstall();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

const message = (id: string, role: 'user' | 'assistant', content: string, toolCalls?: ChatMessage['toolCalls']): ChatMessage => ({ id, role, content, toolCalls, createdAt: '2026-01-01T00:00:00.000Z' });

function view(props: Partial<ConversationViewProps>) {
  return <ConversationView {...conversationProps(props)} />;
}

describe('ConversationView', () => {
  it('an approval card stands for its step; a query_vouchers step shown in the panel is hidden', async () => {
    const approval: ToolApprovalRequest = { toolCallId: 'c1', toolName: 'get_task', title: 'Get task', input: { id: 't' }, readOnly: true, resolve: () => {} };
    const { container } = await render(
      view({
        streaming: true,
        messages: [message('u', 'user', 'Hi'), message(streamingMessageId, 'assistant', '')],
        pendingApprovals: [approval],
        liveToolSteps: [
          { toolCallId: 'c1', toolName: 'get_task', input: { id: 't' }, state: 'approval-requested' },
          { toolCallId: 'c2', toolName: 'query_vouchers', input: {}, output: { shownInPanel: true, rows: [] }, state: 'output-available' },
          { toolCallId: 'c3', toolName: 'list_ledgers', input: {}, output: [], state: 'output-available' },
        ],
      }),
    );
    expect(Array.from(container.querySelectorAll('section')).map((card) => card.getAttribute('aria-label'))).toEqual(['Approval: Get task', 'Tool: List ledgers']);
    expect(container.textContent).toContain('Working…');
  });

  it('keeps following the end when its own scroll is reported after a step and a card arrived, or the browser moves the list down; a user scroll up stops it', async () => {
    // jsdom lays nothing out and has no frames: the list's heights and the frames are run by hand.
    const frames: FrameRequestCallback[] = [];
    vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => frames.push(callback));
    vi.stubGlobal('cancelAnimationFrame', () => {});
    const runFrames = () => act(() => frames.splice(0).forEach((callback) => callback(0)));
    const turn = [message('u', 'user', 'Link INV-9 to its payment'), message(streamingMessageId, 'assistant', '')];
    let show: (props: Partial<ConversationViewProps>) => void = () => {};
    function Harness() {
      const [props, setProps] = useState<Partial<ConversationViewProps>>({ streaming: true, messages: turn });
      show = setProps;
      return view(props);
    }
    const { container } = await render(<Harness />);
    const scroller = container.querySelector<HTMLElement>('[data-testid="conversation"]')!;
    let height = 1000;
    let top = 0;
    Object.defineProperty(scroller, 'scrollHeight', { configurable: true, get: () => height });
    Object.defineProperty(scroller, 'clientHeight', { configurable: true, get: () => 500 });
    Object.defineProperty(scroller, 'scrollTop', { configurable: true, get: () => top, set: (value: number) => (top = Math.max(0, Math.min(value, height - 500))) });
    const scrolled = () => act(() => void scroller.dispatchEvent(new Event('scroll')));
    const grow = async (by: number, props: Partial<ConversationViewProps>) => {
      height += by;
      await act(async () => show({ streaming: true, messages: turn, ...props }));
    };
    await runFrames();
    expect(top).toBe(500);

    // The completed read and then the link's card come in before the event of the view's own
    // scroll to 500 is delivered.
    const listed: ChatToolStep = { toolCallId: 'c6', toolName: 'list_tasks', input: {}, output: { count: 1 }, state: 'output-available' };
    const link: ToolApprovalRequest = { toolCallId: 'c7', toolName: 'confirm_task_match', title: 'Link INV-9 to Payment 12 on 20240420?', input: {}, readOnly: false, resolve: () => {} };
    await grow(300, { liveToolSteps: [listed], pendingApprovals: [link] });
    await scrolled();
    await runFrames();
    expect(top).toBe(800);
    expect(container.querySelector('button[aria-label="Scroll to end"]')).toBeNull();

    // The browser moves the list down a little to keep the shown content in place while the
    // content grows: still the end that is followed.
    height += 50;
    top += 4;
    await scrolled();
    expect(top).toBe(850);
    expect(container.querySelector('button[aria-label="Scroll to end"]')).toBeNull();

    // The user scrolls up: the view stays where the user put it and offers the way back.
    top = 200;
    await scrolled();
    await grow(100, { liveToolSteps: [listed, { ...listed, toolCallId: 'c8' }], pendingApprovals: [link] });
    await runFrames();
    expect(top).toBe(200);
    expect(container.querySelector('button[aria-label="Scroll to end"]')).not.toBeNull();
  });

  it('a stored reasoning shows "Thought for a few seconds", closed', async () => {
    const { container } = await render(view({ messages: [message('u', 'user', 'Hi'), message('a', 'assistant', 'Hello', { reasoning: 'Because.' })] }));
    const reasoning = container.querySelector('[data-testid="reasoning"]')!;
    expect(reasoning.textContent).toBe('Thought for a few seconds');
    expect(reasoning.querySelector('button')!.getAttribute('aria-expanded')).toBe('false');
  });

  it('a user message with only an image shows its chip labelled "PNG" and no text line; the last answer offers "Copy"', async () => {
    const { container } = await render(
      view({ messages: [message('u', 'user', '', { attachments: [{ filename: 'shot.png', mediaType: 'image/png' }] }), message('a', 'assistant', 'Seen.')] }),
    );
    const user = container.querySelector('[data-role="user"]')!;
    expect(user.textContent).toBe('shot.pngPNG');
    expect(buttonNamed('Copy', container)).toBeDefined();
  });

  it.each([
    ['application/pdf', 'PDF'],
    ['image/png', 'PNG'],
    ['image/', 'Image'],
    ['text/csv', 'CSV'],
    ['application/vnd.openxmlformats-officedocument.spreadsheetml.sheet', 'CSV'],
    ['text/plain', 'Text'],
    ['application/zip', 'ZIP'],
    ['weird', 'File'],
  ])('the type label of %s is %s', (type, label) => expect(attachmentTypeLabel(type)).toBe(label));

  it('the empty state asks for a company when the chat needs one, else names the company', async () => {
    const picked: string[] = [];
    const { container, unmount } = await render(view({ needsCompany: true, company: '', companies: ['Acme', 'Beta'], onSelectCompany: (name) => picked.push(name) }));
    expect(container.querySelector('h2')!.textContent).toBe('Choose a company');
    const select = container.querySelector('select')!;
    select.value = 'Beta';
    select.dispatchEvent(new Event('change', { bubbles: true }));
    expect(picked).toEqual(['Beta']);
    await unmount();
    const named = await render(view({}));
    expect(named.container.textContent).toContain('Querying Acme. Ask about ledgers');
  });
});

describe('Markdown answers are text, never HTML', () => {
  const answer = async (text: string) => {
    const rendered = await render(view({ messages: [message('a', 'assistant', text)] }));
    await waitFor(() => rendered.container.querySelector('[data-message-id="a"] p, [data-message-id="a"] table'), 'the rendered answer');
    return rendered.container;
  };

  it('raw HTML is not rendered, remote images are not loaded, script addresses are not links', async () => {
    const container = await answer('Hi <b>bold</b> <img src="https://example.com/x.png"> ![logo](https://example.com/l.png) [run](javascript:alert(1)) [plain](http://example.com)');
    expect(container.querySelector('b')).toBeNull();
    expect(container.querySelector('img')).toBeNull();
    expect(container.textContent).toContain('logo');
    expect(Array.from(container.querySelectorAll('a')).map((link) => link.getAttribute('href'))).toEqual([]);
  });

  it('a link asks "Open external link?" and opens through the opener only when confirmed', async () => {
    bridge.answer('plugin:opener|open_url', null);
    const container = await answer('See [the site](https://example.com/docs).');
    await click(container.querySelector('a'));
    expect(document.body.textContent).toContain('Open external link?');
    expect(document.body.textContent).toContain("You're about to visit an external website.");
    await click(buttonNamed('Cancel'));
    expect(bridge.callsOf('plugin:opener|open_url')).toEqual([]);
    await click(container.querySelector('a'));
    await click(buttonNamed('Open link'));
    expect(bridge.callsOf('plugin:opener|open_url')).toEqual([{ url: 'https://example.com/docs' }]);
  });

  it('a table carries its download controls, which save through the dialog', async () => {
    bridge.answer('plugin:dialog|save', '/tmp/t.csv').answer('write_text_file', null);
    const container = await answer('| Name | Note |\n| --- | --- |\n| x | a, b |');
    await click(container.querySelector('button[title="Download table as CSV"]'));
    await settle();
    expect(bridge.callsOf('write_text_file')).toEqual([{ destPath: '/tmp/t.csv', contents: '\uFEFFName,Note\nx,"a, b"' }]);
  });
});

describe('ChatComposer', () => {
  it('accepts PDFs and images only', () => {
    expect([{ type: 'application/pdf' }, { type: 'image/jpeg' }, { type: 'text/plain' }, { type: '' }].map(acceptedFile)).toEqual([true, true, false, false]);
  });

  it('dropped files become chips; a ".txt" is refused by name, a file over the limit with its size, on one line; Backspace removes the last', async () => {
    const { container } = await render(
      <ChatComposer company="Acme" draft="" status="ready" disabled={false} autoMode={false} onAutoModeChange={() => {}} onDraftChange={() => {}} onSubmit={() => {}} onStop={() => {}} />,
    );
    const big = new File(['x'], 'big.pdf', { type: 'application/pdf' });
    Object.defineProperty(big, 'size', { value: 26_214_401 });
    const drop = new Event('drop', { bubbles: true }) as Event & { dataTransfer: unknown };
    drop.dataTransfer = { files: [new File(['%PDF'], 'a.pdf', { type: 'application/pdf' }), new File(['t'], 'notes.txt', { type: 'text/plain' }), big] };
    const { act } = await import('react');
    await act(async () => {
      container.querySelector('form')!.dispatchEvent(drop);
    });
    expect(Array.from(container.querySelectorAll('li')).map((chip) => chip.textContent)).toEqual(['a.pdf']);
    expect(container.querySelector('[role="alert"]')!.textContent).toBe('notes.txt: only PDF and image files can be attached · File exceeds 25 MB limit (26214401 bytes)');
    expect(container.querySelector('button[aria-label="Remove a.pdf"]')).not.toBeNull();
    await act(async () => {
      container.querySelector('textarea')!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Backspace', bubbles: true }));
    });
    expect(container.querySelectorAll('li')).toHaveLength(0);
  });

  it('placeholders, the Auto tooltips and the company chip', async () => {
    const props = { draft: '', status: 'ready' as const, onAutoModeChange: () => {}, onDraftChange: () => {}, onSubmit: () => {}, onStop: () => {} };
    const off = await render(<ChatComposer {...props} company="No company" disabled autoMode={false} />);
    expect(off.container.querySelector('textarea')!.placeholder).toBe('Select a company to start chatting…');
    expect(off.container.querySelector('[aria-pressed]')!.getAttribute('title')).toBe('Auto mode — skip approval for read-only tools');
    expect(off.container.querySelector('[data-testid="composer-company"]')!.getAttribute('title')).toBe('Pick a company for book queries, or create one from a folder');
    const on = await render(<ChatComposer {...props} company="Acme" disabled={false} autoMode />);
    expect(on.container.querySelector('textarea')!.placeholder).toBe('Message… or attach a bank/credit card statement PDF');
    expect(on.container.querySelector('[aria-pressed]')!.getAttribute('title')).toBe('Auto mode on — read-only tools run without approval');
    expect(on.container.querySelector('[data-testid="composer-company"]')!.getAttribute('title')).toBe('Company locked for this chat');
  });
});

describe('code in answers', () => {
  it('a known language is coloured by the highlighter, its text unchanged; an unknown one stays plain', async () => {
    const rendered = await render(view({ messages: [message('a', 'assistant', '```json\n{"a": 1,\n "b": [true]}\n```\n\n```cobol\nDISPLAY "HI".\n```')] }));
    const coloured = await waitFor(() => rendered.container.querySelector('pre[data-language="json"][data-coloured="true"]'), 'the coloured block');
    expect(coloured.textContent).toBe('{"a": 1,\n "b": [true]}');
    expect(Array.from(coloured.querySelectorAll('span[style]')).some((token) => (token as HTMLElement).style.color !== '')).toBe(true);
    expect(rendered.container.querySelector('pre[data-language="cobol"]')!.getAttribute('data-coloured')).toBe('false');
  });
});
