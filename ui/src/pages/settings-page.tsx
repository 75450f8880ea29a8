// The settings page: the platform side of the selected company, the TallyPrime connection
// of this computer, appearance, about and the account. Every save goes through the
// settings queue (`updateSettings`), so it never loses a change made elsewhere meanwhile.
import { type FormEvent, useCallback, useEffect, useRef, useState } from 'react';
import { useAuth } from '../frame/auth';
import { desktopAvailable, invokeCommand } from '../frame/bridge';
import { ConnectCompanyForm } from '../frame/connect-company-form';
import { ActiveSyncsSection, isSyncRunning, LinkedCompanySections } from '../books/settings-sections';
import { AboutVersionLines } from '../frame/updater';
import { requestIntakePoll } from '../intake/intake-poll';
import { companyIdentity, type CompanyIdentity, organizationForCompany, type PlatformOrganization } from '../frame/organizations';
import { PageHeader } from '../frame/page-header';
import { SettingsCard } from '../frame/settings-card';
import { applyLightAppearance } from '../frame/appearance';
import { EmailIntakeCard, intakeDescription } from '../intake/email-intake-card';
import { openLogFolder } from '../frame/app-log';
import { type AppSettings, applyFontScale, defaultTallyPort, detectTallyDataFolder, normalizeFontScale, updateSettings } from '../frame/settings';
import { checkTallyStatus, useCompanies, useTallyStatus } from '../frame/tally-status';
import { errorText } from '../frame/text';

type Patch = (changes: Partial<AppSettings>) => Promise<AppSettings>;

const Card = SettingsCard;

type CompanyState =
  | { kind: 'loading' }
  | { kind: 'no-company' }
  | { kind: 'error'; message: string }
  | { kind: 'unlinked'; identity: CompanyIdentity }
  | { kind: 'linked'; organization: PlatformOrganization };

function CompanySection() {
  const { status } = useTallyStatus();
  const { company } = useCompanies(status.running);
  const [state, setState] = useState<CompanyState>({ kind: 'loading' });
  const [attempt, setAttempt] = useState(0);
  useEffect(() => {
    let current = true;
    if (company.trim() === '') {
      setState({ kind: 'no-company' });
      return;
    }
    setState({ kind: 'loading' });
    void (async () => {
      try {
        const organization = await organizationForCompany(company);
        const next: CompanyState = organization ? { kind: 'linked', organization } : { kind: 'unlinked', identity: await companyIdentity(company) };
        if (current) setState(next);
      } catch (failure) {
        if (current) setState({ kind: 'error', message: errorText(failure) });
      }
    })();
    return () => {
      current = false;
    };
  }, [company, attempt]);

  if (state.kind === 'unlinked') {
    return (
      <Card title="Email intake">
        <p className="mb-4 text-sm text-slate-600">Email intake and the copy of your books need a Zorvane organization for {company}.</p>
        <ConnectCompanyForm
          company={company}
          identity={state.identity}
          onConnected={(organization) => {
            setState({ kind: 'linked', organization });
            requestIntakePoll();
          }}
        />
      </Card>
    );
  }
  if (state.kind === 'linked') {
    return (
      <>
        <Card title="Email intake" description={intakeDescription(state.organization.name)}>
          <EmailIntakeCard organization={state.organization} />
        </Card>
        <LinkedCompanySections organization={state.organization} />
      </>
    );
  }
  return (
    <Card title="Email intake">
      {state.kind === 'loading' && <p className="text-sm text-slate-500">Loading…</p>}
      {state.kind === 'no-company' && <p className="text-sm text-slate-600">Open a company in Tally to set up email intake for it.</p>}
      {state.kind === 'error' && (
        <div className="flex items-center justify-between gap-3">
          <p className="text-sm text-red-700">Could not find the organization: {state.message}</p>
          <button type="button" className="rounded-md px-3 py-1.5 text-sm ring-1 ring-slate-300" onClick={() => setAttempt((value) => value + 1)}>
            Try again
          </button>
        </div>
      )}
    </Card>
  );
}

interface FolderCheck {
  exists: boolean;
  isDirectory: boolean;
  writable: boolean;
  looksLikeDataDir: boolean;
  warnings: string[];
}

function checkNote(check: FolderCheck): string {
  if (!check.exists || !check.isDirectory) return 'Path must be an existing directory.';
  if (!check.writable) return 'Directory is not writable.';
  if (check.looksLikeDataDir) return 'Looks like a Tally Data directory.';
  return check.warnings[0] ?? 'No numeric company folders found — allowed, but confirm this is Tally\'s Data path.';
}

