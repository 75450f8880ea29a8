import { act } from 'react';
import { MemoryRouter, useLocation, useNavigationType } from 'react-router';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { forgetLedgerListMemory } from '../books/ledger-list';
import { forgetOrganizationMemory } from '../frame/organizations';
import { forgetSettingsStore } from '../frame/settings';
import { resetTallyStores } from '../frame/tally-status';
import { installBooksBridge } from '../testing/books-bridge';
import { FakeBridge } from '../testing/fake-bridge';
import { acme, acmeIdentity, acmeOrganization, initechFields, initechInvoice, invoiceDocumentAnswer, seedInvoiceBooks } from '../testing/invoice-task-books';
import { LocalTaskTables } from '../testing/local-task-tables';
import { describeWithPlatformDouble, type PlatformDouble, signedInBridge, startPlatformDouble } from '../testing/platform-double';
import { buttonNamed, click, render, settle, unmountAll, waitFor } from '../testing/render';
import { forgetTaskMemory } from '../tasks/task-store';
import { ChatListProvider } from '../frame/chat-list';
import TasksPage from './tasks-page';

function cards(): HTMLElement[] {
  return Array.from(document.querySelectorAll<HTMLElement>('[data-testid="task-card"]'));
}

function column(label: string): HTMLElement {
  return document.querySelector<HTMLElement>(`section[aria-label="${label}"]`)!;
}

function message(): string {
  return document.querySelector('[data-testid="tasks-message"]')?.textContent ?? '';
}

// The page's back-end reads with no company selected and TallyPrime not running: no documents
// yet, the local task tables.
function answerBoard(bridge: FakeBridge): LocalTaskTables {
  bridge.answer('tally_check_status', { running: false, company: null, checked: true });
  bridge.answer('tally_status', { running: false, company: null, checked: true });
  bridge.answer('tally_list_companies', []);
  bridge.store.set('settings', { tallyCompany: '' });
  bridge.answer('intake_received_documents', []);
  bridge.answer('intake_items_for_documents', []);
  bridge.answer('document_list', []);
  bridge.answer('document_get', null);
  bridge.answer('task_thread_get', null);
  return new LocalTaskTables(bridge);
}

let location: { search: string; how: string } | null = null;
function Where() {
  const current = useLocation();
  location = { search: current.search, how: useNavigationType() };
  return null;
}

async function show(entry = '/tasks'): Promise<void> {
  await render(
    <ChatListProvider>
      <MemoryRouter initialEntries={[entry]}>
        <TasksPage />
        <Where />
      </MemoryRouter>
    </ChatListProvider>,
  );
  await settle();
}

