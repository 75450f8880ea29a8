// The settings of this computer: one record, `AppSettings`, under the key "settings" of the
// store file "settings.json". The interface is the only writer; the back end reads the
// TallyPrime connection from the same file when it starts, and every save pushes the
// connection and the selected company to it, so it never works from an older copy.
//
// Every read and every read-modify-write runs through one queue: two changes started
// together (a company pick, a sync mapping, a sync cursor) run one after the other, each
// on the record the previous one saved, so neither loses the other's field.
import { invokeCommand } from './bridge';

export interface SyncMapping {
  tallyCompany: string;
  tallyCompanyGuid: string;
  tallyBooksFrom: string;
  organizationId: string;
  organizationName?: string;
  enabled: boolean;
  intervalMinutes: number;
}

export interface SweepCursor {
  masterAlterId: number;
  voucherAlterId: number;
}

export interface AppSettings {
  tallyHost: string;
  tallyPort: number;
  tallyCompany: string;
  tallyDataFolder: string;
  theme: 'light';
  fontScale: number;
  intakeOrgId: string | null;
  intakeCursor: string | null;
  // The intake cursor of each organization polled (organization id → `nextSince`).
  intakeCursors: Record<string, string>;
  ledgerReadWindow: number;
  autoSyncEnabled: boolean;
  autoSyncIntervalMinutes: number;
  booksSweepCursors: Record<string, SweepCursor>;
  booksOpenMonths: Record<string, string[]>;
  booksTickCursors: Record<string, number>;
  syncMappings: SyncMapping[];
}

export interface TallyDataFolderDetection {
  path: string | null;
  source: string | null;
  warnings: string[];
}

export const settingsFileName = 'settings.json';
export const settingsKey = 'settings';
export const booksSyncSettingsEvent = 'books-sync-settings';
export const defaultTallyPort = 9000;

// ---- Normalisation -------------------------------------------------------------------

type Loose = Record<string, unknown>;

