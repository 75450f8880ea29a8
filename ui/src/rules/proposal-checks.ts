// The automatic checks a writing tool's call passes before the user sees it as a proposal,
// and again when the user edited it before approving: the purchase check (in its full and
// its existing-ledgers-only form), the set check of several ledgers, and the gates of the
// tools that use them. Problems are texts the agent reads and fixes; a check only reads.
import { type LedgerList, ledgerList } from '../books/ledger-list';
import { type BooksVoucherType, readVoucherTypes } from '../books/books-reader';
import { roundMoney } from '../frame/money';
import { possessive } from '../frame/text';
import { type CachedBill, normalizedName, supplierBillsFor } from './agent-read-tools';
import { problemsGate, setAgentToolGate } from './agent-tools';
import { checkLedgerSave, completeExistingPurchase, type ExistingPurchaseInput, type LedgerRecord } from './agent-write-tools';

// ---- Reading an entry loosely ------------------------------------------------------------------

// Entries come from the model or from an edit: every field is read defensively.
type Loose = Record<string, unknown>;

const textOf = (value: unknown): string => (typeof value === 'string' ? value : value === null || value === undefined ? '' : String(value));
const trimmed = (value: unknown): string => textOf(value).trim();
const numberOf = (value: unknown): number => (typeof value === 'number' && Number.isFinite(value) ? value : 0);
const listOf = (value: unknown): Loose[] => (Array.isArray(value) ? value.filter((item): item is Loose => item !== null && typeof item === 'object') : []);
const quoted = (text: string) => `"${text}"`;

// A value in a problem text as it is: numbers in their shortest form.
const plain = (value: unknown): string => (typeof value === 'number' ? String(value) : textOf(value));

export const purchaseBaseType = 'purchase';

export function isPurchaseType(type: Pick<BooksVoucherType, 'baseType'>): boolean {
  return (type.baseType ?? '').trim().toLowerCase() === purchaseBaseType;
}

// What the purchase check reads besides the entry: the synced ledgers and groups, the
// company's voucher types (read only when the entry names one) and the supplier's bills.
export interface PurchaseFacts {
  ledgers: readonly { name: string; parent?: string | null }[];
  groups: readonly { name: string }[];
  voucherTypes(): Promise<readonly BooksVoucherType[]>;
  bills(supplier: string, reference: string): Promise<readonly CachedBill[]>;
}

// The facts of a company: the synced list, its voucher types and the supplier-bill cache.
export function companyFacts(company: string, list: Pick<LedgerList, 'ledgers' | 'groups'>): PurchaseFacts {
  return {
    ledgers: list.ledgers,
    groups: list.groups,
    voucherTypes: () => readVoucherTypes(company),
    bills: (supplier, reference) => supplierBillsFor(company, supplier, reference),
  };
}

const billNamed = (bills: readonly CachedBill[], name: string): CachedBill | undefined => {
  const wanted = name.trim().toLowerCase();
  return bills.find((bill) => bill.name.trim().toLowerCase() === wanted);
};

const eightDigits = /^\d{8}$/;

// Sums and amounts compared within half a paisa; the tolerance absorbs binary fractions.
const withinHalfPaisa = (a: number, b: number) => Math.abs(a - b) - 0.005 <= 1e-9;

// ---- The purchase check -------------------------------------------------------------------------

// The synced names by normalised name (first spelling kept), built once per list: the list is
// kept for a minute, and a gate, the card and a re-check read the same one.
const nameIndexes = new WeakMap<object, Map<string, string>>();

function nameIndex(ledgers: PurchaseFacts['ledgers']): Map<string, string> {
  const known = nameIndexes.get(ledgers);
  if (known) return known;
  const index = new Map<string, string>();
  for (const ledger of ledgers) {
    const key = normalizedName(ledger.name);
    if (!index.has(key)) index.set(key, ledger.name);
  }
  nameIndexes.set(ledgers, index);
  return index;
}

