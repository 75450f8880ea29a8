import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, type ReactNode, useEffect } from 'react';
import { FakeBridge } from '../testing/fake-bridge';
import { buttonNamed, click, deferred, render, settle, unmountAll, waitFor } from '../testing/render';
import { SidebarProvider, useSidebar } from './sidebar-state';
import { AboutVersionLines, type DownloadEvent, nextProgress, progressPercent, UpdateCard, type UpdateHandle, updateCheckIntervalMs, UpdaterProvider, type UpdaterValue, useUpdater } from './updater';

let bridge: FakeBridge;
let errors: ReturnType<typeof vi.spyOn>;
let latest: UpdaterValue | null;

const release = (rid: number, version = '0.13.8'): UpdateHandle => ({ rid, currentVersion: '0.13.7', version, date: '2026-12-01', body: 'Notes', rawJson: {} });

function Probe() {
  latest = useUpdater();
  return null;
}

function CollapseSidebar() {
  const { toggle } = useSidebar();
  useEffect(() => toggle(), [toggle]);
  return null;
}

async function mount(extra: ReactNode = null) {
  return render(
    <SidebarProvider>
      <UpdaterProvider>
        <Probe />
        {extra}
      </UpdaterProvider>
    </SidebarProvider>,
  );
}

const closed = () => bridge.callsOf('plugin:resources|close').map((args) => args.rid);
const checks = () => bridge.callsOf('plugin:updater|check').length;

