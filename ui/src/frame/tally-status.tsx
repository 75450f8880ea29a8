// One view of TallyPrime for every page: whether it answers, which companies are open in
// it and which company the user works on. Nothing checks TallyPrime on a timer: the status
// changes only when a check is asked for, and the companies are read only while TallyPrime
// is known to run. The selected company lives in the settings and is pushed to the back
// end, whose commands act on it when given no company of their own.
import { useCallback, useEffect, useState, useSyncExternalStore } from 'react';
import { RefreshCw } from 'lucide-react';
import { invokeCommand, listenEvent } from './bridge';
import { linkCompanyInBackground } from './organizations';
import { type AppSettings, loadSettings, readStoredSettings, setSelectedCompany, storedSettingsNow } from './settings';
import { errorText } from './text';

export interface TallyStatus {
  running: boolean;
  company: string | null;
  checked: boolean;
}

export const tallyStatusChangedEvent = 'tally-status-changed';

// A small store that React views read with useSyncExternalStore: the state is replaced,
// never changed in place, and every replacement tells the listeners.
class Observable<T> {
  private readonly listeners = new Set<() => void>();
  constructor(protected state: T) {}
  readonly subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };
  readonly snapshot = () => this.state;
  protected update(change: Partial<T>): void {
    this.state = { ...this.state, ...change };
    for (const listener of Array.from(this.listeners)) listener();
  }
}

// Desktop notifications (e-mail intake shows its notices this way): asked for unless the
// page already records them as granted, or, while its record is undecided, the plug-in
// says so. A refusal is asked again. Errors are ignored.
async function askForNotifications(): Promise<void> {
  try {
    const recorded = typeof Notification === 'undefined' ? 'default' : Notification.permission;
    if (recorded === 'granted') return;
    if (recorded === 'default' && (await invokeCommand<boolean>('plugin:notification|is_permission_granted')) === true) return;
    await invokeCommand('plugin:notification|request_permission');
  } catch {
    // A notification is never worth an error.
  }
}

export class TallyStatusStore extends Observable<{ status: TallyStatus; ready: boolean }> {
  private started = false;
  private eventArrived = false;

  constructor() {
    super({ status: { running: false, company: null, checked: false }, ready: false });
  }

  start(): void {
    if (this.started) return;
    this.started = true;
    void askForNotifications();
    void (async () => {
      try {
        await listenEvent<TallyStatus>(tallyStatusChangedEvent, (event) => {
          this.eventArrived = true;
          this.update({ status: event.payload, ready: true });
        });
      } catch (failure) {
        console.error('[tally-status] listen failed', failure);
      }
      try {
        const status = await invokeCommand<TallyStatus>('tally_status');
        this.update(this.eventArrived ? { ready: true } : { status, ready: true });
      } catch (failure) {
        console.error('[tally-status] initial status failed', failure);
        this.update({ ready: true });
      }
    })();
  }
}

export interface CompanyState {
  companies: string[];
  company: string;
  loading: boolean;
  error: string | null;
}

export class CompanyStore extends Observable<CompanyState> {
  // Raised by every selection: a refresh under way never overwrites a newer choice.
  private generation = 0;
  private latestKey: boolean | null = null;
  private pendingKey: boolean | null = null;
  private refreshing: Promise<void> | null = null;
  private started = false;

  constructor() {
    super({ companies: [], company: '', loading: false, error: null });
  }

  start(): void {
    if (this.started) return;
    this.started = true;
    // The company picked last time, as stored: it need not wait for the Data folder's search,
    // and once the start has read the record it is there for the page's first render.
    const pick = (settings: AppSettings) => {
      if (this.state.company === '' && settings.tallyCompany.trim() !== '') this.update({ company: settings.tallyCompany.trim() });
    };
    const known = storedSettingsNow();
    if (known) pick(known);
    else readStoredSettings().then(pick, (failure: unknown) => console.error('[companies] could not read the settings', failure));
  }

  // Reads the companies for `running` (TallyPrime known to run). A request for the key
  // already asked for joins the refresh under way unless forced; requests made while a
  // refresh runs collapse into one pending key.
  request(running: boolean, forced = false): Promise<void> {
    if (!forced && this.latestKey === running) return this.refreshing ?? Promise.resolve();
    this.latestKey = running;
    this.pendingKey = running;
    return this.ensureLoop();
  }

  async select(name: string): Promise<void> {
    this.generation += 1;
    await setSelectedCompany(name);
    this.update({ company: name });
  }

  private ensureLoop(): Promise<void> {
    if (!this.refreshing) {
      this.refreshing = this.loop().finally(() => {
        this.refreshing = null;
        if (this.pendingKey !== null) void this.ensureLoop();
      });
    }
    return this.refreshing;
  }

