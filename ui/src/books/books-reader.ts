// Reads a company's books from TallyPrime for the copy kept on the platform: the change
// counters and loaded period, the groups, the ledgers with their opening bills and party
// details, the voucher types, and the vouchers of a date range. One collection export per
// read, sent through `tally_send_xml` ("books_sync"); the reply is cleaned and read here and
// every request and reply goes to the books-sync log.
import { saveUnreadableReply } from '../frame/app-log';
import { invokeCommand } from '../frame/bridge';
import { errorText } from '../frame/text';
import { cleanTallyReply, emitCleanedText, firstElementNameEnd, prefixDeclarations } from './reply-cleaning';
import { childNode, childNodes, childText, type CollectionRows, readCollectionRows, XmlReadError, type XmlNode } from './xml-rows';

// ---- Records ---------------------------------------------------------------------------

export interface CompanyCounters {
  masterAlterId: number;
  voucherAlterId: number;
  booksFrom: string;
  lastEntry: string | null;
  loadedFrom: string | null;
  loadedTo: string | null;
}

export type GroupNature = 'asset' | 'liability' | 'income' | 'expense';

export interface BooksGroup {
  name: string;
  parent: string | null;
  isPrimary: boolean;
  nature: GroupNature | null;
  ledgerCount: number;
}

export interface CustomField {
  index: number;
  name: string | null;
  values: string[];
  rows: CustomField[][];
}

export interface OpeningBill {
  name: string;
  billDate: string | null;
  dueDate: string | null;
  amount: number;
  customFields: CustomField[];
}

export interface Party {
  state: string | null;
  country: string | null;
  pinCode: string | null;
  address: string[];
  incomeTaxNumber: string | null;
  gstRegistrationType: string | null;
}

export interface BooksLedger {
  guid: string;
  name: string;
  reservedGroup: string;
  ungrouped: boolean;
  isRevenue: boolean;
  isDeemedPositive: boolean;
  openingBalance: number;
  parent: string | null;
  gstin: string | null;
  billWise: boolean;
  taxType: string | null;
  gstDutyHead: string | null;
  openingBills: OpeningBill[];
  party: Party;
  customFields: CustomField[];
}

export interface VoucherIdentity {
  guid: string;
  alterId: number;
  date: string;
}

export interface ChangedVoucher extends VoucherIdentity {
  isDeleted: boolean;
}

export interface BillAllocation {
  name: string;
  type: string;
  amount: number;
  dueDate: string | null;
  customFields: CustomField[];
}

export interface VoucherLine {
  ledgerName: string;
  amount: number;
  bills: BillAllocation[];
  customFields: CustomField[];
}

export interface BooksVoucher {
  guid: string;
  alterId: number;
  date: string;
  voucherType: string;
  voucherNumber: string;
  narration: string | null;
  cancelled: boolean;
  optional: boolean;
  reference: string | null;
  referenceDate: string | null;
  lines: VoucherLine[];
  customFields: CustomField[];
}

export interface BooksVoucherType {
  name: string;
  parent: string | null;
  baseType: string | null;
}

export interface SingleLedger {
  guid: string;
  name: string;
  parent: string | null;
  gstin: string | null;
  billWise: boolean;
  taxType: string | null;
  gstDutyHead: string | null;
}

// A date is a local calendar date: "YYYY-MM-DD" or a Date read in local time.
export type CalendarDate = string | Date;

export interface DateRange {
  from: CalendarDate;
  to: CalendarDate;
}

export interface BooksRequest {
  collectionType: string;
  fetch: string;
  compute?: string[];
  // Summaries: "name : $Method" groups and "name : Sum : $Method" totals.
  by?: string[];
  aggregate?: string[];
  includeDeleted?: boolean;
  filter?: string;
  dates?: DateRange;
}

// ---- The envelope ----------------------------------------------------------------------

const monthNames = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

