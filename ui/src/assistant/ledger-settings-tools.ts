// The chat's ledger settings, GST details, ledger save and journal tools: the rule agent's
// definitions on the chat's selected company. The two writing tools change TallyPrime, so the
// chat's approval card always asks first; each runs TallyPrime's own check before it writes
// and answers the problems instead of writing.
import { z } from 'zod';
import {
  gstDefaultsDescription,
  ledgerSettingsDescription,
  readGstDefaults,
  readLedgerSettings,
} from '../rules/agent-read-tools';
import {
  checkJournal,
  checkLedgerSave,
  type JournalInput,
  journalSchema,
  type LedgerRecord,
  ledgerRecordSchema,
  recordJournalDescription,
  recordJournalInTally,
  saveLedgerDescription,
  saveLedgerInTally,
} from '../rules/agent-write-tools';
import type { ChatToolDefinition, ChatToolRun } from './chat-tools';

export const selectCompanyText = 'Select a Tally company first.';

function chatCompany(run: Pick<ChatToolRun, 'company'>): string {
  const company = (run.company ?? '').trim();
  if (company === '') throw new Error(selectCompanyText);
  return company;
}

const getLedgerSettingsTool: ChatToolDefinition<{ name: string }> = {
  name: 'get_ledger_settings',
  description: ledgerSettingsDescription,
  inputSchema: z.object({ name: z.string().describe('Exact ledger name from list_ledgers') }),
  changes: false,
  check: (_input, run) => void chatCompany(run),
  execute: (input, run) => readLedgerSettings(chatCompany(run), input.name),
};

const getGstDefaultsTool: ChatToolDefinition<{ group?: string | null }> = {
  name: 'get_gst_defaults',
  description: gstDefaultsDescription,
  inputSchema: z.object({ group: z.string().nullish().describe('Exact group name, e.g. the group for a new ledger') }),
  changes: false,
  check: (_input, run) => void chatCompany(run),
  execute: (input, run) => readGstDefaults(chatCompany(run), input.group),
};

const saveLedgerTool: ChatToolDefinition<LedgerRecord> = {
  name: 'save_ledger',
  description: saveLedgerDescription,
  inputSchema: ledgerRecordSchema,
  changes: true,
  check: (_input, run) => void chatCompany(run),
  async execute(input, run) {
    const company = chatCompany(run);
    const problems = await checkLedgerSave(company, input);
    if (problems.length > 0) return { saved: false, problems };
    const saved = await saveLedgerInTally(company, input);
    return { saved: true, action: saved.action, ledger: saved.ledger };
  },
};

const recordJournalTool: ChatToolDefinition<JournalInput> = {
  name: 'record_journal',
  description: recordJournalDescription,
  inputSchema: journalSchema,
  changes: true,
  check: (_input, run) => void chatCompany(run),
  async execute(input, run) {
    const company = chatCompany(run);
    const problems = await checkJournal(company, input);
    if (problems.length > 0) return { recorded: false, problems };
    return recordJournalInTally(company, input);
  },
};

export const ledgerSettingsTools: ChatToolDefinition[] = [getLedgerSettingsTool, getGstDefaultsTool, saveLedgerTool, recordJournalTool];
