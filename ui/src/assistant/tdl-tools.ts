// The assistant's own road to TallyPrime when no purpose-built tool fits: the reference
// documents that teach the XML gateway and inline TDL, a raw envelope sent as the model
// wrote it, and the deletion of one voucher by its date, type and number. Both tools that
// send something change TallyPrime (an Export's inline TDL can call functions that create or
// alter objects), so neither is ever read-only: each call waits for the user's approval.
import { z } from 'zod';
import { invokeCommand } from '../frame/bridge';
import { cutText } from '../frame/text';
import type { ChatToolDefinition } from './chat-tools';

export const tdlReferenceKeys = ['skill', 'collections-cookbook', 'xml-protocol', 'tdl-language', 'functions', 'objects-and-methods'] as const;
export type TdlReferenceKey = (typeof tdlReferenceKeys)[number];

export async function readTdlReference(doc: TdlReferenceKey): Promise<string> {
  const { tdlReferenceDocuments } = await import('./tdl-reference');
  return tdlReferenceDocuments[doc];
}

export const readTdlReferenceTool: ChatToolDefinition<{ doc: TdlReferenceKey }> = {
  name: 'read_tdl_reference',
  description:
    "Load a TDL (Tally Definition Language) + XML-gateway reference doc on demand. Read the relevant doc BEFORE hand-writing a raw envelope for tally_xml. Docs: 'skill' (overview + golden rules, start here), 'collections-cookbook' (copy-paste, gateway-validated inline-TDL collection recipes), 'xml-protocol' (every request/response verb + status/error handling, including Import/Delete), 'tdl-language' (full language reference), 'functions' ($$ function catalogue), 'objects-and-methods' (Ledger/Group/Voucher field names you can fetch).",
  inputSchema: z.object({ doc: z.enum(tdlReferenceKeys).describe('Which reference document to load') }),
  changes: false,
  async execute({ doc }) {
    return { doc, content: await readTdlReference(doc) };
  },
};

// An envelope is sent only up to this size; a larger one is refused before the card shows.
export const envelopeByteLimit = 256 * 1024;
// The most of an answer the model reads; the rest would overflow its next request and the
// stored chat.
export const responseCharacterLimit = 100_000;

export interface TallyXmlResult {
  response: string;
  truncated?: true;
  totalChars?: number;
  note?: string;
}

const utf8 = new TextEncoder();

export function checkEnvelope(envelope: unknown): string {
  const trimmed = typeof envelope === 'string' ? envelope.trim() : '';
  if (trimmed === '') throw new Error('envelope is required');
  // A UTF-8 character takes at most three bytes per UTF-16 unit, so only a long text is measured.
  if (trimmed.length * 3 > envelopeByteLimit && utf8.encode(trimmed).length > envelopeByteLimit) throw new Error('envelope is larger than 256 KiB');
  return trimmed;
}

// TallyPrime's answer as the model reads it: whole, or its head with a note saying how to ask
// for less.
export function tallyXmlResult(response: string): TallyXmlResult {
  if (response.length <= responseCharacterLimit) return { response };
  const totalChars = response.length;
  return {
    response: cutText(response, responseCharacterLimit),
    truncated: true,
    totalChars,
    note: `The answer was cut at 100,000 of ${totalChars} characters. Narrow the request (a date range, a FILTER, fewer FETCH fields) and run it again.`,
  };
}

export const tallyXmlTool: ChatToolDefinition<{ envelope: string }> = {
  name: 'tally_xml',
  description:
    'Run a raw inline-TDL / XML envelope against the live TallyPrime gateway and return the raw XML response. Accepts Export, Import, and Execute. Every call is gated by user approval in the UI — briefly describe the mutation before calling. Prefer purpose-built tools (list_ledgers, get_ledger_transactions, query_vouchers, export_tally_data, post_bank_vouchers, delete_voucher) when they fit. Use this for bespoke queries or Imports those tools do not cover. Read read_tdl_reference(\'collections-cookbook\') / \'xml-protocol\' first. Always read <STATUS> and <LINEERROR> (Export) or <CREATED>/<ALTERED>/<DELETED>/<ERRORS>/<LINEERROR> (Import) — STATUS=1 is success for Export; Import success is counters with ERRORS=0. Dates are YYYYMMDD via SVFROMDATE/SVTODATE; default to the full history unless the user gives a window.',
  inputSchema: z.object({ envelope: z.string().describe('A complete <ENVELOPE>...</ENVELOPE> request (Export, Import, or Execute).') }),
  changes: true,
  check({ envelope }) {
    checkEnvelope(envelope);
  },
  async execute({ envelope }, run) {
    const response = await invokeCommand<string>('tally_send_xml', { envelope: checkEnvelope(envelope), purpose: 'tdl_tool', company: run.company });
    return tallyXmlResult(response);
  },
};

export interface DeleteVoucherInput {
  date: string;
  voucherType: string;
  voucherNumber: string;
}

// The three values trimmed, checked in this order: date, voucher type, voucher number.
export function checkDeletion(input: Partial<Record<keyof DeleteVoucherInput, unknown>>): DeleteVoucherInput {
  const text = (value: unknown) => (typeof value === 'string' ? value.trim() : '');
  const date = text(input.date);
  const voucherType = text(input.voucherType);
  const voucherNumber = text(input.voucherNumber);
  if (!/^\d{8}$/.test(date)) throw new Error(`date must be YYYYMMDD, got: ${date}`);
  if (voucherType === '') throw new Error('voucherType is required');
  if (voucherNumber === '') throw new Error('voucherNumber is required');
  return { date, voucherType, voucherNumber };
}

export const deleteVoucherTool: ChatToolDefinition<DeleteVoucherInput> = {
  name: 'delete_voucher',
  description:
    'Hard-delete a voucher from Tally via Import ACTION=Delete (frees the voucher number; recorded in Tally\'s Edit Log). Locate it first with get_ledger_transactions, then pass date + voucherType + voucherNumber only — that triad is the identity Tally accepts. Do not rely on remoteId/vchKey/masterId for delete. Prefer Cancel/reversal when books are already reported. Every call is user-approved in the UI.',
  inputSchema: z.object({
    date: z.string().describe('Voucher date as YYYYMMDD'),
    voucherType: z.string().describe('Exact voucher type name, e.g. Payment, Receipt'),
    voucherNumber: z.string().describe('Exact voucher number from get_ledger_transactions'),
  }),
  changes: true,
  check(input) {
    checkDeletion(input);
  },
  // The chat's company goes with the call, so a company switched in the sidebar while the
  // card waits does not move the deletion into another company.
  execute(input, run) {
    return invokeCommand('tally_delete_voucher', { params: checkDeletion(input), company: run.company });
  },
};

export const tdlTools: ChatToolDefinition[] = [readTdlReferenceTool, tallyXmlTool, deleteVoucherTool];