export function escapeXml(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

// Year, month (1 to 12) and day of a local calendar date.
function calendarParts(date: CalendarDate): [number, number, number] {
  if (typeof date === 'string') {
    const match = /^(\d{4})-(\d{2})-(\d{2})/.exec(date);
    if (!match) throw new Error(`Not a date: "${date}".`);
    return [Number(match[1]), Number(match[2]), Number(match[3])];
  }
  return [date.getFullYear(), date.getMonth() + 1, date.getDate()];
}

// "1-Apr-2024".
export function envelopeDate(date: CalendarDate): string {
  const [year, month, day] = calendarParts(date);
  return `${day}-${monthNames[month - 1]}-${year}`;
}

export function buildEnvelope(company: string, request: BooksRequest): string {
  let xml =
    '<ENVELOPE><HEADER><VERSION>1</VERSION><TALLYREQUEST>Export</TALLYREQUEST><TYPE>Collection</TYPE><ID>BooksSync</ID></HEADER>' +
    '<BODY><DESC><STATICVARIABLES><SVEXPORTFORMAT>$$SysName:XML</SVEXPORTFORMAT><SVCURRENTCOMPANY>' +
    escapeXml(company) +
    '</SVCURRENTCOMPANY>';
  if (request.dates) {
    xml += `<SVFROMDATE TYPE="Date">${envelopeDate(request.dates.from)}</SVFROMDATE><SVTODATE TYPE="Date">${envelopeDate(request.dates.to)}</SVTODATE>`;
  }
  xml += `</STATICVARIABLES><TDL><TDLMESSAGE><COLLECTION NAME="BooksSync" ISMODIFY="No"><TYPE>${request.collectionType}</TYPE><FETCH>${request.fetch}</FETCH>`;
  for (const line of request.compute ?? []) xml += `<COMPUTE>${escapeXml(line)}</COMPUTE>`;
  for (const line of request.by ?? []) xml += `<BY>${escapeXml(line)}</BY>`;
  for (const line of request.aggregate ?? []) xml += `<AGGRCOMPUTE>${escapeXml(line)}</AGGRCOMPUTE>`;
  if (request.includeDeleted) xml += '<INCLUDEDELETED>Yes</INCLUDEDELETED>';
  xml += request.filter
    ? `<FILTER>BooksSyncFilter</FILTER></COLLECTION><SYSTEM TYPE="Formulae" NAME="BooksSyncFilter">${escapeXml(request.filter)}</SYSTEM>`
    : '</COLLECTION>';
  return xml + '</TDLMESSAGE></TDL></DESC></BODY></ENVELOPE>';
}

// ---- Sending, reading and logging ------------------------------------------------------

// One line of the books-sync log (books-sync.log); never fails its caller.
export function syncLog(level: 'info' | 'warn' | 'error', source: string, message: string, data: unknown): void {
  try {
    invokeCommand('sync_log', { level, source, message, data }).catch(() => {});
  } catch {
    // The books-sync log never fails its caller.
  }
}

const previewLimit = 600;

// The reply with every run of white space made one blank, trimmed and cut to 600
// characters, worked out from the reply's head only: the count after the cut is of the
// reply's characters not looked at.
export function replyPreview(reply: string): string {
  let preview = '';
  let at = 0;
  const step = 4096;
  while (at < reply.length && preview.length <= previewLimit) {
    preview += reply.slice(at, at + step).replace(/\s+/g, ' ');
    at += step;
    preview = preview.replace(/ {2,}/g, ' ').trimStart();
  }
  if (at >= reply.length) preview = preview.trimEnd();
  if (preview.length <= previewLimit && at >= reply.length) return preview;
  const rest = Math.max(0, reply.length - at) + (preview.length - previewLimit);
  const head = preview.slice(0, previewLimit);
  return `${head}… (+${rest} more chars)`;
}

const excerptSide = 120;

// Line `line` of `text`, from 120 characters before column `column` to 120 after, found
// without splitting the whole text into lines.
export function lineExcerpt(text: string, line: number, column: number): string {
  let start = 0;
  for (let current = 1; current < line; current += 1) {
    const next = text.indexOf('\n', start);
    if (next < 0) return '';
    start = next + 1;
  }
  let end = text.indexOf('\n', start);
  if (end < 0) end = text.length;
  const at = start + Math.max(0, column - 1);
  let from = Math.max(start, at - excerptSide);
  let to = Math.min(end, at + excerptSide);
  if (from > start && isLowSurrogate(text.charCodeAt(from))) from += 1;
  if (to < end && isLowSurrogate(text.charCodeAt(to))) to -= 1;
  return text.slice(from, to).replace(/\r$/, '');
}

function isLowSurrogate(code: number): boolean {
  return code >= 0xdc00 && code <= 0xdfff;
}

const lineAndColumn = /line\D*?(\d+)\D*?at column\D*?(\d+)/i;

// The cleaned reply as the reader takes it, piece by piece, never joined into one copy:
// the undeclared prefixes go on the first element as they are met.
function cleanedPieces(reply: string): (feed: (piece: string) => void) => void {
  return (feed) => {
    const declarations = prefixDeclarations(reply);
    if (declarations === '') {
      emitCleanedText(reply, feed);
      return;
    }
    let head = '';
    let declared = false;
    emitCleanedText(reply, (piece) => {
      if (declared) return feed(piece);
      head += piece;
      const at = firstElementNameEnd(head);
      // The first element's name may end in a later piece; a head with no element yet waits.
      if (at < 0 || at === head.length) return;
      feed(head.slice(0, at) + declarations + head.slice(at));
      declared = true;
      head = '';
    });
    if (!declared && head !== '') feed(head);
  };
}

// The rows of a reply as received: cleaned and read in one stream.
export function readTallyRows<T>(reply: string, rowTag: string, readRow: (row: XmlNode) => T) {
  return readCollectionRows(cleanedPieces(reply), rowTag, readRow);
}

// Reads the rows of a reply, or raises the unreadable-reply message after saving the reply.
async function readReply<T>(label: string, reply: string, rowTag: string, readRow: (row: XmlNode) => T) {
  let read;
  try {
    read = readTallyRows(reply, rowTag, readRow);
  } catch (failure) {
    if (!(failure instanceof XmlReadError)) throw failure;
    const reason = failure.message.replace(/\s+/g, ' ').trim();
    const place = lineAndColumn.exec(reason);
    const around = place ? lineExcerpt(cleanTallyReply(reply), Number(place[1]), Number(place[2])) : '';
    await saveUnreadableReply(label, reply, { reason, around, characters: reply.length });
    const near = around !== '' ? ` Near: …${around}…` : '';
    throw new Error(
      `Tally sent a reply that could not be read (${label}). ${reason.slice(0, 300)}${near} The reply is saved in the log folder (Settings → Open log folder).`,
    );
  }
  const refusal = refusalOf(read);
  if (refusal !== null) throw new Error(refusal);
  return read;
}

// What TallyPrime writes when it cannot set the company a request names: the company is not
// open in it.
const companyNotSet = /^Could not set 'SVCurrentCompany' to '(.*)'$/s;

// The company named in double quotes, said not to be open in TallyPrime.
export function notOpenText(company: string): string {
  return `"${company}" is not open in Tally.`;
}

// TallyPrime's own words for a line error, with its refusal to set the company said plainly.
function lineErrorText(text: string): string {
  const company = companyNotSet.exec(text);
  return company ? notOpenText(company[1]) : `Tally: ${text}`;
}

// Why an answer is not the collection export asked for, or null when it is. A LINEERROR, a
// STATUS of 0 or below, and a bare RESPONSE (TallyPrime's "Unknown Request, cannot be
// processed") are refusals whatever else the answer holds; an answer with no COLLECTION at
// all is none. An empty COLLECTION is an empty answer, not a refusal.
export function refusalOf(read: Pick<CollectionRows<unknown>, 'status' | 'lineError' | 'collection' | 'response'>): string | null {
  const lineError = read.lineError?.trim() ?? '';
  if (lineError !== '') return lineErrorText(lineError);
  if (read.response !== null) return read.response !== '' ? `Tally: ${read.response}` : refusedText;
  if (read.status !== null && /^[-+]?\d+$/.test(read.status) && Number(read.status) <= 0) return `${refusedText.slice(0, -1)} (status ${read.status}).`;
  if (!read.collection) return noCollectionText;
  return null;
}

export const refusedText = 'Tally refused the request.';
export const noCollectionText = 'Tally answered without the collection it was asked for.';

// Sends one collection export and answers the first COLLECTION's direct children tagged
// `rowTag`, each turned into a record by `readRow` as it is read.
export async function booksRequest<T = XmlNode>(
  company: string,
  request: BooksRequest,
  rowTag: string,
  readRow: (row: XmlNode) => T = (row) => row as T,
): Promise<T[]> {
  const label = request.filter ? `${request.collectionType} ${request.filter}` : request.collectionType;
  const envelope = buildEnvelope(company, request);
  syncLog('info', 'tally-request', label, {
    company,
    collectionType: request.collectionType,
    filter: request.filter ?? null,
    includeDeleted: request.includeDeleted ?? false,
    dates: request.dates ? { from: envelopeDate(request.dates.from), to: envelopeDate(request.dates.to) } : null,
    fetch: request.fetch,
    requestBytes: envelope.length,
    requestXml: envelope,
  });
  const started = performance.now();
  let reply: string;
  try {
    reply = await invokeCommand<string>('tally_send_xml', { envelope, purpose: 'books_sync' });
  } catch (failure) {
    syncLog('error', 'tally-request', `${label}: send failed`, { ms: Math.round(performance.now() - started), error: errorText(failure) });
    throw failure instanceof Error ? failure : new Error(errorText(failure));
  }
  const ms = Math.round(performance.now() - started);
  try {
    const read = await readReply(label, reply, rowTag, readRow);
    syncLog('info', 'tally-response', label, {
      ms,
      replyBytes: reply.length,
      status: read.status,
      rows: read.rows.length,
      preview: replyPreview(reply),
    });
    return read.rows;
  } catch (failure) {
    syncLog('error', 'tally-response', `${label}: could not read reply`, { ms, replyBytes: reply.length, error: errorText(failure) });
    throw failure;
  }
}

// ---- Field readers ---------------------------------------------------------------------

const controlCharacters = /[\u0000-\u001F\u007F]/g;

export function yesNo(node: XmlNode, name: string): boolean {
  return childText(node, name).toLowerCase() === 'yes';
}

function compactToIso(text: string): string {
  return `${text.slice(0, 4)}-${text.slice(4, 6)}-${text.slice(6, 8)}`;
}

// An eight-digit date as "YYYY-MM-DD"; anything else is refused.
export function readDate(text: string): string {
  if (!/^\d{8}$/.test(text)) throw new Error(`Tally sent an unreadable date: "${text}".`);
  return compactToIso(text);
}

export function optionalDate(text: string): string | null {
  return /^\d{8}$/.test(text) ? compactToIso(text) : null;
}

// The number after the last "=" ("-$ 100.00 @ ₹ 82.50/$ = -₹ 8250.00" is -8250); 0 when
// it holds no digits.
export function readAmount(text: string): number {
  const part = text.slice(text.lastIndexOf('=') + 1);
  const kept = part.replace(/[^\d.]/g, '');
  if (!/\d/.test(kept)) return 0;
  const value = Number(kept);
  if (!Number.isFinite(value)) return 0;
  return part.includes('-') ? -value : value;
}

const dayMs = 86_400_000;
const dayZeroMs = Date.UTC(1899, 11, 31);

// The first BILLCREDITPERIOD child's JD: a day counted from 31 December 1899.
export function readDueDate(node: XmlNode): string | null {
  const period = childNode(node, 'BILLCREDITPERIOD');
  const jd = period?.attributes.JD?.trim() ?? '';
  if (!/^\d+$/.test(jd) || Number(jd) <= 0) return null;
  return new Date(dayZeroMs + Number(jd) * dayMs).toISOString().slice(0, 10);
}

function cleanText(text: string): string | null {
  const cleaned = text.replace(controlCharacters, '').trim();
  return cleaned === '' ? null : cleaned;
}

function nullWhenEmpty(text: string): string | null {
  return text === '' ? null : text;
}

function isCustomFieldList(node: XmlNode): boolean {
  return node.name.startsWith('UDF:') && node.name.endsWith('.LIST') && /^-?\d+$/.test((node.attributes.INDEX ?? '').trim());
}

// The user-defined fields among a node's direct children; entries of one index are merged.
export function readCustomFields(node: XmlNode): CustomField[] {
  const byIndex = new Map<number, CustomField>();
  for (const list of node.children) {
    if (!isCustomFieldList(list)) continue;
    const index = Number(list.attributes.INDEX.trim());
    const tagName = list.name.slice('UDF:'.length, -'.LIST'.length);
    const described = (list.attributes.DESC ?? '').replace(/`/g, '').trim();
    let field = byIndex.get(index);
    if (!field) {
      field = { index, name: described !== '' ? described : tagName.startsWith('_UDF_') ? null : tagName, values: [], rows: [] };
      byIndex.set(index, field);
    }
    if (list.children.some(isCustomFieldList)) {
      field.rows.push(readCustomFields(list));
    } else {
      const valueTag = list.name.slice(0, -'.LIST'.length);
      for (const child of list.children) {
        if (child.name !== valueTag) continue;
        const value = cleanText(child.text);
        if (value !== null) field.values.push(value);
      }
    }
  }
  return [...byIndex.values()].filter((field) => field.values.length > 0 || field.rows.length > 0);
}

// ---- The reads -------------------------------------------------------------------------

export async function readCompanyCounters(company: string): Promise<CompanyCounters> {
  const rows = await booksRequest(company, {
    collectionType: 'Company',
    fetch: 'Name, BooksFrom, EndingAt, AltMstId, AltVchId',
    compute: ['LoadedFrom : $$SystemPeriodFrom', 'LoadedTo : $$SystemPeriodTo'],
  }, 'COMPANY');
  const wanted = company.trim().toLowerCase();
  const row = rows.find((candidate) => (candidate.attributes.NAME ?? '').trim().toLowerCase() === wanted);
  if (!row) throw new Error(notOpenText(company));
  const masterText = childText(row, 'ALTMSTID');
  const voucherText = childText(row, 'ALTVCHID');
  if (!/^-?\d+$/.test(masterText) || !/^-?\d+$/.test(voucherText)) throw new Error('Tally did not report its change counters.');
  return {
    masterAlterId: Number(masterText),
    voucherAlterId: Number(voucherText),
    booksFrom: readDate(childText(row, 'BOOKSFROM')),
    lastEntry: optionalDate(childText(row, 'ENDINGAT')),
    loadedFrom: optionalDate(childText(row, 'LOADEDFROM')),
    loadedTo: optionalDate(childText(row, 'LOADEDTO')),
  };
}

// The ledger windows for the master counter `total` and the window `size`.
export function windowFormulas(total: number, size: number): string[] {
  const formulas: string[] = [];
  for (let from = 0; ; from += size) {
    if (from + size >= total) {
      formulas.push(`$AlterID > ${from}`);
      return formulas;
    }
    formulas.push(`$AlterID > ${from} AND $AlterID <= ${from + size}`);
  }
}

interface GroupEntry {
  name: string;
  parentName: string | null;
  parentKey: string;
  reservedName: string;
  isRevenue: boolean;
  isDeemedPositive: boolean;
}

// The natures of TallyPrime's reserved primary groups, as its own flags place them (Branch /
// Divisions on the liabilities side, beside Capital Account). A Map: group names come from
// the books and are never object keys.
const natureOfPrimary = new Map<string, GroupNature>([
  ['capital account', 'liability'],
  ['loans (liability)', 'liability'],
  ['current liabilities', 'liability'],
  ['suspense a/c', 'liability'],
  ['branch / divisions', 'liability'],
  ['fixed assets', 'asset'],
  ['investments', 'asset'],
  ['current assets', 'asset'],
  ['misc. expenses (asset)', 'asset'],
  ['sales accounts', 'income'],
  ['direct incomes', 'income'],
  ['indirect incomes', 'income'],
  ['purchase accounts', 'expense'],
  ['direct expenses', 'expense'],
  ['indirect expenses', 'expense'],
]);

function readGroupEntry(row: XmlNode): GroupEntry {
  const parent = childText(row, 'PARENT');
  const reservedAttribute = (row.attributes.RESERVEDNAME ?? '').trim();
  return {
    name: row.attributes.NAME ?? '',
    parentName: parent === '' || parent.toLowerCase() === 'primary' ? null : parent,
    parentKey: parent.toLowerCase(),
    reservedName: reservedAttribute !== '' ? reservedAttribute : childText(row, 'RESERVEDNAME'),
    isRevenue: yesNo(row, 'ISREVENUE'),
    isDeemedPositive: yesNo(row, 'ISDEEMEDPOSITIVE'),
  };
}

function groupNature(group: GroupEntry, groups: Map<string, GroupEntry>): GroupNature {
  let top = group;
  for (let step = 0; step < 50 && top.parentName !== null; step += 1) {
    const parent = groups.get(top.parentName.toLowerCase());
    if (!parent) break;
    top = parent;
  }
  const known = natureOfPrimary.get(top.name.toLowerCase());
  if (known) return known;
  if (group.isRevenue) return group.isDeemedPositive ? 'expense' : 'income';
  return group.isDeemedPositive ? 'asset' : 'liability';
}

function reservedGroupOf(parentKey: string, groups: Map<string, GroupEntry>): string {
  let key = parentKey;
  for (let step = 0; step < 50; step += 1) {
    const group = groups.get(key);
    if (!group) return '';
    if (group.reservedName !== '') return group.reservedName;
    key = group.parentKey;
  }
  return '';
}

const ledgerFetch =
  'Name, Parent, GUID, OpeningBalance, PartyGSTIN, IsBillWiseOn, TaxType, GSTDutyHead, LedgerStateName, CountryName, PinCode, IncomeTaxNumber, GSTRegistrationType, Address, BillAllocations.Name, BillAllocations.BillDate, BillAllocations.OpeningBalance, BillAllocations.BillCreditPeriod';

function readParty(row: XmlNode): Party {
  const address: string[] = [];
  for (const list of childNodes(row, 'ADDRESS.LIST')) {
    for (const line of childNodes(list, 'ADDRESS')) {
      const text = cleanText(line.text);
      if (text !== null) address.push(text);
    }
  }
  const registration = cleanText(childText(row, 'GSTREGISTRATIONTYPE'));
  return {
    state: cleanText(childText(row, 'LEDGERSTATENAME')),
    country: cleanText(childText(row, 'COUNTRYNAME')),
    pinCode: cleanText(childText(row, 'PINCODE')),
    address,
    incomeTaxNumber: cleanText(childText(row, 'INCOMETAXNUMBER')),
    gstRegistrationType: registration === null || registration.toLowerCase() === 'unknown' ? null : registration,
  };
}

function readOpeningBills(row: XmlNode): OpeningBill[] {
  return childNodes(row, 'BILLALLOCATIONS.LIST')
    .filter((bill) => childText(bill, 'NAME') !== '')
    .map((bill) => ({
      name: childText(bill, 'NAME'),
      billDate: optionalDate(childText(bill, 'BILLDATE')),
      dueDate: readDueDate(bill),
      amount: readAmount(childText(bill, 'OPENINGBALANCE')),
      customFields: readCustomFields(bill),
    }));
}

// A ledger as read, before its group is known.
export type LedgerRow = Omit<BooksLedger, 'reservedGroup' | 'ungrouped' | 'isRevenue' | 'isDeemedPositive'> & { parentKey: string };

export function readLedgerRow(row: XmlNode): LedgerRow {
  const name = row.attributes.NAME ?? '';
  const guid = childText(row, 'GUID');
  if (name === '' || guid === '') throw new Error('Tally sent a ledger with no name or GUID.');
  const parent = childText(row, 'PARENT');
  return {
    guid,
    name,
    parentKey: parent.toLowerCase(),
    openingBalance: readAmount(childText(row, 'OPENINGBALANCE')),
    parent: parent === '' || parent.toLowerCase() === 'primary' ? null : parent,
    gstin: nullWhenEmpty(childText(row, 'PARTYGSTIN')),
    billWise: yesNo(row, 'ISBILLWISEON'),
    taxType: nullWhenEmpty(childText(row, 'TAXTYPE')),
    gstDutyHead: nullWhenEmpty(childText(row, 'GSTDUTYHEAD')),
    openingBills: readOpeningBills(row),
    party: readParty(row),
    customFields: readCustomFields(row),
  };
}

export async function readLedgersAndGroups(
  company: string,
  masterAlterId: number,
  windowSize: number,
): Promise<{ ledgers: BooksLedger[]; groups: BooksGroup[] }> {
  const groupRows = await booksRequest(company, { collectionType: 'Group', fetch: 'Name, Parent, ReservedName, IsRevenue, IsDeemedPositive' }, 'GROUP', readGroupEntry);
  const groups = new Map<string, GroupEntry>();
  for (const group of groupRows) groups.set(group.name.toLowerCase(), group);

  const rows: LedgerRow[] = [];
  for (const filter of windowFormulas(masterAlterId, windowSize)) {
    rows.push(...(await booksRequest(company, { collectionType: 'Ledger', fetch: ledgerFetch, filter }, 'LEDGER', readLedgerRow)));
  }
  if (rows.length === 0) throw new Error('Tally sent no ledgers. The sync stopped.');

  const ledgerCounts = new Map<string, number>();
  const ledgers = rows.map(({ parentKey, ...ledger }) => {
    ledgerCounts.set(parentKey, (ledgerCounts.get(parentKey) ?? 0) + 1);
    const group = groups.get(parentKey);
    return {
      ...ledger,
      reservedGroup: reservedGroupOf(parentKey, groups),
      ungrouped: !group,
      isRevenue: group?.isRevenue ?? false,
      isDeemedPositive: group?.isDeemedPositive ?? false,
    };
  });
  const seen = new Set<string>();
  const groupRecords: BooksGroup[] = [];
  for (const entry of groupRows) {
    const key = entry.name.toLowerCase();
    if (entry.name === '' || seen.has(key)) continue;
    seen.add(key);
    const group = groups.get(key) as GroupEntry;
    groupRecords.push({
      name: group.name,
      parent: group.parentName,
      isPrimary: group.parentName === null,
      nature: groupNature(group, groups),
      ledgerCount: ledgerCounts.get(key) ?? 0,
    });
  }
  return { ledgers, groups: groupRecords };
}

function readIdentity(row: XmlNode): VoucherIdentity | null {
  const guid = childText(row, 'GUID');
  const date = childText(row, 'DATE');
  if (guid === '' || !/^\d{8}$/.test(date)) return null;
  return { guid, alterId: Number(childText(row, 'ALTERID')) || 0, date: compactToIso(date) };
}

export async function readVoucherIdentities(company: string, range: DateRange): Promise<VoucherIdentity[]> {
  const rows = await booksRequest(company, { collectionType: 'Voucher', fetch: 'GUID, AlterID, Date', dates: range }, 'VOUCHER', readIdentity);
  return rows.filter((row): row is VoucherIdentity => row !== null);
}

export async function readChangedVouchers(company: string, range: DateRange, afterAlterId: number): Promise<ChangedVoucher[]> {
  const rows = await booksRequest(
    company,
    { collectionType: 'Voucher', fetch: 'GUID, AlterID, Date, IsDeleted', dates: range, includeDeleted: true, filter: `$AlterID > ${afterAlterId}` },
    'VOUCHER',
    (row) => {
      const identity = readIdentity(row);
      return identity ? { ...identity, isDeleted: yesNo(row, 'ISDELETED') } : null;
    },
  );
  return rows.filter((row): row is ChangedVoucher => row !== null);
}

// The sum of the AlterIDs of the range's vouchers up to `upToAlterId`, and how many they are
// (deleted ones are not in the collection): TallyPrime adds them up per voucher type (the count
// as a 1 summed for each voucher), this side adds the types. A month whose held copy is
// complete and current has the same sum and count, so the sync reads only the vouchers above
// the copy's highest AlterID instead of every voucher's identity. The count tells apart what
// the sum alone cannot: vouchers the copy lacks whose AlterIDs add up to those of vouchers
// TallyPrime no longer has.
export async function readVoucherSummary(company: string, range: DateRange, upToAlterId: number): Promise<{ alterIdSum: number; vouchers: number }> {
  const totals = await booksRequest(
    company,
    {
      collectionType: 'Voucher',
      fetch: 'VoucherTypeName',
      by: ['VchType : $VoucherTypeName'],
      aggregate: ['AlterIds : Sum : $AlterID', 'Vouchers : Sum : 1'],
      dates: range,
      filter: `$AlterID <= ${upToAlterId}`,
    },
    'VOUCHER',
    (row) => ({ alterIdSum: readAmount(childText(row, 'ALTERIDS')), vouchers: readAmount(childText(row, 'VOUCHERS')) }),
  );
  return {
    alterIdSum: Math.round(totals.reduce((sum, total) => sum + total.alterIdSum, 0)),
    vouchers: Math.round(totals.reduce((sum, total) => sum + total.vouchers, 0)),
  };
}

const voucherFetch =
  'Date, VoucherTypeName, VoucherNumber, Narration, GUID, AlterID, IsCancelled, IsOptional, Reference, ReferenceDate, AllLedgerEntries.LedgerName, AllLedgerEntries.Amount, AllLedgerEntries.BillAllocations.Name, AllLedgerEntries.BillAllocations.BillType, AllLedgerEntries.BillAllocations.Amount, AllLedgerEntries.BillAllocations.BillCreditPeriod, LedgerEntries.LedgerName, LedgerEntries.Amount, LedgerEntries.BillAllocations.Name, LedgerEntries.BillAllocations.BillType, LedgerEntries.BillAllocations.Amount, LedgerEntries.BillAllocations.BillCreditPeriod, AllInventoryEntries.AccountingAllocations.LedgerName, AllInventoryEntries.AccountingAllocations.Amount, InventoryEntries.AccountingAllocations.LedgerName, InventoryEntries.AccountingAllocations.Amount';

function readBills(entry: XmlNode): BillAllocation[] {
  const bills: BillAllocation[] = [];
  for (const bill of childNodes(entry, 'BILLALLOCATIONS.LIST')) {
    const type = childText(bill, 'BILLTYPE');
    const name = childText(bill, 'NAME');
    if (type === '' || (name === '' && type !== 'On Account')) continue;
    bills.push({ name, type, amount: readAmount(childText(bill, 'AMOUNT')), dueDate: readDueDate(bill), customFields: readCustomFields(bill) });
  }
  return bills;
}

// An invoice carries its postings in two views: ALLLEDGERENTRIES.LIST, the whole set, and
// LEDGERENTRIES.LIST beside the accounting allocations of its stock lines. Each posting is
// read once: the whole set when the voucher has it, else the second view.
function postingNodes(row: XmlNode): XmlNode[] {
  const all = childNodes(row, 'ALLLEDGERENTRIES.LIST');
  if (all.length > 0) return all;
  const entries = childNodes(row, 'LEDGERENTRIES.LIST');
  for (const list of ['ALLINVENTORYENTRIES.LIST', 'INVENTORYENTRIES.LIST']) {
    for (const inventory of childNodes(row, list)) entries.push(...childNodes(inventory, 'ACCOUNTINGALLOCATIONS.LIST'));
  }
  return entries;
}

function readLines(row: XmlNode): VoucherLine[] {
  const entries = postingNodes(row);
  const lines: VoucherLine[] = [];
  for (const entry of entries) {
    const ledger = childNode(entry, 'LEDGERNAME');
    if (!ledger || ledger.text.trim() === '') continue;
    lines.push({ ledgerName: ledger.text, amount: readAmount(childText(entry, 'AMOUNT')), bills: readBills(entry), customFields: readCustomFields(entry) });
  }
  return lines;
}

function readVoucher(row: XmlNode): BooksVoucher {
  const guid = childText(row, 'GUID');
  if (guid === '') throw new Error('Tally sent a voucher with no GUID.');
  return {
    guid,
    alterId: Number(childText(row, 'ALTERID')) || 0,
    date: readDate(childText(row, 'DATE')),
    voucherType: childText(row, 'VOUCHERTYPENAME'),
    voucherNumber: childText(row, 'VOUCHERNUMBER'),
    narration: nullWhenEmpty(childText(row, 'NARRATION')),
    cancelled: yesNo(row, 'ISCANCELLED'),
    optional: yesNo(row, 'ISOPTIONAL'),
    reference: nullWhenEmpty(childText(row, 'REFERENCE')),
    referenceDate: optionalDate(childText(row, 'REFERENCEDATE')),
    lines: readLines(row),
    customFields: readCustomFields(row),
  };
}

export function readVouchers(company: string, range: DateRange, minAlterId: number | null): Promise<BooksVoucher[]> {
  const request: BooksRequest = { collectionType: 'Voucher', fetch: voucherFetch, dates: range };
  if (minAlterId !== null) request.filter = `$AlterID >= ${minAlterId}`;
  return booksRequest(company, request, 'VOUCHER', readVoucher);
}

export async function readVoucherTypes(company: string): Promise<BooksVoucherType[]> {
  const rows = await booksRequest(company, { collectionType: 'VoucherType', fetch: 'Name, Parent' }, 'VOUCHERTYPE', (row) => ({
    name: row.attributes.NAME ?? '',
    parent: childText(row, 'PARENT'),
    reserved: (row.attributes.RESERVEDNAME ?? '').trim(),
  }));
  const byName = new Map<string, (typeof rows)[number]>();
  for (const row of rows) byName.set(row.name.toLowerCase(), row);
  const baseType = (start: (typeof rows)[number]): string | null => {
    let type: (typeof rows)[number] | undefined = start;
    for (let step = 0; step <= 20 && type; step += 1) {
      if (type.reserved !== '') return type.reserved;
      type = byName.get(type.parent.toLowerCase());
    }
    return null;
  };
  return rows
    .filter((row) => row.name !== '')
    .map((row) => ({
      name: row.name,
      parent: row.parent === '' || row.parent.toLowerCase() === 'primary' || row.parent === row.name ? null : row.parent,
      baseType: baseType(row),
    }));
}

export async function readLedgerByName(company: string, name: string): Promise<SingleLedger | null> {
  const wanted = name.replace(/"/g, '').trim();
  if (wanted === '') return null;
  const rows = await booksRequest(
    company,
    { collectionType: 'Ledger', fetch: 'Name, Parent, GUID, PartyGSTIN, IsBillWiseOn, TaxType, GSTDutyHead', filter: `$Name = "${wanted}"` },
    'LEDGER',
  );
  const row = rows.find((candidate) => (candidate.attributes.NAME ?? '').trim().toLowerCase() === wanted.toLowerCase());
  if (!row || childText(row, 'GUID') === '') return null;
  const parent = childText(row, 'PARENT');
  return {
    guid: childText(row, 'GUID'),
    name: row.attributes.NAME ?? '',
    parent: parent === '' || parent.toLowerCase() === 'primary' ? null : parent,
    gstin: nullWhenEmpty(childText(row, 'PARTYGSTIN')),
    billWise: yesNo(row, 'ISBILLWISEON'),
    taxType: nullWhenEmpty(childText(row, 'TAXTYPE')),
    gstDutyHead: nullWhenEmpty(childText(row, 'GSTDUTYHEAD')),
  };
}

// ---- Dates for the voucher sync --------------------------------------------------------

function isoOf(year: number, month: number, day: number): string {
  return `${String(year).padStart(4, '0')}-${String(month).padStart(2, '0')}-${String(day).padStart(2, '0')}`;
}

// Calendar months from `from` to `to`: the first starts on `from`, each ends on its
// month's last day or on `to`.
export function monthsBetween(from: CalendarDate, to: CalendarDate): { from: string; to: string }[] {
  const [fromYear, fromMonth, fromDay] = calendarParts(from);
  const end = isoOf(...calendarParts(to));
  const months: { from: string; to: string }[] = [];
  let year = fromYear;
  let month = fromMonth;
  let start = isoOf(fromYear, fromMonth, fromDay);
  while (start <= end) {
    const last = isoOf(year, month, new Date(Date.UTC(year, month, 0)).getUTCDate());
    months.push({ from: start, to: last < end ? last : end });
    month += 1;
    if (month > 12) {
      month = 1;
      year += 1;
    }
    start = isoOf(year, month, 1);
  }
  return months;
}

export interface DayRun {
  from: string;
  to: string;
  minAlterId: number;
}

// The dates to read again: runs of consecutive days of at most `limit` vouchers, each from a
// changed day to the last changed day it reaches, with the lowest changed AlterID.
export function planDayRuns(identities: VoucherIdentity[], changed: ReadonlySet<string>, limit = 150): DayRun[] {
  const counts = new Map<string, number>();
  const lowest = new Map<string, number>();
  for (const identity of identities) {
    counts.set(identity.date, (counts.get(identity.date) ?? 0) + 1);
    if (changed.has(identity.guid)) lowest.set(identity.date, Math.min(lowest.get(identity.date) ?? Infinity, identity.alterId));
  }
  const runs: DayRun[] = [];
  let open: (DayRun & { count: number }) | null = null;
  for (const date of [...counts.keys()].sort()) {
    const count = counts.get(date) as number;
    const minimum = lowest.get(date);
    if (open && open.count + count <= limit) {
      open.count += count;
      if (minimum !== undefined) {
        open.to = date;
        open.minAlterId = Math.min(open.minAlterId, minimum);
      }
      continue;
    }
    if (open) runs.push({ from: open.from, to: open.to, minAlterId: open.minAlterId });
    open = minimum !== undefined ? { from: date, to: date, minAlterId: minimum, count } : null;
  }
  if (open) runs.push({ from: open.from, to: open.to, minAlterId: open.minAlterId });
  return runs;
}
