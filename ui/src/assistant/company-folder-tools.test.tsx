import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { forgetSettingsStore } from '../frame/settings';
import { FakeBridge } from '../testing/fake-bridge';
import { buttonNamed, click, render, unmountAll, waitFor } from '../testing/render';
import { resetApprovalState, setAutoMode } from './approval';
import type { ChatMessage } from './chat-store';
import { emptyLiveLists } from './conversation-view';
import { buildChatTools, type ChatToolContext } from './chat-tools';
import { pathNotChosenText } from './chosen-path';
import { CompanyCreationCard, type CompanyWatchState, watchForNewCompany } from './company-folder-card';
import {
  type CompanyCreationRequest,
  type CompanyInstalled,
  companyFolderTools,
  creationCancelledText,
  folderChooserTitle,
  folderDialogCancelledText,
  noDataFolderText,
  notCompanyFolderText,
  type TallyFolderInspection,
} from './company-folder-tools';
import { renderResultCards, ResultCardHost } from './result-cards';

let bridge: FakeBridge;
beforeEach(() => {
  resetApprovalState();
  forgetSettingsStore();
  bridge = new FakeBridge().install();
  vi.spyOn(console, 'info').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(async () => {
  await unmountAll();
  vi.useRealTimers();
  bridge.uninstall();
  vi.restoreAllMocks();
});

const folder = (extra: Partial<TallyFolderInspection> = {}): TallyFolderInspection => ({
  isTallyFolder: true,
  version: '1800',
  sourceCompanyNumber: '10000',
  fileCount: 4,
  byteSize: 1536,
  warnings: [],
  ...extra,
});
const installResult = { newNumber: '10000', targetPath: '/tally/data/10000', version: '1800', sourceCompanyNumber: '10000', warnings: ['Open the company in Tally after install.'] };

// The back end of a working machine: the folder, a saved Data folder, two loaded companies.
function serve({ inspection = folder(), maxDataVersion = '1799' as string | null, dataFolder = '/tally/data' } = {}) {
  bridge.store.set('settings', { tallyDataFolder: dataFolder });
  bridge.answer('detect_tally_data_dir', { path: null, source: null, warnings: [] });
  bridge.answer('inspect_tally_folder', inspection);
  bridge.answer('validate_tally_data_dir', { exists: true, isDirectory: true, writable: true, looksLikeDataDir: true, maxDataVersion, warnings: [] });
  bridge.answer('tally_list_companies', ['Ashgrove Traders', 'Beacon Mills']);
  bridge.answer('install_company_folder', installResult);
  for (const command of ['tally_set_config', 'tally_set_company', 'documents_set_llm_config']) bridge.answer(command, null);
}

// One turn offering the folder tools; pending cards kept for the test to answer.
function turn({ present = true, abortSignal }: { present?: boolean; abortSignal?: AbortSignal } = {}) {
  const pending: CompanyCreationRequest[] = [];
  const results: unknown[] = [];
  const context: ChatToolContext = {
    company: 'Ashgrove Traders',
    attachments: [],
    abortSignal,
    onToolApprovalPending: (request) => request.resolve('approve'),
    ...(present ? { onCompanyImportPending: (request: unknown) => pending.push(request as CompanyCreationRequest) } : {}),
    onCompanyImportResult: (result) => results.push(result),
  };
  const tools = buildChatTools(context, companyFolderTools);
  const call = (name: string, args: unknown) => tools[name]!.execute!(args as never, { toolCallId: `${name}-1`, messages: [] }) as Promise<Record<string, unknown>>;
  return { pending, results, call };
}

const commands = () => bridge.calls.map((entry) => entry.command);

describe('inspect_tally_folder', () => {
  it('adds the path and the size text', async () => {
    serve();
    expect(await turn().call('inspect_tally_folder', { path: ' /home/me/10000 ' })).toEqual({ ...folder(), path: '/home/me/10000', byteSizeLabel: '1.5 KB' });
    expect(bridge.callsOf('inspect_tally_folder')).toEqual([{ sourcePath: '/home/me/10000' }]);
  });

  it('a blank path fails before any command', async () => {
    await expect(turn().call('inspect_tally_folder', { path: ' ' })).rejects.toThrow('path is required');
    expect(bridge.calls).toEqual([]);
  });

  it('a path the user never chose opens the folder chooser there and inspects the pick, once', async () => {
    serve();
    bridge.answer('inspect_tally_folder', (args: { sourcePath: string }) => {
      if (args.sourcePath !== '/picked/10000') throw pathNotChosenText;
      return folder();
    });
    bridge.answer('plugin:dialog|open', '/picked/10000');
    expect(await turn().call('inspect_tally_folder', { path: '/model/10000' })).toMatchObject({ path: '/picked/10000', isTallyFolder: true });
    expect(bridge.callsOf('plugin:dialog|open')).toEqual([{ options: { multiple: false, directory: true, defaultPath: '/model/10000', title: folderChooserTitle } }]);

    bridge.answer('plugin:dialog|open', '/still/unchosen');
    await expect(turn().call('inspect_tally_folder', { path: '/model/10000' })).rejects.toThrow(pathNotChosenText);
    expect(bridge.callsOf('inspect_tally_folder')).toHaveLength(4);

    bridge.answer('plugin:dialog|open', null);
    expect(await turn().call('inspect_tally_folder', { path: '/model/10000' })).toEqual({ cancelled: true, message: folderDialogCancelledText });
  });

  it('another failure reaches the model without a chooser', async () => {
    bridge.fail('inspect_tally_folder', 'path does not exist: /nowhere');
    await expect(turn().call('inspect_tally_folder', { path: '/nowhere' })).rejects.toThrow('path does not exist: /nowhere');
    expect(commands()).toEqual(['inspect_tally_folder']);
  });
});

describe('create_company_from_folder', () => {
  it('a folder that is no company folder is refused without reading the settings or asking', async () => {
    const info = folder({ isTallyFolder: false, version: null, warnings: ['Does not look like a Tally company data folder.'] });
    serve({ inspection: info });
    const { pending, results, call } = turn();
    const refused = { installed: false, reason: notCompanyFolderText, info };
    expect(await call('create_company_from_folder', { sourcePath: '/home/me/photos' })).toEqual(refused);
    expect(results).toEqual([refused]);
    expect(pending).toEqual([]);
    expect(commands()).toEqual(['inspect_tally_folder']);
  });

  it.each([
    ['1800 into companies up to 1799 warns', '1800', '1799', ['Folder is .1800 while existing companies are up to .1799. OK if TallyPrime is 3.0+; upgrade first if you are still on 2.x.']],
    ['1799 into companies up to 1799 does not', '1799', '1799', []],
    ['no version in the Data folder does not', '1800', null, []],
    ['a version that is no number does not', 'abc', '1799', []],
  ])('%s', async (_name, version, maxDataVersion, warnings) => {
    serve({ inspection: folder({ version, warnings: ['Folder name is not numeric; it will be renumbered when installed.'] }), maxDataVersion });
    const { pending, call } = turn();
    const running = call('create_company_from_folder', { sourcePath: '/home/me/10000' });
    const request = await waitFor(() => pending[0], 'the pending card');
    expect(request.info.warnings).toEqual(['Folder name is not numeric; it will be renumbered when installed.', ...warnings]);
    request.resolve('confirm');
    expect((await running).warnings).toEqual(['Folder name is not numeric; it will be renumbered when installed.', ...warnings, ...installResult.warnings]);
  });

  it('without a Data folder it fails after the inspection', async () => {
    serve({ dataFolder: '' });
    await expect(turn().call('create_company_from_folder', { sourcePath: '/home/me/10000' })).rejects.toThrow(noDataFolderText);
    expect(commands()).toContain('inspect_tally_folder');
    expect(commands()).not.toContain('validate_tally_data_dir');
  });

  it("confirmed: the model's dataDir, the snapshot before, the copy, the installed outcome", async () => {
    serve({ maxDataVersion: '1800' });
    const { pending, results, call } = turn();
    const running = call('create_company_from_folder', { sourcePath: ' /home/me/10000 ', dataDir: ' /other/data ' });
    const request = await waitFor(() => pending[0], 'the pending card');
    expect(request).toMatchObject({ sourcePath: '/home/me/10000', dataDir: '/other/data' });
    expect(bridge.callsOf('validate_tally_data_dir')).toEqual([{ dataDir: '/other/data' }]);
    expect(bridge.callsOf('install_company_folder')).toEqual([]);
    request.resolve('confirm');
    const installed = { ...installResult, installed: true, companiesBefore: ['Ashgrove Traders', 'Beacon Mills'], warnings: installResult.warnings };
    expect(await running).toEqual(installed);
    expect(bridge.callsOf('install_company_folder')).toEqual([{ sourcePath: '/home/me/10000', dataDir: '/other/data' }]);
    expect(results).toEqual([installed]);
  });

  it('a failed copy ends the card at once with its reason, and the model reads the failure', async () => {
    serve();
    bridge.fail('install_company_folder', 'disk full');
    const { pending, results, call } = turn();
    const running = call('create_company_from_folder', { sourcePath: '/home/me/10000' });
    (await waitFor(() => pending[0], 'the pending card')).resolve('confirm');
    await expect(running).rejects.toThrow('disk full');
    expect(results).toMatchObject([{ installed: false, reason: 'Could not install the company: disk full' }]);
  });

  it('failed checks become warnings; the card still shows in auto mode', async () => {
    setAutoMode(true);
    serve();
    bridge.fail('validate_tally_data_dir', 'failed to read data dir: denied');
    bridge.fail('tally_list_companies', 'Tally is not running');
    const { pending, call } = turn();
    const running = call('create_company_from_folder', { sourcePath: '/home/me/10000' });
    const request = await waitFor(() => pending[0], 'the pending card');
    expect(request.info.warnings).toEqual([
      'Could not validate data dir version before install: failed to read data dir: denied',
      'Could not snapshot open companies before install: Tally is not running. New-company detection may be unreliable until Tally is reachable.',
    ]);
    request.resolve('confirm');
    expect((await running).companiesBefore).toEqual([]);
  });

  it('a Data folder the user never chose fails the tool before any card', async () => {
    serve();
    bridge.fail('validate_tally_data_dir', pathNotChosenText);
    const { pending, results, call } = turn();
    await expect(call('create_company_from_folder', { sourcePath: '/home/me/10000', dataDir: '/elsewhere' })).rejects.toThrow(pathNotChosenText);
    expect(pending).toEqual([]);
    expect(results).toEqual([]);
    expect(commands()).not.toContain('install_company_folder');
  });

  it('an unchosen source opens the chooser and installs the pick; a closed chooser copies nothing', async () => {
    serve();
    bridge.answer('inspect_tally_folder', (args: { sourcePath: string }) => {
      if (args.sourcePath !== '/picked/10000') throw pathNotChosenText;
      return folder();
    });
    bridge.answer('plugin:dialog|open', '/picked/10000');
    const { pending, call } = turn();
    const running = call('create_company_from_folder', { sourcePath: '/model/10000' });
    const request = await waitFor(() => pending[0], 'the pending card');
    expect(request.sourcePath).toBe('/picked/10000');
    request.resolve('confirm');
    await running;
    expect(bridge.callsOf('install_company_folder')).toEqual([{ sourcePath: '/picked/10000', dataDir: '/tally/data' }]);

    bridge.answer('plugin:dialog|open', null);
    expect(await turn().call('create_company_from_folder', { sourcePath: '/model/10000' })).toEqual({ cancelled: true, message: folderDialogCancelledText });
    expect(bridge.callsOf('install_company_folder')).toHaveLength(1);
  });

  it.each([
    ['a cancel on the card', (request: CompanyCreationRequest) => request.resolve('cancel')],
    ['a stop while the card waits', (_request: CompanyCreationRequest, stop: AbortController) => stop.abort()],
  ])('%s copies nothing', async (_name, answer) => {
    serve();
    const stop = new AbortController();
    const { pending, results, call } = turn({ abortSignal: stop.signal });
    const running = call('create_company_from_folder', { sourcePath: '/home/me/10000' });
    answer(await waitFor(() => pending[0], 'the pending card'), stop);
    const cancelled = { cancelled: true, message: creationCancelledText };
    expect(await running).toEqual(cancelled);
    expect(results).toEqual([cancelled]);
    expect(commands()).not.toContain('install_company_folder');
  });

  it('with nobody to show the card it cancels', async () => {
    serve();
    expect(await turn({ present: false }).call('create_company_from_folder', { sourcePath: '/home/me/10000' })).toEqual({ cancelled: true, message: creationCancelledText });
  });
});

describe('the company cards', () => {
  const request = (info: TallyFolderInspection) => ({ sourcePath: '/home/me/10000', dataDir: '/tally/data', info, resolve: vi.fn() });

  it('pending: the summary, the list, the warnings and the note; a click disables both buttons', async () => {
    const pending = request(folder({ warnings: ['Core data files found but no .TSF control file.'] }));
    const { container } = await render(<CompanyCreationCard state={{ kind: 'pending', pending }} />);
    expect(container.querySelector('header')!.textContent).toBe('Create company from folder' + '/home/me/10000 · v1800 · #10000 · 4 files · 1.5 KB');
    expect(buttonNamed('Reveal', container)).toBeUndefined();
    expect(Array.from(container.querySelectorAll('dl > div')).map((row) => row.textContent)).toEqual([
      'Tally folderYes',
      'Version1800',
      'Source number10000',
      'Size4 files · 1.5 KB',
      'Install into/tally/data',
    ]);
    expect(container.querySelector('[data-testid="company-warnings"]')!.textContent).toBe('Core data files found but no .TSF control file.');
    expect(container.textContent).toContain('Copies the folder into your Tally Data directory under a new company number. Source folder is left untouched.');
    await click(buttonNamed('Create company', container));
    expect(pending.resolve.mock.calls).toEqual([['confirm']]);
    expect(Array.from(container.querySelectorAll('footer button')).map((button) => [button.textContent, (button as HTMLButtonElement).disabled])).toEqual([
      ['Cancel', true],
      ['Working…', true],
    ]);
  });

  it('pending: "Create company" is disabled for a folder that is no company folder; missing parts show "—"', async () => {
    const { container } = await render(<CompanyCreationCard state={{ kind: 'pending', pending: request(folder({ isTallyFolder: false, version: null, sourceCompanyNumber: null })) }} />);
    expect(buttonNamed('Create company', container)!.disabled).toBe(true);
    expect(buttonNamed('Cancel', container)!.disabled).toBe(false);
    expect(container.querySelector('header .text-xs')!.textContent).toBe('/home/me/10000 · 4 files · 1.5 KB');
    expect(Array.from(container.querySelectorAll('dd')).slice(0, 3).map((cell) => cell.textContent)).toEqual(['No', '—', '—']);
  });

  it.each([
    ['cancelled', { cancelled: true, message: creationCancelledText }, 'Company creation cancelled.'],
    ['refused', { installed: false, reason: notCompanyFolderText, info: folder({ isTallyFolder: false }) }, notCompanyFolderText],
  ])('%s: its note', async (_name, result, text) => {
    const { container } = await render(<CompanyCreationCard state={{ kind: 'result', result }} />);
    expect(container.textContent).toBe(text);
  });
});

describe('live company cards beside a stored install', () => {
  it("an earlier turn's install hides none of this turn's cards; this turn's stored answer replaces its live result", async () => {
    bridge.answer('tally_list_companies', ['Ashgrove Traders']);
    const storedInstall = { ...installResult, installed: true, companiesBefore: ['Ashgrove Traders'] };
    const user = (id: string): ChatMessage => ({ id, role: 'user', content: 'Install it', createdAt: '2025-01-01T00:00:00.000Z' });
    const answer: ChatMessage = { id: 'm1', role: 'assistant', content: 'Company installed.', createdAt: '2025-01-01T00:00:01.000Z', toolCalls: { companyImports: [storedInstall] } };
    const pending = { sourcePath: '/home/me/10000', dataDir: '/tally/data', info: folder(), resolve: vi.fn() };
    const live = (messages: ChatMessage[], entries: unknown[]) => ({ live: { ...emptyLiveLists, messages, liveCompanyImports: entries } }) as never;
    const laterTurn = [user('u1'), answer, user('u2')];
    const waiting = await render(<>{renderResultCards(live(laterTurn, [{ kind: 'pending', pending }]))}</>);
    expect(waiting.container.querySelector('[data-testid="company-pending"]')).not.toBeNull();
    const liveResult = { kind: 'result', result: { ...storedInstall, newNumber: '10001' } };
    const shown = await render(<>{renderResultCards(live(laterTurn, [liveResult]))}</>);
    expect(shown.container.textContent).not.toBe('');
    const done = await render(<>{renderResultCards(live([user('u1'), answer], [liveResult]))}</>);
    expect(done.container.textContent).toBe('');
  });
});

describe('the new-company watch', () => {
  const installed: CompanyInstalled = { ...installResult, installed: true, companiesBefore: ['Ashgrove Traders'], warnings: ['Check the version.'] };
  const advance = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));

  it('finds the company on the fourth attempt, about 9 s in; failures count as attempts', async () => {
    vi.useFakeTimers();
    const answers: (string[] | 'fail')[] = ['fail', ['Ashgrove Traders'], 'fail', ['Ashgrove Traders', 'ashgrove traders']];
    bridge.answer('tally_list_companies', () => {
      const next = answers.shift() ?? [];
      if (next === 'fail') throw 'Tally is not running';
      return next;
    });
    const states: CompanyWatchState[] = [];
    const stop = watchForNewCompany(installed.companiesBefore, (state) => states.push(state));
    await vi.advanceTimersByTimeAsync(8999);
    expect(bridge.callsOf('tally_list_companies')).toHaveLength(3);
    expect(states).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(states).toEqual([{ status: 'found', name: 'ashgrove traders' }]);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(bridge.callsOf('tally_list_companies')).toHaveLength(4);
    stop();
  });

  it('gives up after 60 attempts', async () => {
    vi.useFakeTimers();
    bridge.answer('tally_list_companies', ['Ashgrove Traders']);
    const states: CompanyWatchState[] = [];
    watchForNewCompany(installed.companiesBefore, (state) => states.push(state));
    await vi.advanceTimersByTimeAsync(59 * 3000 - 1);
    expect(states).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(states).toEqual([{ status: 'not-seen' }]);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(bridge.callsOf('tally_list_companies')).toHaveLength(60);
  });

  it('an empty snapshot takes the first company listed', async () => {
    bridge.answer('tally_list_companies', ['Zenith Exports', 'Ashgrove Traders']);
    const states: CompanyWatchState[] = [];
    watchForNewCompany([], (state) => states.push(state));
    await waitFor(() => states.length > 0, 'the answer');
    expect(states).toEqual([{ status: 'found', name: 'Zenith Exports' }]);
  });

  it('the installed card watches while shown and stops with it', async () => {
    vi.useFakeTimers();
    bridge.answer('tally_list_companies', ['Ashgrove Traders']);
    bridge.answer('plugin:opener|reveal_item_in_dir', null);
    const card = await render(<CompanyCreationCard state={{ kind: 'result', result: installed }} />);
    const { container } = card;
    expect(container.querySelector('header')!.textContent).toContain('Installed as folder 10000/tally/data/10000');
    expect(container.textContent).toContain('Open it in Tally: Alt+F3 → Select Company → pick the new company (data version 1800).');
    expect(container.querySelector('[data-testid="company-warnings"]')!.textContent).toBe('Check the version.');
    expect(container.querySelector('[data-testid="company-watch"]')!.textContent).toBe('Waiting for you to open it in Tally…');
    await click(buttonNamed('Reveal', container));
    expect(bridge.callsOf('plugin:opener|reveal_item_in_dir')).toEqual([{ paths: ['/tally/data/10000'] }]);
    await advance(6000);
    expect(bridge.callsOf('tally_list_companies')).toHaveLength(3);
    await card.unmount();
    await vi.advanceTimersByTimeAsync(30_000);
    expect(bridge.callsOf('tally_list_companies')).toHaveLength(3);
  });

  it('a reopened chat watches against the stored snapshot and offers the company for a new chat', async () => {
    vi.useFakeTimers();
    let listed = ['Ashgrove Traders'];
    bridge.answer('tally_list_companies', () => listed);
    const stored: ChatMessage = { id: 'm1', role: 'assistant', content: 'Company installed.', createdAt: '2025-01-01T00:00:00.000Z', toolCalls: { companyImports: [{ ...installed, version: null }] } };
    const used: string[] = [];
    const { container } = await render(<ResultCardHost.Provider value={{ useInstalledCompany: (name) => used.push(name) }}>{renderResultCards({ message: stored })}</ResultCardHost.Provider>);
    expect(container.textContent).toContain('pick the new company.');
    expect(buttonNamed('Use for new chat', container)).toBeUndefined();
    listed = ['Ashgrove Traders', 'Zenith Exports'];
    await advance(3000);
    expect(container.querySelector('[data-testid="company-watch"]')!.textContent).toBe('Loaded in Tally as Zenith Exports');
    await click(buttonNamed('Use for new chat', container));
    expect(used).toEqual(['Zenith Exports']);
  });

  it('without the host offering it, no "Use for new chat"; an ended watch says so', async () => {
    vi.useFakeTimers();
    bridge.answer('tally_list_companies', ['Ashgrove Traders']);
    const { container } = await render(<CompanyCreationCard state={{ kind: 'result', result: installed }} />);
    await advance(60 * 3000);
    expect(container.querySelector('[data-testid="company-watch"]')!.textContent).toBe('Not seen in Tally yet. Open Select Company and load it, then start a new chat with that company.');
    bridge.answer('tally_list_companies', ['Ashgrove Traders', 'Zenith Exports']);
    const other = await render(<CompanyCreationCard state={{ kind: 'result', result: installed }} />);
    await advance(0);
    expect(other.container.textContent).toContain('Loaded in Tally as Zenith Exports');
    expect(buttonNamed('Use for new chat', other.container)).toBeUndefined();
  });
});
