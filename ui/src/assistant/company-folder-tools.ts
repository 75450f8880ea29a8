// The assistant's two company-folder tools: inspect_tally_folder reports whether a folder
// holds a TallyPrime company's data, and create_company_from_folder copies such a folder
// into the TallyPrime Data folder under a new company number once the user confirms on its
// card. The back end inspects, checks the Data folder and copies; the tools order the steps
// and decide what the card and the model see.
import { z } from 'zod';
import { invokeCommand } from '../frame/bridge';
import { loadSettings } from '../frame/settings';
import { byteSizeText, errorText } from '../frame/text';
import { confirmReviewCard, type ReviewDecision } from './approval';
import type { ChatToolDefinition, ChatToolRun } from './chat-tools';
import { isPathNotChosen, openDialog, withChosenPath } from './chosen-path';

export interface TallyFolderInspection {
  isTallyFolder: boolean;
  version: string | null;
  sourceCompanyNumber: string | null;
  fileCount: number;
  byteSize: number;
  warnings: string[];
}

export interface CompanyInstallResult {
  newNumber: string;
  targetPath: string;
  version: string | null;
  sourceCompanyNumber: string | null;
  warnings: string[];
}

// What the pending card shows; the card answers through `resolve`.
export interface CompanyCreationRequest {
  sourcePath: string;
  dataDir: string;
  info: TallyFolderInspection;
  resolve(decision: ReviewDecision): void;
}

export type CompanyInstalled = CompanyInstallResult & { installed: true; companiesBefore: string[] };
export type CompanyRefused = { installed: false; reason: string; info: TallyFolderInspection };
export type Cancelled = { cancelled: true; message: string };
export type CompanyCreationOutcome = CompanyInstalled | CompanyRefused | Cancelled;

export const notCompanyFolderText = 'Not a Tally company data folder.';
export const creationCancelledText = 'User cancelled company creation.';
export const folderDialogCancelledText = 'User cancelled the folder dialog.';
export const folderChooserTitle = 'Choose the Tally company folder';
export const installFailedText = 'Could not install the company: ';
export const noDataFolderText = 'Tally Data folder is not configured. Ask the user to set it in Settings (Tally Data folder), then retry.';

const folderDialogCancelled: Cancelled = { cancelled: true, message: folderDialogCancelledText };

function chooseFolder(defaultPath: string): Promise<string | null> {
  return openDialog({ directory: true, defaultPath, title: folderChooserTitle });
}

// The inspection of the folder the model named, or of the user's pick when the back end
// refuses the model's path as never chosen; null when the user closed the chooser.
function inspectFolder(sourcePath: string) {
  return withChosenPath(sourcePath, (path) => invokeCommand<TallyFolderInspection>('inspect_tally_folder', { sourcePath: path }), chooseFolder);
}

// A data version as a number; absent, empty or not a number counts as 0.
function versionNumber(value: string | null | undefined): number {
  const number = Number((value ?? '').trim());
  return (value ?? '').trim() !== '' && Number.isFinite(number) ? number : 0;
}

export function versionWarning(folderVersion: string | null | undefined, maxDataVersion: string | null | undefined): string | null {
  const folder = versionNumber(folderVersion);
  const highest = versionNumber(maxDataVersion);
  if (folder <= 0 || highest <= 0 || folder <= highest) return null;
  return `Folder is .${folderVersion} while existing companies are up to .${maxDataVersion}. OK if TallyPrime is 3.0+; upgrade first if you are still on 2.x.`;
}

// The Data folder's check: a warning when the folder is newer than the companies there, or
// when the check failed. A Data folder the user never chose, saved or had detected fails
// the tool instead: nothing may be written there.
async function dataFolderWarnings(dataDir: string, folderVersion: string | null): Promise<string[]> {
  try {
    const validation = await invokeCommand<{ maxDataVersion?: string | null }>('validate_tally_data_dir', { dataDir });
    const warning = versionWarning(folderVersion, validation?.maxDataVersion);
    return warning === null ? [] : [warning];
  } catch (failure) {
    if (isPathNotChosen(failure)) throw new Error(errorText(failure));
    return [`Could not validate data dir version before install: ${errorText(failure)}`];
  }
}