describe('the tasks page without a company', () => {
  let bridge: FakeBridge;
  let local: LocalTaskTables;
  let warnings: ReturnType<typeof vi.spyOn>;

  beforeEach(() => {
    forgetTaskMemory();
    forgetSettingsStore();
    resetTallyStores();
    window.localStorage.clear();
    bridge = new FakeBridge().install();
    for (const command of ['app_log', 'tally_set_config', 'tally_set_company', 'documents_set_llm_config', 'documents_set_company_organization']) bridge.answer(command, null);
    bridge.answer('detect_tally_data_dir', { path: null, source: null, warnings: [] });
    bridge.answer('auth_session', null);
    local = answerBoard(bridge);
    warnings = vi.spyOn(console, 'warn').mockImplementation(() => {});
  });
  afterEach(async () => {
    await unmountAll();
    warnings.mockRestore();
    bridge.uninstall();
  });


  it('shows the unassigned tasks, at most 30 done ones under a count of all', async () => {
    for (let index = 0; index < 45; index += 1) {
      local.put({ id: `done-${index}`, title: `Done ${index}`, status: 'done', resolvedAt: `2026-03-01T00:00:${String(index).padStart(2, '0')}Z` });
    }
    local.put({ id: 'open-1', title: 'Open one' });
    local.put({ id: 'other', company: 'ACME', title: 'Not here' });
    await show();
    await waitFor(() => cards().length === 31, '31 cards');
    expect(column('Done').querySelector('h2')?.textContent).toBe('Done 45');
    expect(column('Done').querySelector('button[data-task-id]')?.getAttribute('aria-label')).toBe('Done 44');
    expect(column('Open').textContent).toContain('Open one');
    expect(column('In progress').textContent).toContain('Nothing here.');
    expect(document.body.textContent).not.toContain('Not here');
  });

  it('draws a long column in steps, counts all and searches all', async () => {
    for (let index = 0; index < 120; index += 1) local.put({ id: `t-${index}`, title: `Invoice ${index}`, updatedAt: `2026-03-01T00:${String(Math.floor(index / 60)).padStart(2, '0')}:${String(index % 60).padStart(2, '0')}Z` });
    await show();
    await waitFor(() => column('Open').querySelector('h2')?.textContent === 'Open 120', 'the count of all');
    expect(cards().length).toBeLessThan(120);
    const field = document.querySelector<HTMLInputElement>('input[type="search"]')!;
    const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
    const missing = ['Invoice 0', 'Invoice 119'].find((title) => !cards().some((card) => card.textContent?.includes(title)))!;
    await act(async () => {
      setValue.call(field, missing.toUpperCase());
      field.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await waitFor(() => column('Open').querySelector('h2')?.textContent === 'Open 1', 'one match');
    expect(cards().map((card) => card.querySelector('button[data-task-id]')?.getAttribute('aria-label'))).toEqual([missing]);
  });

  it('loads at most twice for a burst of 50 "tasks-changed"', async () => {
    local.put({ id: 'a', title: 'A' });
    await show();
    await waitFor(() => cards().length === 1);
    await settle();
    // Each load of the board reads the received documents once; other parts of the page read tasks too.
    const loads = () => bridge.callsOf('intake_received_documents').length;
    const before = loads();
    // The task lists of the page: the board's and the header's rule activity, each coalesced.
    const listsBefore = bridge.callsOf('task_list').length;
    act(() => {
      for (let index = 0; index < 50; index += 1) bridge.emit('tasks-changed', { company: '' });
    });
    await settle();
    expect(loads() - before).toBeLessThanOrEqual(2);
    expect(loads() - before).toBeGreaterThanOrEqual(1);
    expect(bridge.callsOf('task_list').length - listsBefore).toBeLessThanOrEqual(4);
  });

  it('keeps the board and shows the failure when a load fails', async () => {
    local.put({ id: 'a', title: 'Kept' });
    await show();
    await waitFor(() => cards().length === 1);
    bridge.fail('task_list', 'database is locked');
    act(() => bridge.emit('tasks-changed', { company: '' }));
    await waitFor(() => message() === 'database is locked');
    expect(cards()).toHaveLength(1);
    expect(column('Open').textContent).toContain('Kept');
  });

  it('reports deletions of chosen tasks, all or some failed', async () => {
    for (const id of ['x1', 'x2', 'x3']) local.put({ id, title: id });
    await show();
    await waitFor(() => cards().length === 3);
    const deleteChosen = async () => {
      await click(buttonNamed('Select', column('Open')));
      const all = column('Open').querySelector<HTMLInputElement>('input[type="checkbox"]')!;
      await act(async () => all.click());
      await click(buttonNamed('Delete 3', column('Open')));
      await click(buttonNamed('Delete 3 tasks', document.querySelector('[role="alertdialog"]')!));
      await settle();
    };
    const original = bridge.callsOf('task_delete').length;
    let calls = 0;
    bridge.answer('task_delete', ({ id }: Record<string, unknown>) => {
      calls += 1;
      if (id === 'x2') throw 'Task not found: x2';
      local.tasks.delete(String(id));
      return null;
    });
    await deleteChosen();
    await waitFor(() => message().startsWith('Deleted'));
    expect(message()).toBe('Deleted 2 of 3 tasks. 1 failed: Task not found: x2');
    expect(calls + original).toBe(3);
  });

  it('offers "Read again" for a failed document and "Run" for a read one', async () => {
    bridge.answer('intake_received_documents', [
      { id: 'd-bad', company: '', status: 'failed' },
      { id: 'd-ok', company: '', status: 'ready' },
    ]);
    bridge.answer('document_list', [
      { id: 'd-bad', company: '', filename: 'bad.pdf', status: 'failed', error: 'Unreadable PDF', createdAt: '2026-03-02T00:00:00Z' },
      { id: 'd-ok', company: '', filename: 'ok.pdf', status: 'ready', error: null, createdAt: '2026-03-01T00:00:00Z' },
    ]);
    bridge.answer('document_retry', null);
    await show();
    const rows = await waitFor(() => {
      const found = Array.from(document.querySelectorAll<HTMLElement>('[data-testid="waiting-row"]'));
      return found.length === 2 ? found : null;
    });
    expect(rows[0]!.textContent).toContain("Couldn't read it: Unreadable PDF");
    expect(buttonNamed('Read again', rows[0])).toBeDefined();
    expect(buttonNamed('Run', rows[0])).toBeUndefined();
    expect(buttonNamed('Run', rows[1])).toBeDefined();
    await click(buttonNamed('Read again', rows[0]));
    expect(bridge.callsOf('document_retry')).toEqual([{ id: 'd-bad' }]);
  });

  it('shows TallyPrime being down in the message line and keeps the board when "Undo payable" fails', async () => {
    const down = 'Connection error: TallyPrime does not answer at 127.0.0.1:9000';
    bridge.fail('tally_undo_payable', down);
    bridge.fail('tally_restore_voucher', down);
    local.put({ id: 'other', title: 'Another task' });
    local.put({
      id: 'payable',
      type: 'awaiting_payment',
      status: 'snoozed',
      snoozeUntil: '2099-01-01T00:00:00Z',
      title: 'Awaiting payment: Acme Supplies INV-1',
      detail: {
        kind: 'awaiting_payment',
        payable: { masterId: '77', voucherNumber: '12', date: '20260301', supplierLedger: 'Acme Supplies', billRef: 'INV-1', partyAmount: 11800, voucherType: 'Purchase', billwiseEnabled: false, settlements: [] },
      },
    });
    await show();
    await waitFor(() => cards().length === 2, 'both cards');
    await click(document.querySelector('button[data-task-id="payable"]'));
    const sheet = await waitFor(() => document.querySelector<HTMLElement>('[data-testid="task-sheet"]'));
    await click(await waitFor(() => buttonNamed('Undo payable', sheet)));
    await waitFor(() => message() === down, 'the failure in the message line');
    await settle();
    expect(cards()).toHaveLength(2);
    expect(local.tasks.get('payable')?.status).toBe('snoozed');
    expect(column('In progress').textContent).toContain('Awaiting payment: Acme Supplies INV-1');
  });

  it('opens the sheet from a card and gives the focus back on Escape', async () => {
    local.put({ id: 'sheet-task', title: 'Acme invoice', type: 'provide_statement', detail: { window: { from: '2026-01-01', to: '2026-01-31' }, windowReason: 'due_date' } });
    bridge.answer('task_thread_get', null);
    await show();
    const card = await waitFor(() => document.querySelector<HTMLButtonElement>('button[data-task-id="sheet-task"]'));
    card.focus();
    await click(card);
    const sheet = await waitFor(() => document.querySelector<HTMLElement>('[data-testid="task-sheet"]'));
    expect(document.activeElement).toBe(sheet);
    expect(sheet.textContent).toContain('No payment found in Tally. Upload a bank or card statement covering 01-01-2026 – 31-01-2026 (around the due date), post it, then Refresh.');
    await act(async () => {
      sheet.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    });
    await waitFor(() => document.querySelector('[data-testid="task-sheet"]') === null, 'the sheet closed');
    await waitFor(() => document.activeElement === document.querySelector('button[data-task-id="sheet-task"]'), 'the focus on the card');
  });

  it('takes the focus back into the sheet when the button of an action goes, so Escape still closes it', async () => {
    local.put({ id: 'to-dismiss', title: 'Acme invoice', type: 'provide_statement', detail: { window: { from: '2026-01-01', to: '2026-01-31' }, windowReason: 'due_date' } });
    await show();
    await click(await waitFor(() => document.querySelector<HTMLButtonElement>('button[data-task-id="to-dismiss"]')));
    const sheet = await waitFor(() => document.querySelector<HTMLElement>('[data-testid="task-sheet"]'));
    const dismiss = await waitFor(() => buttonNamed('Dismiss', sheet));
    dismiss.focus();
    await click(dismiss);
    await waitFor(() => local.tasks.get('to-dismiss')?.status === 'dismissed' && buttonNamed('Dismiss', sheet) === undefined, 'the task dismissed');
    await waitFor(() => document.activeElement === sheet, 'the focus in the sheet');
    await act(async () => {
      document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    });
    await waitFor(() => document.querySelector('[data-testid="task-sheet"]') === null, 'the sheet closed');
  });
});

describeWithPlatformDouble('the tasks page signed in', () => {
  let platform: PlatformDouble;
  let bridge: FakeBridge;
  let local: LocalTaskTables;

  beforeAll(async () => {
    platform = await startPlatformDouble();
  });
  afterAll(() => platform.stop());
  beforeEach(async () => {
    forgetTaskMemory();
    forgetSettingsStore();
    resetTallyStores();
    window.localStorage.clear();
    bridge = await signedInBridge(platform);
    await platform.control('organizations', { answer: 'normal', organizations: [] });
    bridge.answer('tally_get_company_identity', ({ company }: Record<string, unknown>) => ({ guid: `guid-${String(company)}`, booksFrom: '2024-04-01' }));
    local = answerBoard(bridge);
  });
  afterEach(async () => {
    await unmountAll();
    bridge.uninstall();
  });

  it('opens "?task=" of another company in the sheet, puts it on the board and drops the parameter', async () => {
    local.put({ id: 'mine', title: 'Mine' });
    local.put({ id: 'elsewhere', company: 'Other Co', title: 'From elsewhere' });
    await show('/tasks?task=elsewhere');
    const sheet = await waitFor(() => document.querySelector<HTMLElement>('[data-testid="task-sheet"]'));
    expect(sheet.getAttribute('aria-label')).toBe('From elsewhere');
    expect(cards().map((card) => card.querySelector('button[data-task-id]')?.getAttribute('aria-label'))).toEqual(['From elsewhere', 'Mine']);
    expect(location?.search).toBe('');
    expect(location?.how).toBe('REPLACE');
  });

  it('shows a "?task=" task in the sheet and on the board when the board cannot be read', async () => {
    local.put({ id: 'elsewhere', company: 'Other Co', title: 'From elsewhere' });
    bridge.fail('task_list', 'database is locked');
    await show('/tasks?task=elsewhere');
    const sheet = await waitFor(() => document.querySelector<HTMLElement>('[data-testid="task-sheet"]'));
    expect(sheet.getAttribute('aria-label')).toBe('From elsewhere');
    expect(cards().map((card) => card.querySelector('button[data-task-id]')?.getAttribute('aria-label'))).toEqual(['From elsewhere']);
    await waitFor(() => message() === 'database is locked');
  });

  it('assigns a company to a document without one and runs it again, which closes the task', async () => {
    bridge.store.set('settings', { tallyCompany: 'ACME Traders' });
    bridge.answer('tally_status', { running: true, company: 'ACME Traders', checked: true });
    bridge.answer('tally_list_companies', ['ACME Traders', 'Beta Industries']);
    let stored = '';
    bridge.answer('document_set_company', ({ company }: Record<string, unknown>) => {
      stored = String(company);
      return null;
    });
    bridge.answer('intake_item_for_document', null);
    bridge.answer('document_get', ({ id }: Record<string, unknown>) => ({
      id,
      company: stored,
      filename: 'bill.pdf',
      mediaType: 'application/pdf',
      status: 'pending',
      source: 'task_upload',
      createdAt: '2026-03-01T00:00:00Z',
      updatedAt: '2026-03-01T00:00:00Z',
    }));
    local.put({ id: 'nc', company: '', type: 'review_document', title: 'Assign a company to this document', documentId: 'doc-1', detail: { kind: 'review_document', reason: 'no_company', message: 'Assign a company to this document' } });
    await show('/tasks?task=nc');
    const choice = await waitFor(() => {
      const found = document.querySelector<HTMLSelectElement>('[data-testid="task-sheet"] select[aria-label="Assign a company"]');
      return found && found.options.length === 3 ? found : null;
    }, 'the choice of companies');
    expect(Array.from(choice.options).map((option) => option.textContent)).toEqual(['Assign a company', 'ACME Traders', 'Beta Industries']);
    await act(async () => {
      choice.value = 'Beta Industries';
      choice.dispatchEvent(new Event('change', { bubbles: true }));
    });
    await waitFor(() => local.tasks.get('nc')?.status === 'dismissed', 'the task closed');
    expect(bridge.callsOf('document_set_company')).toEqual([{ id: 'doc-1', company: 'Beta Industries' }]);
    expect(local.tasks.get('nc')?.resolution).toEqual({ action: 'company_assigned' });
  });
});

describeWithPlatformDouble('the tasks page of a company with its organization', () => {
  let platform: PlatformDouble;
  let token: string;
  let bridge: FakeBridge;
  const down = 'Connection error: TallyPrime does not answer at 127.0.0.1:9000';
  // What the page's actions read from TallyPrime after the ledger list's freshness.
  const tallyReads = ['tally_get_company_details', 'tally_supplier_on_account', 'tally_ledger_tds_info', 'expense_vouchers_unattached', 'tally_find_vouchers', 'tally_bill_outstanding'];
  const statementTask = {
    id: 'wants-statement',
    company: acme,
    type: 'provide_statement',
    status: 'open',
    title: 'Upload a bank/card statement covering 2024-04-15 – 2024-06-14 (Initech Supplies INV-7)',
    documentId: null,
    dedupeKey: 'invoice:initech supplies:inv-7',
    detail: { kind: 'provide_statement', invoice: initechInvoice(), window: { from: '2024-04-15', to: '2024-06-14' }, windowReason: 'invoice_date' },
    createdAt: '2026-12-17T08:00:00.000Z',
    updatedAt: '2026-12-17T08:00:00.000Z',
  };

  beforeAll(async () => {
    platform = await startPlatformDouble();
    token = await platform.issueToken();
  });
  afterAll(() => platform.stop());
  beforeEach(async () => {
    forgetLedgerListMemory();
    forgetOrganizationMemory();
    forgetSettingsStore();
    forgetTaskMemory();
    resetTallyStores();
    window.localStorage.clear();
    await platform.control('clear', {});
    await platform.control('organizations', { answer: 'normal', organizations: [acmeOrganization] });
    // The ledger list was synced while TallyPrime ran; the freshness check passes without it.
    await seedInvoiceBooks(platform);
    await platform.control('tasks', { org: acmeOrganization.id, tasks: [statementTask] });
    bridge = installBooksBridge(platform, token, acmeIdentity, { tallyCompany: acme });
    bridge.answer('tally_check_status', { running: false, company: null, checked: true });
    bridge.answer('tally_status', { running: false, company: null, checked: true });
    bridge.answer('tally_list_companies', []);
    bridge.answer('task_thread_get', null);
    bridge.answer('intake_received_documents', [{ id: 'd-1', company: acme, status: 'ready' }]);
    bridge.answer('intake_items_for_documents', []);
    bridge.answer('intake_item_for_document', null);
    const invoice = { ...invoiceDocumentAnswer(initechFields()), status: 'ready', filename: 'initech.pdf' };
    bridge.answer('document_list', [invoice]);
    bridge.answer('document_get', invoice);
    for (const command of tallyReads) bridge.fail(command, down);
    new LocalTaskTables(bridge);
  });
  afterEach(async () => {
    await unmountAll();
    bridge.uninstall();
  });

  const waitingRows = () => Array.from(document.querySelectorAll<HTMLElement>('[data-testid="waiting-row"]'));

  it('shows TallyPrime being down from Refresh and from Run in the message line and keeps the board', async () => {
    await show();
    await waitFor(() => cards().length === 1 && waitingRows().length === 1, 'the task and the waiting document');
    const refresh = await waitFor(() => {
      const button = buttonNamed('Refresh');
      return button && !(button as HTMLButtonElement).disabled ? button : null;
    }, 'Refresh enabled');
    await click(refresh);
    await waitFor(() => message() === down, 'the failure of Refresh');
    expect(bridge.callsOf('expense_vouchers_unattached').length).toBeGreaterThan(0);
    expect(cards()).toHaveLength(1);
    expect(column('Open').textContent).toContain('Initech Supplies INV-7');

    await click(buttonNamed('Run', waitingRows()[0]));
    await waitFor(() => bridge.callsOf('tally_get_company_details').length > 0 && message() === down, 'the failure of Run');
    await settle();
    expect(message()).toBe(down);
    expect(waitingRows()).toHaveLength(1);
    expect(buttonNamed('Run', waitingRows()[0])).toBeDefined();
    expect(cards()).toHaveLength(1);
    expect((await platform.control(`tasks?org=${acmeOrganization.id}`)) as { tasks: unknown[] }).toMatchObject({ tasks: [{ id: 'wants-statement', status: 'open' }] });
  });

  it('offers "Record & settle" for a candidate with a master id, number or text, and not for one without', async () => {
    const candidate = (voucherNumber: string, masterId: number | string | null) => ({
      voucherId: `g-${voucherNumber}`,
      masterId,
      date: '20240420',
      voucherType: 'Payment',
      voucherNumber,
      amount: 11800,
      ledger: 'Office Expenses',
      score: 90,
      reasons: ['same amount'],
      source: 'expense',
    });
    await platform.control('tasks', {
      org: acmeOrganization.id,
      tasks: [
        {
          ...statementTask,
          id: 'match',
          type: 'confirm_match',
          title: 'Confirm payment for Initech Supplies INV-7 (11,800.00)',
          detail: { kind: 'confirm_match', invoice: initechInvoice(), window: { from: '2024-04-15', to: '2024-06-14' }, windowReason: 'invoice_date', candidates: [candidate('PY-60', 60), candidate('PY-61', '61'), candidate('PY-62', null)] },
        },
      ],
    });
    await show('/tasks?task=match');
    const sheet = await waitFor(() => document.querySelector<HTMLElement>('[data-testid="task-sheet"]'));
    const rows = await waitFor(() => {
      const found = Array.from(sheet.querySelectorAll<HTMLElement>('tbody tr'));
      return found.length === 3 ? found : null;
    }, 'three candidates');
    expect(rows.map((row) => buttonNamed('Record & settle', row) !== undefined)).toEqual([true, true, false]);
    expect(rows.map((row) => buttonNamed('Link only', row) !== undefined)).toEqual([true, true, true]);
  });
});