export const browseInBrowserText = "Not available in the browser: type the folder's path yourself";

const defaultNote = 'Auto-read from tally.ini when possible (CrossOver / Wine / Windows).';

// A typed port that is not a number, or 0, is 9000.
export function portFromField(text: string): number {
  const number = Number(text);
  return text.trim() === '' || !Number.isFinite(number) || number === 0 ? defaultTallyPort : Math.trunc(number);
}

// Why a typed host cannot be saved, or null. A host is one name or address: no spaces.
export function hostProblem(host: string): string | null {
  const trimmed = host.trim();
  if (trimmed === '') return 'Enter the host Tally runs on (localhost when it runs on this computer).';
  if (/\s/u.test(trimmed)) return `"${trimmed}" is not a host name: it contains a space.`;
  return null;
}

// What a save tells the user about the new connection once it was checked; kept across the
// reload that follows, and shown once.
const connectionNoteKey = 'zorvane.settings.connectionNote';

export function offlineText(host: string, port: number): string {
  return `Saved, but Tally does not answer at ${host}:${port}. Start Tally there, or check the host and port.`;
}

function takeConnectionNote(): string | null {
  try {
    const note = sessionStorage.getItem(connectionNoteKey);
    sessionStorage.removeItem(connectionNoteKey);
    return note;
  } catch {
    return null;
  }
}

function keepConnectionNote(note: string): void {
  try {
    sessionStorage.setItem(connectionNoteKey, note);
  } catch {
    // Without storage the note is lost with the reload; the status dot still tells.
  }
}