async function companiesSnapshot(): Promise<{ names: string[]; warnings: string[] }> {
  try {
    return { names: await invokeCommand<string[]>('tally_list_companies'), warnings: [] };
  } catch (failure) {
    return { names: [], warnings: [`Could not snapshot open companies before install: ${errorText(failure)}. New-company detection may be unreliable until Tally is reachable.`] };
  }
}

const inspectInput = z.object({
  path: z.string().describe('Absolute path to a folder, e.g. /Users/me/Downloads/010000'),
});

export const inspectTallyFolderTool: ChatToolDefinition<z.infer<typeof inspectInput>> = {
  name: 'inspect_tally_folder',
  description:
    'Inspect a local filesystem path and report whether it is a Tally company data folder (Company/Manager/TranMgr + .TSF). Read-only. Returns version, source company number, fileCount, byteSize, warnings — never file contents.',
  inputSchema: inspectInput,
  changes: false,
  async execute({ path }) {
    const trimmed = path.trim();
    if (trimmed === '') throw new Error('path is required');
    const inspected = await inspectFolder(trimmed);
    if (inspected === null) return folderDialogCancelled;
    return { ...inspected.value, path: inspected.path, byteSizeLabel: byteSizeText(inspected.value.byteSize) };
  },
};

const createInput = z.object({
  sourcePath: z.string().describe('Absolute path to the Tally company data folder'),
  dataDir: z.string().optional().describe('Optional override for Tally Data directory; defaults to Settings'),
});

async function createCompany(input: z.infer<typeof createInput>, run: ChatToolRun): Promise<CompanyCreationOutcome> {
  const report = (outcome: CompanyCreationOutcome) => {
    run.onCompanyImportResult?.(outcome);
    return outcome;
  };
  const requested = input.sourcePath.trim();
  if (requested === '') throw new Error('sourcePath is required');
  const inspected = await inspectFolder(requested);
  if (inspected === null) return folderDialogCancelled;
  const { path: sourcePath, value: inspection } = inspected;
  if (!inspection.isTallyFolder) return report({ installed: false, reason: notCompanyFolderText, info: inspection });

  const settings = await loadSettings();
  const dataDir = (input.dataDir ?? '').trim() || settings.tallyDataFolder.trim();
  if (dataDir === '') throw new Error(noDataFolderText);
  const versionWarnings = await dataFolderWarnings(dataDir, inspection.version);
  const snapshot = await companiesSnapshot();
  const info: TallyFolderInspection = { ...inspection, warnings: [...inspection.warnings, ...versionWarnings, ...snapshot.warnings] };

  const pending = run.onCompanyImportPending;
  const decision = await confirmReviewCard({
    abortSignal: run.abortSignal,
    present: pending && ((resolve) => pending({ sourcePath, dataDir, info, resolve } satisfies CompanyCreationRequest)),
  });
  if (decision !== 'confirm') return report({ cancelled: true, message: creationCancelledText });

  // A failed copy ends the card at once with its reason; the model reads the failure.
  let installed: CompanyInstallResult;
  try {
    installed = await invokeCommand<CompanyInstallResult>('install_company_folder', { sourcePath, dataDir });
  } catch (failure) {
    report({ installed: false, reason: `${installFailedText}${errorText(failure)}`, info });
    throw failure;
  }
  return report({ ...installed, installed: true, companiesBefore: snapshot.names, warnings: [...info.warnings, ...installed.warnings] });
}

export const createCompanyFromFolderTool: ChatToolDefinition<z.infer<typeof createInput>> = {
  name: 'create_company_from_folder',
  description:
    'Install a Tally company data folder into the configured Tally Data directory as a new numbered company. Always call inspect_tally_folder first. The copy runs only after the user confirms in the UI. Requires Tally Data folder in Settings.',
  inputSchema: createInput,
  changes: true,
  execute: createCompany,
};

export const companyFolderTools: ChatToolDefinition[] = [inspectTallyFolderTool, createCompanyFromFolderTool];