function isRecord(value: unknown): value is Loose {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function isBlank(value: string): boolean {
  return value.trim() === '';
}

// A finite number, or a text that reads as one.
function readNumber(value: unknown): number | null {
  if (typeof value === 'number') return Number.isFinite(value) ? value : null;
  if (typeof value === 'string' && !isBlank(value)) {
    const number = Number(value.trim());
    return Number.isFinite(number) ? number : null;
  }
  return null;
}

function roundedWithin(value: unknown, low: number, high: number, fallback: number): number {
  const number = readNumber(value);
  if (number === null) return fallback;
  return Math.min(high, Math.max(low, Math.round(number)));
}

function nonBlankTextOrNull(value: unknown): string | null {
  return typeof value === 'string' && !isBlank(value) ? value : null;
}

// The port the back end accepts: a whole number from 1 to 65535; anything else is 9000.
function readPort(value: unknown): number {
  return typeof value === 'number' && Number.isInteger(value) && value >= 1 && value <= 65535 ? value : defaultTallyPort;
}

export function normalizeFontScale(value: unknown): number {
  if (typeof value !== 'number' || !Number.isFinite(value)) return 100;
  return Math.min(150, Math.max(90, Math.round(value / 5) * 5));
}

export function applyFontScale(value: unknown): void {
  document.documentElement.style.fontSize = `${normalizeFontScale(value)}%`;
}

const intervalOf = (value: unknown) => roundedWithin(value, 1, 120, 10);

export function syncMappingKey(mapping: { tallyCompanyGuid: string; tallyBooksFrom: string }): string {
  return `${mapping.tallyCompanyGuid}:${mapping.tallyBooksFrom}`;
}

function readSyncMappings(value: unknown): SyncMapping[] {
  if (!Array.isArray(value)) return [];
  const seen = new Set<string>();
  const mappings: SyncMapping[] = [];
  for (const item of value) {
    if (!isRecord(item)) continue;
    const company = typeof item.tallyCompany === 'string' ? item.tallyCompany : '';
    const guid = typeof item.tallyCompanyGuid === 'string' ? item.tallyCompanyGuid.trim() : '';
    const organizationId = typeof item.organizationId === 'string' ? item.organizationId.trim() : '';
    if (isBlank(company) || guid === '' || organizationId === '') continue;
    const mapping: SyncMapping = {
      tallyCompany: company,
      tallyCompanyGuid: guid,
      tallyBooksFrom: typeof item.tallyBooksFrom === 'string' ? item.tallyBooksFrom.trim() : '',
      organizationId,
      enabled: item.enabled === true,
      intervalMinutes: intervalOf(item.intervalMinutes),
    };
    if (typeof item.organizationName === 'string') mapping.organizationName = item.organizationName;
    const key = syncMappingKey(mapping);
    if (seen.has(key)) continue;
    seen.add(key);
    mappings.push(mapping);
  }
  return mappings;
}

function readSweepCursors(value: unknown): Record<string, SweepCursor> {
  const cursors: Record<string, SweepCursor> = {};
  if (!isRecord(value)) return cursors;
  for (const [key, entry] of Object.entries(value)) {
    if (!isRecord(entry)) continue;
    const masterAlterId = readNumber(entry.masterAlterId);
    const voucherAlterId = readNumber(entry.voucherAlterId);
    if (masterAlterId !== null && voucherAlterId !== null) cursors[key] = { masterAlterId, voucherAlterId };
  }
  return cursors;
}

const monthPattern = /^\d{4}-\d{2}$/;

function readOpenMonths(value: unknown): Record<string, string[]> {
  const months: Record<string, string[]> = {};
  if (!isRecord(value)) return months;
  for (const [key, entry] of Object.entries(value)) {
    if (!Array.isArray(entry)) continue;
    const kept = entry.filter((month): month is string => typeof month === 'string' && monthPattern.test(month));
    if (kept.length > 0) months[key] = kept;
  }
  return months;
}

function readTickCursors(value: unknown): Record<string, number> {
  const cursors: Record<string, number> = {};
  if (!isRecord(value)) return cursors;
  for (const [key, entry] of Object.entries(value)) {
    const number = readNumber(entry);
    if (number !== null) cursors[key] = number;
  }
  return cursors;
}

// Each organization's intake cursor; a single cursor of an older file becomes the cursor of
// the organization it was last used for.
function readIntakeCursors(raw: Loose): Record<string, string> {
  const cursors: Record<string, string> = {};
  if (isRecord(raw.intakeCursors)) {
    for (const [key, entry] of Object.entries(raw.intakeCursors)) {
      const cursor = nonBlankTextOrNull(entry);
      if (!isBlank(key) && cursor !== null) cursors[key] = cursor;
    }
  }
  const orgId = nonBlankTextOrNull(raw.intakeOrgId);
  const cursor = nonBlankTextOrNull(raw.intakeCursor);
  if (orgId !== null && cursor !== null && !(orgId in cursors)) cursors[orgId] = cursor;
  return cursors;
}

// The record as the table of defaults reads it; unusable values take their defaults and
// never fail.
export function normalizeSettings(stored: unknown): AppSettings {
  const raw: Loose = isRecord(stored) ? stored : {};
  return {
    tallyHost: typeof raw.tallyHost === 'string' && !isBlank(raw.tallyHost) ? raw.tallyHost : 'localhost',
    tallyPort: readPort(raw.tallyPort),
    tallyCompany: typeof raw.tallyCompany === 'string' ? raw.tallyCompany : '',
    tallyDataFolder: typeof raw.tallyDataFolder === 'string' ? raw.tallyDataFolder : '',
    theme: 'light',
    fontScale: normalizeFontScale(raw.fontScale),
    intakeOrgId: nonBlankTextOrNull(raw.intakeOrgId),
    intakeCursor: nonBlankTextOrNull(raw.intakeCursor),
    intakeCursors: readIntakeCursors(raw),
    ledgerReadWindow: roundedWithin(raw.ledgerReadWindow, 100, 10_000_000, 50_000),
    autoSyncEnabled: raw.autoSyncEnabled === true,
    autoSyncIntervalMinutes: intervalOf(raw.autoSyncIntervalMinutes),
    booksSweepCursors: readSweepCursors(raw.booksSweepCursors),
    booksOpenMonths: readOpenMonths(raw.booksOpenMonths),
    booksTickCursors: readTickCursors(raw.booksTickCursors),
    syncMappings: readSyncMappings(raw.syncMappings),
  };
}

// ---- The store file ------------------------------------------------------------------

let storeHandle: Promise<number> | null = null;

// The store is opened once per run; a failed open is tried again by the next caller.
function openStore(): Promise<number> {
  storeHandle ??= invokeCommand<number>('plugin:store|load', {
    path: settingsFileName,
    options: { autoSave: true },
  }).catch((failure: unknown) => {
    storeHandle = null;
    throw failure;
  });
  return storeHandle;
}

// The record as last read or written in this run: every write goes through this module's
// queue, so the file holds nothing newer and is read once.
let storedCopy: { value: unknown } | null = null;

async function readStored(): Promise<unknown> {
  if (storedCopy) return storedCopy.value;
  const rid = await openStore();
  const [value, exists] = await invokeCommand<[unknown, boolean]>('plugin:store|get', { rid, key: settingsKey });
  storedCopy = { value: exists ? value : {} };
  return storedCopy.value;
}

// ---- The queue -----------------------------------------------------------------------

let queueTail: Promise<unknown> = Promise.resolve();

// Runs `task` after every task queued before it has ended (whether it failed or not).
function queued<T>(task: () => Promise<T>): Promise<T> {
  const run = queueTail.then(task, task);
  queueTail = run.catch(() => {});
  return run;
}

// The record last pushed to the back end in this run (its JSON), so the frame's start does
// not push again what a save just pushed.
let lastPushed: string | null = null;

async function saveNow(settings: AppSettings): Promise<void> {
  lastPushed = null;
  const rid = await openStore();
  storedCopy = null;
  await invokeCommand('plugin:store|set', { rid, key: settingsKey, value: settings });
  storedCopy = { value: settings };
  await invokeCommand('plugin:store|save', { rid });
  // The file keeps what was saved; the back end is never given a blank host.
  const host = isBlank(settings.tallyHost) ? 'localhost' : settings.tallyHost;
  await invokeCommand('tally_set_config', { host, port: settings.tallyPort });
  const company = settings.tallyCompany.trim();
  await invokeCommand('tally_set_company', { company: company === '' ? null : company });
  await invokeCommand('documents_set_llm_config');
  lastPushed = JSON.stringify(settings);
}

// The Data folder is looked for once per run: a search that found nothing (or failed) is
// not repeated by every later load.
let detection: Promise<TallyDataFolderDetection | null> | null = null;

function detectOnce(): Promise<TallyDataFolderDetection | null> {
  detection ??= detectTallyDataFolder().catch((failure: unknown) => {
    console.warn('[settings] auto-detect Tally Data folder failed', failure);
    return null;
  });
  return detection;
}

async function loadNow(): Promise<AppSettings> {
  const settings = normalizeSettings(await readStored());
  if (!isBlank(settings.tallyDataFolder)) return settings;
  const detected = await detectOnce();
  if (typeof detected?.path !== 'string' || isBlank(detected.path)) return settings;
  const withFolder = { ...settings, tallyDataFolder: detected.path };
  await saveNow(withFolder);
  return withFolder;
}

// ---- The operations ------------------------------------------------------------------

export function loadSettings(): Promise<AppSettings> {
  return queued(loadNow);
}

// Stores the record, then pushes the connection, the company and the model settings to the
// back end, in that order; the first failure stops it and reaches the caller (the file is
// written by then).
export function saveSettings(settings: AppSettings): Promise<void> {
  return queued(() => saveNow(settings));
}

// Loads, changes and saves the record as one step of the queue; answers the saved record.
// `change` answers the new record, or null to leave the file as it is.
export function updateSettings(change: (settings: AppSettings) => AppSettings | null | Promise<AppSettings | null>): Promise<AppSettings> {
  return queued(async () => {
    const settings = await loadNow();
    const changed = await change(settings);
    if (changed === null) return settings;
    await saveNow(changed);
    return changed;
  });
}

// The stored record pushed to the back end (connection, company, model settings), unless
// this run already pushed the very same record; answers the record.
export function pushSettings(): Promise<AppSettings> {
  return queued(async () => {
    const settings = await loadNow();
    if (JSON.stringify(settings) !== lastPushed) await saveNow(settings);
    return settings;
  });
}

// The stored record as it is, without looking for a Data folder: what the start needs
// before the first paint (the text size) and the company picked last time. Once read, the
// record as last read or written answers at once, without waiting for the queue's steps.
export function readStoredSettings(): Promise<AppSettings> {
  const known = storedSettingsNow();
  if (known) return Promise.resolve(known);
  return queued(async () => normalizeSettings(await readStored()));
}

// The record as last read or written in this run, if it has been read; null before.
export function storedSettingsNow(): AppSettings | null {
  return storedCopy ? normalizeSettings(storedCopy.value) : null;
}

export function setSelectedCompany(name: string): Promise<AppSettings> {
  return updateSettings((settings) => ({ ...settings, tallyCompany: name }));
}

export function detectTallyDataFolder(): Promise<TallyDataFolderDetection> {
  return invokeCommand<TallyDataFolderDetection>('detect_tally_data_dir');
}

export interface SyncMappingLink {
  tallyCompany: string;
  tallyCompanyGuid: string;
  tallyBooksFrom: string;
  organizationId: string;
  organizationName?: string;
}

// Records which organization belongs to a company; true when the settings changed (then
// the books sync hears of it through the window event "books-sync-settings").
export async function upsertSyncMapping(link: SyncMappingLink): Promise<boolean> {
  let changed = false;
  await updateSettings((settings) => {
    const key = syncMappingKey(link);
    const index = settings.syncMappings.findIndex((mapping) => syncMappingKey(mapping) === key);
    const found = index >= 0 ? settings.syncMappings[index]! : null;
    if (
      found &&
      found.tallyCompany === link.tallyCompany &&
      found.organizationId === link.organizationId &&
      found.organizationName === link.organizationName
    ) {
      return null;
    }
    const mappings = [...settings.syncMappings];
    let autoSyncEnabled = settings.autoSyncEnabled;
    if (found) {
      const replaced: SyncMapping = { ...found, tallyCompany: link.tallyCompany, organizationId: link.organizationId };
      if (link.organizationName === undefined) delete replaced.organizationName;
      else replaced.organizationName = link.organizationName;
      mappings[index] = replaced;
    } else {
      const enabled = settings.autoSyncEnabled && settings.tallyCompany.trim() === link.tallyCompany.trim();
      const mapping: SyncMapping = {
        tallyCompany: link.tallyCompany,
        tallyCompanyGuid: link.tallyCompanyGuid,
        tallyBooksFrom: link.tallyBooksFrom,
        organizationId: link.organizationId,
        enabled,
        intervalMinutes: enabled ? settings.autoSyncIntervalMinutes : 10,
      };
      if (link.organizationName !== undefined) mapping.organizationName = link.organizationName;
      mappings.push(mapping);
      // The older switch moves into the mapping.
      if (enabled) autoSyncEnabled = false;
    }
    changed = true;
    return { ...settings, syncMappings: mappings, autoSyncEnabled };
  });
  if (changed) window.dispatchEvent(new Event(booksSyncSettingsEvent));
  return changed;
}

// For test suites: forget the store handle and the queue, as a fresh page would.
export function forgetSettingsStore(): void {
  storeHandle = null;
  queueTail = Promise.resolve();
  detection = null;
  lastPushed = null;
  storedCopy = null;
}