// `syncRunning` and `reload` are the frame's own unless a test gives others.
export function TallyConnectionSection({
  settings,
  patch,
  syncRunning = isSyncRunning,
  reload = () => window.location.reload(),
}: {
  settings: AppSettings;
  patch: Patch;
  syncRunning?: () => boolean;
  reload?: () => void;
}) {
  const [host, setHost] = useState(settings.tallyHost);
  const [portText, setPortText] = useState(String(settings.tallyPort));
  const [folder, setFolder] = useState(settings.tallyDataFolder);
  const [note, setNote] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(takeConnectionNote);
  const [saving, setSaving] = useState(false);
  const [detecting, setDetecting] = useState(false);
  const [askStop, setAskStop] = useState(false);
  const port = portFromField(portText);
  const unchanged = host === settings.tallyHost && port === settings.tallyPort && folder === settings.tallyDataFolder;

  const checkFolder = async (path: string) => {
    try {
      setNote(checkNote(await invokeCommand<FolderCheck>('validate_tally_data_dir', { dataDir: path })));
    } catch (failure) {
      setNote(errorText(failure));
    }
  };

  const browse = async () => {
    if (!desktopAvailable()) {
      setNote(browseInBrowserText);
      return;
    }
    try {
      const chosen = await invokeCommand<string | string[] | null>('plugin:dialog|open', { options: { directory: true, multiple: false } });
      const path = Array.isArray(chosen) ? chosen[0] : chosen;
      if (typeof path === 'string' && path !== '') {
        setFolder(path);
        await checkFolder(path);
      }
    } catch (failure) {
      setNote(errorText(failure));
    }
  };

  const detect = async () => {
    setDetecting(true);
    try {
      const found = await detectTallyDataFolder();
      if (!found.path) setNote(found.warnings[0] ?? 'Could not find tally.ini / a Data folder automatically.');
      else {
        setFolder(found.path);
        setNote(found.source ? `Detected from ${found.source}` : 'Auto-detected Tally Data folder.');
      }
    } catch (failure) {
      setNote(errorText(failure));
    } finally {
      setDetecting(false);
    }
  };

  const save = async (forced: boolean) => {
    setAskStop(false);
    setSaving(true);
    setError(null);
    try {
      const refused = hostProblem(host);
      if (refused !== null) throw refused;
      const trimmedFolder = folder.trim();
      if (trimmedFolder !== '') {
        const check = await invokeCommand<FolderCheck>('validate_tally_data_dir', { dataDir: trimmedFolder });
        if (!check.exists || !check.isDirectory || !check.writable) throw new Error(check.warnings[0] ?? 'Tally Data folder must exist, be a directory, and be writable.');
        setNote(check.looksLikeDataDir ? '' : check.warnings[0] ?? 'No numeric company folders found — saved anyway.');
      }
      const trimmedHost = host.trim();
      const connectionChanged = trimmedHost !== settings.tallyHost || port !== settings.tallyPort;
      if (connectionChanged && !forced && syncRunning()) {
        setAskStop(true);
        return;
      }
      await patch({ tallyHost: trimmedHost, tallyPort: port, tallyDataFolder: trimmedFolder });
      setHost(trimmedHost);
      setFolder(trimmedFolder);
      if (connectionChanged) {
        const checked = await checkTallyStatus().then(
          (status) => (status.running ? null : offlineText(trimmedHost, port)),
          (failure: unknown) => `Saved, but the check of Tally failed: ${errorText(failure)}`,
        );
        if (checked !== null) keepConnectionNote(checked);
        reload();
      }
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setSaving(false);
    }
  };

  return (
    <Card title="Tally connection" description="Where this app finds Tally on this computer.">
      <form
        className="flex flex-col gap-3"
        onSubmit={(event: FormEvent) => {
          event.preventDefault();
          void save(false);
        }}
      >
        <div className="grid grid-cols-[minmax(0,1fr)_minmax(0,7rem)] gap-2">
          <label className="flex min-w-0 flex-col gap-1 text-sm">
            <span className="font-medium">Host</span>
            <input name="host" className="w-full min-w-0 rounded-md border border-slate-300 px-2 py-1.5" value={host} onChange={(event) => setHost(event.target.value)} />
          </label>
          <label className="flex min-w-0 flex-col gap-1 text-sm">
            <span className="font-medium">Port</span>
            <input
              name="port"
              type="number"
              min={1}
              max={65535}
              className="w-full min-w-0 rounded-md border border-slate-300 px-2 py-1.5"
              value={portText}
              onChange={(event) => setPortText(event.target.value)}
              onBlur={() => setPortText(String(portFromField(portText)))}
            />
          </label>
        </div>
        <label className="flex flex-col gap-1 text-sm">
          <span className="font-medium">Data folder</span>
          <input
            name="dataFolder"
            placeholder="/path/to/TallyPrime/Data"
            className="w-full min-w-0 rounded-md border border-slate-300 px-2 py-1.5"
            value={folder}
            onChange={(event) => {
              setFolder(event.target.value);
              setNote(null);
            }}
          />
        </label>
        <div className="flex gap-2">
          <button type="button" className="rounded-md px-3 py-1.5 text-sm ring-1 ring-slate-300" onClick={() => void browse()}>
            Browse
          </button>
          <button type="button" className="rounded-md px-3 py-1.5 text-sm ring-1 ring-slate-300 disabled:opacity-60" disabled={detecting} onClick={() => void detect()}>
            {detecting ? 'Detecting…' : 'Detect'}
          </button>
        </div>
        <p className="text-xs break-words text-slate-500" data-testid="folder-note">{note === null || note === '' ? defaultNote : note}</p>
        {error !== null && (
          <p className="text-sm break-words text-red-700" role="alert" data-testid="connection-error">
            {error}
          </p>
        )}
        <div>
          <button type="submit" disabled={unchanged || saving || port < 1 || port > 65535} className="rounded-lg bg-emerald-800 px-4 py-2 text-sm font-medium text-white disabled:opacity-50">
            {saving ? 'Saving…' : unchanged ? 'Saved' : 'Save connection'}
          </button>
        </div>
      </form>
      {askStop && (
        <div className="fixed inset-0 z-50 flex items-center justify-center bg-slate-900/40 p-4">
          <div role="dialog" aria-modal="true" aria-labelledby="stop-sync-title" className="w-full max-w-md rounded-xl bg-white p-6 shadow-xl">
            <h2 id="stop-sync-title" className="font-semibold">
              Stop the running sync?
            </h2>
            <p className="mt-2 text-sm text-slate-600">
              A sync is running. Saving the new connection reloads the app, which stops it partway. Months that already finished stay saved; run the sync again afterwards to finish the rest.
            </p>
            <div className="mt-4 flex justify-end gap-2">
              <button type="button" className="rounded-md px-3 py-1.5 text-sm ring-1 ring-slate-300" onClick={() => setAskStop(false)}>
                Cancel
              </button>
              <button type="button" className="rounded-md bg-red-700 px-3 py-1.5 text-sm text-white" onClick={() => void save(true)}>
                Stop sync and save
              </button>
            </div>
          </div>
        </div>
      )}
    </Card>
  );
}