export async function purchaseProblems(entry: Loose, existingOnly: boolean, facts: PurchaseFacts): Promise<string[]> {
  const problems: string[] = [];
  const expenseLines = listOf(entry.expenseLines);
  const gstLines = listOf(entry.gstLines);

  // 1. Dates, invoice number, supplier.
  if (!eightDigits.test(textOf(entry.date))) problems.push('date must be YYYYMMDD.');
  const voucherDate = trimmed(entry.voucherDate);
  if (voucherDate !== '' && !eightDigits.test(voucherDate)) problems.push('voucherDate must be YYYYMMDD.');
  const invoiceNumber = trimmed(entry.invoiceNumber);
  if (invoiceNumber === '') problems.push('invoiceNumber is empty.');
  const supplier = trimmed(entry.supplierLedger);
  if (supplier === '') problems.push('supplierLedger is empty.');

  // 2. Amounts of the lines.
  for (const line of expenseLines) if (!(numberOf(line.amount) > 0)) problems.push(`Expense line ${textOf(line.ledger)} must be greater than 0.`);
  for (const line of gstLines) if (numberOf(line.amount) < 0) problems.push(`GST line ${textOf(line.ledger)} cannot be negative.`);

  // 3. TDS and round off.
  const tdsAmount = numberOf(entry.tdsAmount);
  const tdsLedger = trimmed(entry.tdsLedger);
  if (tdsAmount > 0 && tdsLedger === '') problems.push('tdsAmount needs a tdsLedger.');
  const roundOff = numberOf(entry.roundOffAmount);
  const roundOffLedger = trimmed(entry.roundOffLedger);
  if (Math.abs(roundOff) >= 1) problems.push('roundOffAmount must be less than 1 either way.');
  if (roundOff !== 0 && roundOffLedger === '') problems.push('roundOffAmount needs a roundOffLedger.');

  // 4. Lines split by job.
  const billJobs = new Set(listOfTexts(entry.jobNumbers).map((job) => job.trim()).filter((job) => job !== ''));
  for (const line of expenseLines) {
    const jobs = listOf(line.jobs).filter((job) => trimmed(job.jobNumber) !== '');
    if (jobs.length === 0) continue;
    const ledger = textOf(line.ledger);
    if (billJobs.size < 2) problems.push(`Expense line ${ledger} splits by job, but the bill has fewer than two jobNumbers.`);
    const stranger = jobs.find((job) => !billJobs.has(trimmed(job.jobNumber)));
    if (stranger) problems.push(`Expense line ${ledger}: job ${trimmed(stranger.jobNumber)} is not in jobNumbers.`);
    const sum = roundMoney(jobs.reduce((total, job) => total + numberOf(job.amount), 0));
    const amount = numberOf(line.amount);
    if (!withinHalfPaisa(sum, amount)) problems.push(`Expense line ${ledger}: its job amounts add up to ${plain(sum)}, not ${plain(line.amount ?? amount)}.`);
  }

  // 5. The voucher type.
  const voucherType = trimmed(entry.voucherType);
  if (voucherType !== '') {
    const wanted = voucherType.toLowerCase();
    const named = (await facts.voucherTypes()).filter((type) => type.name.trim().toLowerCase() === wanted);
    if (named.length === 0) problems.push(`No voucher type named ${quoted(voucherType)}.`);
    else if (!named.some(isPurchaseType)) problems.push(`${quoted(named[0].name)} is not a Purchase voucher type.`);
  }

  // 6. Expense ledgers, from the synced list by normalised name.
  const ledgers = nameIndex(facts.ledgers);
  const exists = (name: string) => ledgers.has(normalizedName(name));
  const groups = new Set(facts.groups.map((group) => group.name.trim().toLowerCase()));
  for (const line of expenseLines) {
    const ledger = textOf(line.ledger);
    const group = existingOnly ? '' : trimmed(line.newLedgerGroup);
    const known = exists(ledger);
    if (known && group !== '') problems.push(`${quoted(ledger)} already exists; drop newLedgerGroup on that line.`);
    else if (!known && group === '')
      problems.push(
        existingOnly
          ? `No ledger named ${quoted(ledger)} in Tally. This tool only uses ledgers that already exist: pick an exact name with list_ledgers, or ask_user which ledger to use.`
          : `No ledger named ${quoted(ledger)} in Tally. Pick an exact name with list_ledgers, or propose it as a new ledger by setting newLedgerGroup.`,
      );
    else if (!known && !groups.has(group.toLowerCase())) problems.push(`No group named ${quoted(group)} in Tally. Pick one with list_groups.`);
  }

  // 7. The existing-ledgers form creates nothing.
  const createSupplier = entry.createSupplier === true;
  if (existingOnly && (createSupplier || expenseLines.some((line) => trimmed(line.newLedgerGroup) !== ''))) problems.push('This tool cannot create ledgers: use ledgers that already exist.');

  // 8. The supplier.
  const supplierName = supplier === '' ? null : (ledgers.get(normalizedName(supplier)) ?? null);
  if (supplierName === null && !createSupplier)
    problems.push(
      existingOnly
        ? `No ledger named ${quoted(textOf(entry.supplierLedger))}. This tool only uses ledgers that already exist: use find_supplier_ledger, or ask_user which ledger to use.`
        : `No ledger named ${quoted(textOf(entry.supplierLedger))}. Use find_supplier_ledger, or set createSupplier.`,
    );
  else if (supplierName !== null && createSupplier) problems.push(`${quoted(textOf(entry.supplierLedger))} already exists; set createSupplier to false.`);

  // 9. TDS and round-off ledgers.
  if (tdsAmount > 0 && tdsLedger !== '' && !exists(tdsLedger)) problems.push(`No TDS ledger named ${quoted(textOf(entry.tdsLedger))}.`);
  if (roundOff !== 0 && roundOffLedger !== '' && !exists(roundOffLedger)) problems.push(`No round-off ledger named ${quoted(textOf(entry.roundOffLedger))}.`);

  // 10. Bills of the supplier.
  const settleBill = trimmed(entry.settleBill);
  if (supplierName !== null && invoiceNumber !== '') {
    const bill = billNamed(await facts.bills(supplierName, invoiceNumber), invoiceNumber);
    const settlesIt = bill !== undefined && settleBill !== '' && settleBill.toLowerCase() === bill.name.trim().toLowerCase();
    if (bill && !settlesIt) {
      if (bill.paidAhead && settleBill === '')
        problems.push(
          `${supplierName} already has a bill named ${bill.name}, paid ahead (${plain(bill.outstanding)} Dr): a payment opened it before the invoice was booked. If the rule says to settle such payments, pass settleBill ${quoted(bill.name)}; otherwise ask_user how to book it.`,
        );
      else
        problems.push(
          `${supplierName} already has a bill named ${invoiceNumber} in Tally, so this invoice looks recorded. Call find_vouchers with this ledger and reference to see the voucher. If it is the same invoice, do not propose it again.`,
        );
    }
    if (settleBill !== '' && !settlesIt) {
      const settled = billNamed(await facts.bills(supplierName, settleBill), settleBill);
      if (!settled) problems.push(`${supplierName} has no open bill named ${quoted(settleBill)}. Get the exact name from supplier_bills.`);
      else if (!settled.paidAhead) problems.push(`${possessive(supplierName)} bill ${settled.name} is not paid ahead (${plain(settled.outstanding)} is owed on it), so this purchase cannot settle it.`);
    }
  }

  // 11. Settling needs an existing supplier.
  if (settleBill !== '' && createSupplier) problems.push('settleBill needs an existing supplier; drop createSupplier or settleBill.');
  return problems;
}