// Answers download_and_install when the test says so, after sending the events it is given.
function scriptedDownload() {
  const done = deferred<null>();
  let channel = 0;
  let index = 0;
  bridge.answer('plugin:updater|download_and_install', (args: Record<string, unknown>) => {
    channel = (args.onEvent as { __channel: number }).__channel;
    return done.promise;
  });
  return {
    async send(event: DownloadEvent) {
      await act(async () => bridge.emit(`__channel:${channel}`, { index: index++, message: event }));
    },
    async finish(failure?: string) {
      await act(async () => (failure ? done.reject(failure) : done.resolve(null)));
      await settle();
    },
  };
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
  latest = null;
  bridge = new FakeBridge().install();
  bridge.answer('plugin:app|version', '0.13.7');
  bridge.answer('plugin:updater|check', null);
  bridge.answer('plugin:resources|close', null);
  bridge.answer('plugin:process|restart', null);
  errors = vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(async () => {
  await unmountAll();
  errors.mockRestore();
  bridge.uninstall();
  vi.useRealTimers();
});

describe('progress', () => {
  it('counts events with and without a length, and rounds the percentage', () => {
    const withLength = [{ event: 'Started', data: { contentLength: 300 } }, { event: 'Progress', data: { chunkLength: 100 } }, { event: 'Progress', data: { chunkLength: 1 } }, { event: 'Finished' }] as DownloadEvent[];
    const seen: (number | null)[] = [];
    let progress = { downloaded: 0, total: 0 };
    seen.push(progressPercent('downloading', progress));
    for (const event of withLength) {
      progress = nextProgress(progress, event);
      seen.push(progressPercent('downloading', progress));
    }
    expect(seen).toEqual([null, 0, 33, 34, 100]);

    progress = { downloaded: 0, total: 0 };
    progress = nextProgress(progress, { event: 'Started', data: {} });
    progress = nextProgress(progress, { event: 'Progress', data: { chunkLength: 70 } });
    expect(progressPercent('downloading', progress)).toBeNull();
    progress = nextProgress(progress, { event: 'Finished' });
    expect(progress).toEqual({ downloaded: 70, total: 70 });
    expect(progressPercent('downloading', progress)).toBe(100);
    expect(progressPercent('downloading', { downloaded: 500, total: 100 })).toBe(100);
    expect(progressPercent('restarting', null)).toBe(100);
    expect(progressPercent('available', null)).toBeNull();
  });
});

describe('UpdaterProvider', () => {
  it('asks for the version and checks at once, then every 360 minutes', async () => {
    await mount();
    await settle();
    expect(latest).toMatchObject({ currentVersion: '0.13.7', status: 'up-to-date', update: null, checking: false });
    expect(checks()).toBe(1);
    await act(async () => vi.advanceTimersByTime(updateCheckIntervalMs - 1));
    expect(checks()).toBe(1);
    await act(async () => vi.advanceTimersByTime(1));
    await settle();
    expect(checks()).toBe(2);
  });

  it('walks the state table: available, a failed check keeping the old handle, the next check closing it', async () => {
    const answers: (UpdateHandle | null | string)[] = [release(1), 'offline', release(2), null];
    bridge.answer('plugin:updater|check', () => {
      const next = answers.shift();
      if (typeof next === 'string') throw next;
      return next;
    });
    await mount();
    await settle();
    expect(latest).toMatchObject({ status: 'available', update: { rid: 1 } });

    await act(async () => latest!.checkForUpdates());
    expect(latest).toMatchObject({ status: 'idle', update: { rid: 1 } });
    expect(errors).toHaveBeenCalledWith('[updater] check failed', 'offline');
    expect(closed()).toEqual([]);

    await act(async () => latest!.checkForUpdates());
    expect(latest).toMatchObject({ status: 'available', update: { rid: 2 } });
    expect(closed()).toEqual([1]);

    await act(async () => latest!.checkForUpdates());
    expect(latest).toMatchObject({ status: 'up-to-date', update: null });
    expect(closed()).toEqual([1, 2]);
  });

  it('closes the held handle when it ends', async () => {
    bridge.answer('plugin:updater|check', release(5));
    const view = await mount();
    await settle();
    await view.unmount();
    await settle();
    expect(closed()).toContain(5);
  });

  it('dismissal stays through timed checks and is cleared by a check with reveal', async () => {
    bridge.answer('plugin:updater|check', release(1));
    await mount();
    await settle();
    await act(async () => latest!.dismiss());
    expect(latest!.dismissed).toBe(true);
    await act(async () => vi.advanceTimersByTime(updateCheckIntervalMs));
    await settle();
    expect(checks()).toBe(2);
    expect(latest!.dismissed).toBe(true);
    await act(async () => latest!.checkForUpdates({ reveal: true }));
    expect(latest!.dismissed).toBe(false);
  });

  it('a check with reveal that finds nothing leaves the dismissal alone', async () => {
    bridge.answer('plugin:updater|check', release(1));
    await mount();
    await settle();
    await act(async () => latest!.dismiss());
    bridge.answer('plugin:updater|check', null);
    await act(async () => latest!.checkForUpdates({ reveal: true }));
    expect(latest).toMatchObject({ status: 'up-to-date', dismissed: true });
  });

  it('a version that cannot be read stays unknown and is told to the console', async () => {
    bridge.fail('plugin:app|version', 'no shell');
    await mount(<AboutVersionLines />);
    await settle();
    expect(errors).toHaveBeenCalledWith('[updater] getVersion failed', 'no shell');
    expect(document.body.textContent).toContain('Version …');
    expect(document.body.textContent).toContain("You're up to date.");
  });

  it('downloads with a length, restarts, and skips the timed check meanwhile', async () => {
    bridge.answer('plugin:updater|check', release(3));
    const download = scriptedDownload();
    await mount();
    await settle();
    const started = act(async () => void latest!.downloadAndRestart());
    await started;
    await settle();
    expect(latest).toMatchObject({ status: 'downloading', downloading: true, progress: { downloaded: 0, total: 0 } });
    expect(bridge.callsOf('plugin:updater|download_and_install')[0]).toMatchObject({ rid: 3 });
    await download.send({ event: 'Started', data: { contentLength: 1000 } });
    await download.send({ event: 'Progress', data: { chunkLength: 250 } });
    expect(progressPercent(latest!.status, latest!.progress)).toBe(25);

    // Neither a timed check, nor a second download, nor a dismissal while downloading.
    await act(async () => vi.advanceTimersByTime(updateCheckIntervalMs));
    await settle();
    expect(checks()).toBe(1);
    await act(async () => void latest!.downloadAndRestart());
    expect(bridge.callsOf('plugin:updater|download_and_install')).toHaveLength(1);
    await act(async () => latest!.dismiss());
    expect(latest!.dismissed).toBe(false);

    await download.send({ event: 'Progress', data: { chunkLength: 750 } });
    await download.send({ event: 'Finished' });
    expect(latest!.progress).toEqual({ downloaded: 1000, total: 1000 });
    await download.finish();
    expect(latest!.status).toBe('restarting');
    expect(progressPercent(latest!.status, latest!.progress)).toBe(100);
    expect(bridge.callsOf('plugin:process|restart')).toHaveLength(1);
  });

  it('a failed install returns to the offer with the bar gone', async () => {
    bridge.answer('plugin:updater|check', release(3));
    const download = scriptedDownload();
    await mount(<UpdateCard />);
    await settle();
    await click(buttonNamed('Restart to update'));
    await download.send({ event: 'Started', data: {} });
    await download.send({ event: 'Progress', data: { chunkLength: 4096 } });
    expect(document.querySelector('[data-testid="update-percent"]')).toBeNull();
    expect(document.querySelector('[role="progressbar"]')?.getAttribute('aria-label')).toBe('Downloading…');
    await download.finish('the package was signed with another key');
    expect(errors).toHaveBeenCalledWith('[updater] download/install failed', 'the package was signed with another key');
    expect(latest).toMatchObject({ status: 'available', progress: null, downloading: false });
    expect(document.querySelector('[role="progressbar"]')).toBeNull();
    expect(buttonNamed('Restart to update')?.disabled).toBe(false);
    expect(bridge.callsOf('plugin:process|restart')).toEqual([]);
  });
});

describe('UpdateCard', () => {
  it('shows the offer, disables itself while updating, and hides when dismissed', async () => {
    bridge.answer('plugin:updater|check', release(1));
    const download = scriptedDownload();
    await mount(<UpdateCard />);
    await waitFor(() => document.querySelector('[data-testid="update-card"]'), 'the card');
    expect(document.body.textContent).toContain('Version 0.13.8 is available');
    await click(buttonNamed('Restart to update'));
    await download.send({ event: 'Started', data: { contentLength: 200 } });
    await download.send({ event: 'Progress', data: { chunkLength: 100 } });
    expect(buttonNamed('Updating…')?.disabled).toBe(true);
    expect(document.querySelector<HTMLButtonElement>('[aria-label="Dismiss update"]')?.disabled).toBe(true);
    expect(document.querySelector('[data-testid="update-percent"]')?.textContent).toBe('50%');
    await download.finish();
    expect(document.querySelector('[role="progressbar"]')?.getAttribute('aria-label')).toBe('Restarting…');
    expect(document.querySelector('[data-testid="update-percent"]')?.textContent).toBe('100%');
  });

  it('is gone after "Dismiss update", and without a release', async () => {
    bridge.answer('plugin:updater|check', release(1));
    await mount(<UpdateCard />);
    await waitFor(() => document.querySelector('[data-testid="update-card"]'), 'the card');
    await click(document.querySelector('[aria-label="Dismiss update"]'));
    expect(document.querySelector('[data-testid="update-card"]')).toBeNull();
  });

  it('is one "Update" button with the offer as its tooltip when the sidebar is collapsed', async () => {
    bridge.answer('plugin:updater|check', release(1));
    scriptedDownload();
    await mount(
      <>
        <CollapseSidebar />
        <UpdateCard />
      </>,
    );
    const button = await waitFor(() => document.querySelector<HTMLButtonElement>('button[aria-label="Update"]'), 'the icon');
    expect(button.title).toBe('Version 0.13.8 is available');
    expect(document.querySelector('[data-testid="update-card"]')).toBeNull();
    await click(button);
    expect(bridge.callsOf('plugin:updater|download_and_install')).toHaveLength(1);
  });
});

describe('AboutVersionLines', () => {
  it('checks with reveal, then offers the release', async () => {
    const check = deferred<UpdateHandle | null>();
    bridge.answer('plugin:updater|check', null);
    await mount(<AboutVersionLines />);
    await settle();
    expect(document.body.textContent).toContain('Version 0.13.7');
    expect(document.body.textContent).toContain("You're up to date.");
    bridge.answer('plugin:updater|check', () => check.promise);
    await click(buttonNamed('Check for updates'));
    expect(buttonNamed('Checking…')?.disabled).toBe(true);
    await act(async () => check.resolve(release(9)));
    await settle();
    expect(document.body.textContent).toContain('Version 0.13.8 is available.');
    expect(buttonNamed('Restart to update')).toBeDefined();
  });

  it('after the card is dismissed offers "Check for updates", which brings the card back', async () => {
    bridge.answer('plugin:updater|check', release(1));
    await mount(
      <>
        <UpdateCard />
        <AboutVersionLines />
      </>,
    );
    await waitFor(() => document.querySelector('[data-testid="update-card"]'), 'the card');
    expect(buttonNamed('Check for updates')).toBeUndefined();
    await click(document.querySelector('[aria-label="Dismiss update"]'));
    expect(document.querySelector('[data-testid="update-card"]')).toBeNull();
    expect(document.body.textContent).toContain('Version 0.13.8 is available.');
    await click(buttonNamed('Check for updates'));
    await settle();
    expect(document.querySelector('[data-testid="update-card"]')).not.toBeNull();
    expect(checks()).toBe(2);
  });

  it('after a failed check shows neither line', async () => {
    bridge.fail('plugin:updater|check', 'offline');
    await mount(<AboutVersionLines />);
    await settle();
    expect(document.body.textContent).not.toContain('is available');
    expect(document.body.textContent).not.toContain("You're up to date.");
    expect(buttonNamed('Check for updates')?.disabled).toBe(false);
  });
});

describe('useUpdater', () => {
  it('fails outside its provider', async () => {
    const failed = vi.spyOn(console, 'error').mockImplementation(() => {});
    function Outside() {
      useUpdater();
      return null;
    }
    await expect(render(<Outside />)).rejects.toThrow('useUpdater must be used within UpdaterProvider');
    failed.mockRestore();
  });
});