function AppearanceSection({ settings, patch }: { settings: AppSettings; patch: Patch }) {
  const [size, setSize] = useState(settings.fontScale);
  const pending = useRef<{ timer: ReturnType<typeof setTimeout>; value: number } | null>(null);
  const flush = useCallback(() => {
    const waiting = pending.current;
    if (!waiting) return;
    clearTimeout(waiting.timer);
    pending.current = null;
    patch({ fontScale: waiting.value }).catch((failure: unknown) => console.error('[settings] text size', failure));
  }, [patch]);
  // A size the user saw is never lost: leaving the page saves one still waiting.
  useEffect(() => flush, [flush]);
  const move = (value: number) => {
    const scale = normalizeFontScale(value);
    setSize(scale);
    applyFontScale(scale);
    if (pending.current) clearTimeout(pending.current.timer);
    pending.current = { value: scale, timer: setTimeout(flush, 400) };
  };
  return (
    <Card title="Appearance">
      <label className="flex items-center justify-between text-sm">
        <span className="font-medium">Theme</span>
        <select
          className="rounded-md border border-slate-300 px-2 py-1"
          value="light"
          onChange={() => {
            applyLightAppearance();
            patch({ theme: 'light' }).catch((failure: unknown) => console.error('[settings] theme', failure));
          }}
        >
          <option value="light">Light</option>
        </select>
      </label>
      <label className="mt-4 flex flex-col gap-2 text-sm">
        <span className="flex justify-between font-medium">
          Text size <span data-testid="text-size">{size}%</span>
        </span>
        <input type="range" name="fontScale" min={90} max={150} step={5} value={size} onChange={(event) => move(Number(event.target.value))} />
      </label>
    </Card>
  );
}

function AboutSection() {
  const [failure, setFailure] = useState<string | null>(null);
  const open = () => {
    setFailure(null);
    openLogFolder().catch((reason: unknown) => {
      console.warn('[logs] could not open', reason);
      setFailure(errorText(reason));
    });
  };
  return (
    <Card title="About">
      <AboutVersionLines />
      <p className="text-sm text-slate-600">Logs of Tally requests, syncs and errors, and Tally replies that could not be read.</p>
      <button type="button" className="mt-3 rounded-md px-3 py-1.5 text-sm ring-1 ring-slate-300" onClick={open}>
        Open log folder
      </button>
      {failure !== null && (
        <p className="mt-2 text-sm break-words text-red-700" role="alert" data-testid="log-folder-error">
          {failure}
        </p>
      )}
    </Card>
  );
}

function AccountSection() {
  const { session, logout } = useAuth();
  const [error, setError] = useState<string | null>(null);
  return (
    <Card title="Account">
      <div className="flex items-center justify-between">
        <p className="text-sm">Signed in as {session?.email}</p>
        <button type="button" className="rounded-md px-3 py-1.5 text-sm ring-1 ring-slate-300" onClick={() => logout().catch((failure: unknown) => setError(errorText(failure)))}>
          Sign out
        </button>
      </div>
      {error !== null && (
        <p className="mt-2 text-sm text-red-700" role="alert">
          {error}
        </p>
      )}
    </Card>
  );
}

export default function SettingsPage() {
  const [settings, setSettings] = useState<AppSettings | null>(null);
  useEffect(() => {
    let current = true;
    updateSettings(() => null).then((loaded) => current && setSettings(loaded), (failure: unknown) => console.error('[settings] could not read', failure));
    return () => {
      current = false;
    };
  }, []);
  const patch = useCallback<Patch>(async (changes) => {
    const saved = await updateSettings((loaded) => ({ ...loaded, ...changes }));
    setSettings(saved);
    return saved;
  }, []);
  return (
    <>
      <PageHeader title="Settings" />
      {settings && (
        <div className="@container flex flex-col gap-6 p-6">
          <div className="grid grid-cols-1 gap-6 @3xl:grid-cols-2">
            <div className="flex min-w-0 flex-col gap-4">
              <h2 className="text-sm font-semibold text-slate-500">Zorvane</h2>
              <CompanySection />
            </div>
            <div className="flex min-w-0 flex-col gap-4">
              <h2 className="text-sm font-semibold text-slate-500">This computer</h2>
              <TallyConnectionSection settings={settings} patch={patch} />
              <ActiveSyncsSection />
              <AppearanceSection settings={settings} patch={patch} />
              <AboutSection />
            </div>
          </div>
          <AccountSection />
        </div>
      )}
    </>
  );
}
