// The self-update as the interface drives it: the version of the running program, a check
// at start and every 360 minutes, the release offered in the sidebar's card and the About
// section, the download with its progress, and the restart. One store for the whole
// application, held by `UpdaterProvider` (above the sign-in gate, so checks run while
// nobody is signed in); views read it through `useUpdater`. Failures go to the console
// only, never to the user.
import { createContext, type ReactNode, useContext, useEffect, useState, useSyncExternalStore } from 'react';
import { Download, X } from 'lucide-react';
import { Channel, invokeCommand } from './bridge';
import { useSidebar } from './sidebar-state';

export type UpdateStatus = 'idle' | 'checking' | 'available' | 'up-to-date' | 'downloading' | 'restarting';

// The release a check found, as the updater plug-in answers it.
export interface UpdateHandle {
  rid: number;
  currentVersion: string;
  version: string;
  date?: string | null;
  body?: string | null;
  rawJson?: unknown;
}

export interface UpdateProgress {
  downloaded: number;
  total: number;
}

export type DownloadEvent =
  | { event: 'Started'; data: { contentLength?: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' };

export interface UpdaterSnapshot {
  status: UpdateStatus;
  currentVersion: string | null;
  update: UpdateHandle | null;
  progress: UpdateProgress | null;
  dismissed: boolean;
  checking: boolean;
  downloading: boolean;
}

export interface UpdaterValue extends UpdaterSnapshot {
  checkForUpdates(options?: { reveal?: boolean }): Promise<void>;
  downloadAndRestart(): Promise<void>;
  dismiss(): void;
}

export const updateCheckIntervalMs = 360 * 60 * 1000;

const initialSnapshot: UpdaterSnapshot = {
  status: 'idle',
  currentVersion: null,
  update: null,
  progress: null,
  dismissed: false,
  checking: false,
  downloading: false,
};

// The percentage shown: 100 while restarting; the share downloaded when the length is
// known; otherwise none (an indeterminate bar).
export function progressPercent(status: UpdateStatus, progress: UpdateProgress | null): number | null {
  if (status === 'restarting') return 100;
  if (!progress || progress.total <= 0) return null;
  return Math.min(100, Math.round((progress.downloaded / progress.total) * 100));
}

// The progress after one event of the download.
export function nextProgress(progress: UpdateProgress, event: DownloadEvent): UpdateProgress {
  switch (event.event) {
    case 'Started':
      return { downloaded: 0, total: event.data.contentLength ?? 0 };
    case 'Progress':
      return { ...progress, downloaded: progress.downloaded + event.data.chunkLength };
    case 'Finished': {
      const whole = progress.total > 0 ? progress.total : progress.downloaded;
      return { downloaded: whole, total: whole };
    }
  }
}

// The state and its operations, outside React so that the flags a check or a download
// consults are always the current ones.
export class UpdaterStore {
  private snapshot: UpdaterSnapshot = initialSnapshot;
  private readonly listeners = new Set<() => void>();
  private timer: ReturnType<typeof setInterval> | null = null;
  private ended = false;

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  readonly read = (): UpdaterSnapshot => this.snapshot;

  // Ask for the version, check at once, then every 360 minutes.
  start(): void {
    this.ended = false;
    invokeCommand<string>('plugin:app|version')
      .then((version) => this.change({ currentVersion: version }))
      .catch((failure: unknown) => console.error('[updater] getVersion failed', failure));
    void this.checkForUpdates();
    this.timer = setInterval(() => void this.checkForUpdates(), updateCheckIntervalMs);
  }

  end(): void {
    this.ended = true;
    if (this.timer !== null) clearInterval(this.timer);
    this.timer = null;
    this.closeHandle(this.snapshot.update);
  }

  readonly checkForUpdates = async (options: { reveal?: boolean } = {}): Promise<void> => {
    if (this.snapshot.checking || this.snapshot.downloading) return;
    this.change({ status: 'checking', checking: true });
    try {
      const found = await invokeCommand<UpdateHandle | null>('plugin:updater|check', {});
      this.closeHandle(this.snapshot.update);
      if (this.ended) {
        this.closeHandle(found);
        return;
      }
      if (found) {
        this.change({ update: found, status: 'available', dismissed: options.reveal ? false : this.snapshot.dismissed });
      } else {
        this.change({ update: null, status: 'up-to-date' });
      }
    } catch (failure) {
      console.error('[updater] check failed', failure);
      this.change({ status: 'idle' });
    } finally {
      this.change({ checking: false });
    }
  };

  readonly downloadAndRestart = async (): Promise<void> => {
    const update = this.snapshot.update;
    if (!update || this.snapshot.downloading) return;
    this.change({ status: 'downloading', downloading: true, progress: { downloaded: 0, total: 0 } });
    const channel = new Channel<DownloadEvent>((event) => {
      const progress = this.snapshot.progress;
      if (progress) this.change({ progress: nextProgress(progress, event) });
    });
    try {
      await channel.ready();
      await invokeCommand('plugin:updater|download_and_install', { rid: update.rid, onEvent: channel });
      this.change({ status: 'restarting' });
      await invokeCommand('plugin:process|restart');
    } catch (failure) {
      console.error('[updater] download/install failed', failure);
      this.change({ status: 'available', progress: null });
    } finally {
      channel.close();
      this.change({ downloading: false });
    }
  };

  readonly dismiss = (): void => {
    if (!this.snapshot.downloading) this.change({ dismissed: true });
  };

  private closeHandle(handle: UpdateHandle | null): void {
    if (!handle) return;
    invokeCommand('plugin:resources|close', { rid: handle.rid }).catch(() => {});
  }

  private change(next: Partial<UpdaterSnapshot>): void {
    this.snapshot = { ...this.snapshot, ...next };
    for (const listener of Array.from(this.listeners)) listener();
  }
}

const UpdaterContext = createContext<UpdaterStore | null>(null);

export function UpdaterProvider({ children }: { children: ReactNode }) {
  const [store] = useState(() => new UpdaterStore());
  useEffect(() => {
    store.start();
    return () => store.end();
  }, [store]);
  return <UpdaterContext.Provider value={store}>{children}</UpdaterContext.Provider>;
}

export function useUpdater(): UpdaterValue {
  const store = useContext(UpdaterContext);
  if (!store) throw new Error('useUpdater must be used within UpdaterProvider');
  const snapshot = useSyncExternalStore(store.subscribe, store.read);
  return { ...snapshot, checkForUpdates: store.checkForUpdates, downloadAndRestart: store.downloadAndRestart, dismiss: store.dismiss };
}

const busyStatuses: UpdateStatus[] = ['downloading', 'restarting'];
const offeredStatuses: UpdateStatus[] = ['available', ...busyStatuses];

function UpdateProgressBar({ status, progress }: { status: UpdateStatus; progress: UpdateProgress | null }) {
  const percent = progressPercent(status, progress);
  const label = status === 'restarting' ? 'Restarting…' : 'Downloading…';
  return (
    <div className="flex flex-col gap-1" data-testid="update-progress">
      <div className="flex justify-between text-slate-600">
        <span>{label}</span>
        {percent !== null && <span data-testid="update-percent">{percent}%</span>}
      </div>
      <div
        role="progressbar"
        aria-label={label}
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={percent ?? undefined}
        className="h-1.5 overflow-hidden rounded-full bg-slate-200"
      >
        <div className={`h-full rounded-full bg-slate-800 ${percent === null ? 'w-1/3 animate-pulse' : ''}`} style={percent === null ? undefined : { width: `${percent}%` }} />
      </div>
    </div>
  );
}

// The sidebar's card, shown while a release is held, not dismissed, and offered or being
// installed. Collapsed, it is one icon button that starts the download.
export function UpdateCard(): ReactNode {
  const { status, update, progress, dismissed, dismiss, downloadAndRestart } = useUpdater();
  const { open } = useSidebar();
  if (!update || dismissed || !offeredStatuses.includes(status)) return null;
  const busy = busyStatuses.includes(status);
  const offer = `Version ${update.version} is available`;
  if (!open) {
    return (
      <button type="button" aria-label="Update" title={offer} disabled={busy} className="rounded-md p-1.5 text-slate-700 hover:bg-slate-100 disabled:opacity-50" onClick={() => void downloadAndRestart()}>
        <Download className="size-4" aria-hidden="true" />
      </button>
    );
  }
  return (
    <div className="flex flex-col gap-2 rounded-md border border-slate-200 bg-white p-2 text-xs" data-testid="update-card">
      <div className="flex items-start justify-between gap-2">
        <p className="font-medium text-slate-800">{offer}</p>
        <button type="button" aria-label="Dismiss update" title="Dismiss update" disabled={busy} className="rounded p-0.5 text-slate-500 hover:bg-slate-100 disabled:opacity-50" onClick={dismiss}>
          <X className="size-3.5" aria-hidden="true" />
        </button>
      </div>
      {busy && <UpdateProgressBar status={status} progress={progress} />}
      <button type="button" disabled={busy} className="rounded-md bg-slate-900 px-2 py-1 text-white disabled:opacity-60" onClick={() => void downloadAndRestart()}>
        {busy ? 'Updating…' : 'Restart to update'}
      </button>
    </div>
  );
}

// The version and update lines of the settings page's About section, with its one button:
// "Restart to update" while the release is offered, else "Check for updates". A release
// whose card the user dismissed is not offered here either, so "Check for updates" (with
// reveal) is what brings the card back.
export function AboutVersionLines(): ReactNode {
  const { status, currentVersion, update, dismissed, checkForUpdates, downloadAndRestart } = useUpdater();
  const busy = busyStatuses.includes(status);
  const offered = update !== null && offeredStatuses.includes(status) && (busy || !dismissed);
  return (
    <div className="mb-3 flex flex-col gap-1 text-sm" data-testid="about-version">
      <p className="font-medium">Version {currentVersion ?? '…'}</p>
      {status === 'available' && update && <p className="text-slate-600">Version {update.version} is available.</p>}
      {status === 'up-to-date' && <p className="text-slate-600">You're up to date.</p>}
      {offered ? (
        <button type="button" disabled={busy} className="mt-1 self-start rounded-md px-3 py-1.5 text-sm ring-1 ring-slate-300 disabled:opacity-60" onClick={() => void downloadAndRestart()}>
          {busy ? 'Updating…' : 'Restart to update'}
        </button>
      ) : (
        <button type="button" disabled={status === 'checking'} className="mt-1 self-start rounded-md px-3 py-1.5 text-sm ring-1 ring-slate-300 disabled:opacity-60" onClick={() => void checkForUpdates({ reveal: true })}>
          {status === 'checking' ? 'Checking…' : 'Check for updates'}
        </button>
      )}
    </div>
  );
}