  private async loop(): Promise<void> {
    while (this.pendingKey !== null) {
      const key = this.pendingKey;
      this.pendingKey = null;
      if (!key) {
        this.update({ companies: [], loading: false, error: null });
        continue;
      }
      const generation = this.generation;
      const overtaken = () => this.generation !== generation;
      this.update({ loading: true, error: null });
      try {
        const names = await invokeCommand<string[]>('tally_list_companies');
        // A pick made meanwhile keeps its selection; the list read is still the list.
        if (overtaken()) {
          this.update({ companies: names, loading: false });
          continue;
        }
        const settings = await loadSettings();
        if (overtaken()) {
          this.update({ companies: names, loading: false });
          continue;
        }
        let chosen = settings.tallyCompany.trim();
        if (!names.includes(chosen)) chosen = '';
        if (chosen === '' && names.length > 0) chosen = names[0]!;
        if (chosen !== settings.tallyCompany) await setSelectedCompany(chosen);
        else if (chosen !== '') await invokeCommand('tally_set_company', { company: chosen });
        if (overtaken()) {
          this.update({ companies: names, loading: false });
          continue;
        }
        this.update({ companies: names, company: chosen, loading: false, error: null });
      } catch (failure) {
        // The same key may be asked for again.
        this.latestKey = null;
        if (overtaken()) this.update({ loading: false });
        else this.update({ companies: [], loading: false, error: errorText(failure) });
      }
    }
  }
}

// The process-wide stores.
export let tallyStatusStore = new TallyStatusStore();
export let companyStore = new CompanyStore();

// For test suites: the stores of a fresh page.
export function resetTallyStores(): void {
  tallyStatusStore = new TallyStatusStore();
  companyStore = new CompanyStore();
}

export function useTallyStatus(): { status: TallyStatus; ready: boolean } {
  const store = tallyStatusStore;
  useEffect(() => store.start(), [store]);
  return useSyncExternalStore(store.subscribe, store.snapshot);
}

// Checks TallyPrime; the back end emits "tally-status-changed" and answers the status.
export function checkTallyStatus(): Promise<TallyStatus> {
  return invokeCommand<TallyStatus>('tally_check_status');
}

export interface Companies extends CompanyState {
  selectCompany(name: string): Promise<void>;
  refreshCompanies(): Promise<void>;
}

export function useCompanies(running: boolean): Companies {
  const store = companyStore;
  useEffect(() => store.start(), [store]);
  useEffect(() => {
    void store.request(running);
  }, [store, running]);
  const state = useSyncExternalStore(store.subscribe, store.snapshot);
  useEffect(() => linkCompanyInBackground(state.company), [state.company]);
  const selectCompany = useCallback((name: string) => store.select(name), [store]);
  const refreshCompanies = useCallback(() => store.request(running, true), [store, running]);
  return { ...state, selectCompany, refreshCompanies };
}

export type StatusWord = 'Online' | 'Offline' | 'Not checked';

export function statusWord(status: TallyStatus): StatusWord {
  if (!status.checked) return 'Not checked';
  return status.running ? 'Online' : 'Offline';
}

const dotColour: Record<StatusWord, string> = {
  Online: 'bg-emerald-500',
  Offline: 'bg-red-500',
  'Not checked': 'bg-slate-400',
};

export function TallyStatusButton() {
  const { status } = useTallyStatus();
  const [checking, setChecking] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const word = statusWord(status);
  const check = async () => {
    setChecking(true);
    setFailure(null);
    try {
      await checkTallyStatus();
    } catch (reason) {
      console.error('[tally-status] check failed', reason);
      setFailure(`Check failed: ${errorText(reason)}`);
    } finally {
      setChecking(false);
    }
  };
  return (
    <>
      {failure !== null && (
        <span className="max-w-64 truncate text-xs text-red-700" role="alert" title={failure} data-testid="check-error">
          {failure}
        </span>
      )}
      <button
        type="button"
        className="inline-flex shrink-0 items-center gap-2 rounded-lg bg-white px-3 py-1.5 text-sm font-medium text-slate-800 shadow-sm ring-1 ring-slate-200 hover:bg-slate-50 disabled:opacity-70"
        title={`Tally: ${word}. The app checks only when you click.`}
        data-status={word}
        disabled={checking}
        onClick={() => void check()}
      >
        <span className={`size-2 rounded-full ${dotColour[word]}`} aria-hidden="true" />
        <RefreshCw className={`size-3.5 ${checking ? 'animate-spin' : ''}`} aria-hidden="true" />
        <span className="whitespace-nowrap">{checking ? 'Checking…' : 'Check Tally status'}</span>
      </button>
    </>
  );
}