function listOfTexts(value: unknown): string[] {
  return Array.isArray(value) ? value.map(textOf) : [];
}

// The purchase check of a company's entry against its synced list.
export async function purchaseCheck(company: string, entry: Loose, existingOnly: boolean): Promise<string[]> {
  return purchaseProblems(entry, existingOnly, companyFacts(company, await ledgerList(company)));
}

// ---- The set check ------------------------------------------------------------------------------

// Names repeated in the set, then TallyPrime's problems of each ledger, in list order.
export async function setCheck(company: string, ledgers: readonly LedgerRecord[], check = checkLedgerSave): Promise<string[]> {
  const problems: string[] = [];
  const seen = new Set<string>();
  for (const ledger of ledgers) {
    const name = textOf(ledger?.name);
    const key = name.trim().toLowerCase();
    if (seen.has(key)) problems.push(`${quoted(name)} is in the list twice.`);
    seen.add(key);
    for (const problem of await check(company, ledger)) problems.push(`${name}: ${problem}`);
  }
  return problems;
}

// ---- The gates ------------------------------------------------------------------------------------

// The checks of the tools whose definitions leave them to this module; save_ledger and
// record_journal carry TallyPrime's own checks, and mark_task_done always asks.
export function installProposalGates(): void {
  setAgentToolGate('record_purchase', async (input, run) => problemsGate(await purchaseCheck(run.company, input as Loose, false)));
  setAgentToolGate('record_purchase_existing', async (input, run) =>
    problemsGate(await purchaseCheck(run.company, completeExistingPurchase(input as ExistingPurchaseInput), true)),
  );
  setAgentToolGate('save_ledgers', async (input, run) => problemsGate(await setCheck(run.company, (input as { ledgers: LedgerRecord[] }).ledgers)));
}
