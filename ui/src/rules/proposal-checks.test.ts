import { describe, expect, it } from 'vitest';
import type { BooksVoucherType } from '../books/books-reader';
import { prepareRanked, rankedItems, rankedLimit, showingText } from '../statements/ledger-picker';
import type { CachedBill } from './agent-read-tools';
import { editKinds, ledgerChanges, purchaseChanges } from './proposal-changes';
import { type PurchaseFacts, purchaseProblems, setCheck } from './proposal-checks';

// ---- The purchase check -------------------------------------------------------------------------

const voucherTypes: BooksVoucherType[] = [
  { name: 'Purchase', parent: null, baseType: 'Purchase' },
  { name: 'Import Purchase', parent: 'Purchase', baseType: ' purchase ' },
  { name: 'Sales', parent: null, baseType: 'Sales' },
];

// Bills by "supplier|reference", as the supplier-bill cache answers them.
const billsByKey: Record<string, CachedBill[]> = {
  'Initech Supplies|INV-9': [{ name: 'inv-9', outstanding: -1180, paidAhead: false }],
  'Initech Supplies|ADV-7': [{ name: 'ADV-7', outstanding: 5000, paidAhead: true }],
  'Initech Supplies|INV-8': [{ name: 'INV-8', outstanding: -2000, paidAhead: false }],
};

function facts(reads: string[] = []): PurchaseFacts {
  return {
    ledgers: [
      { name: 'Rent', parent: 'Indirect Expenses' },
      { name: 'Initech Supplies', parent: 'Sundry Creditors' },
      { name: 'TDS on Contracts', parent: 'Duties & Taxes' },
      { name: 'Round Off', parent: 'Indirect Expenses' },
      { name: 'Input IGST', parent: 'Duties & Taxes' },
    ],
    groups: [{ name: 'Indirect Expenses' }, { name: 'Sundry Creditors' }, { name: 'Duties & Taxes' }],
    voucherTypes: async () => {
      reads.push('types');
      return voucherTypes;
    },
    bills: async (supplier, reference) => {
      reads.push(`bills ${supplier}|${reference}`);
      return billsByKey[`${supplier}|${reference}`] ?? [];
    },
  };
}

const entry = {
  date: '20240415',
  invoiceNumber: 'INV-1',
  supplierLedger: 'Initech Supplies',
  createSupplier: false,
  expenseLines: [{ ledger: 'Rent', amount: 1000 }],
  gstLines: [{ head: 'igst', ledger: 'Input IGST', amount: 180 }],
  narration: 'INV-1',
  explanation: 'Rent.',
};
const split = (amount: number, jobs: [string, number][]) => ({ expenseLines: [{ ledger: 'Rent', amount, jobs: jobs.map(([jobNumber, value]) => ({ jobNumber, amount: value })) }] });
const looksRecorded = 'Initech Supplies already has a bill named INV-9 in Tally, so this invoice looks recorded. Call find_vouchers with this ledger and reference to see the voucher. If it is the same invoice, do not propose it again.';

describe('the purchase check', () => {
  it.each<[string, Record<string, unknown>, boolean, string[]]>([
    ['a sound entry', {}, false, []],
    ['a date of 7 digits', { date: '2024041' }, false, ['date must be YYYYMMDD.']],
    ['a bad voucherDate', { voucherDate: '15-04-2024' }, true, ['voucherDate must be YYYYMMDD.']],
    ['a voucherDate with blanks around it', { voucherDate: ' 20240416 ' }, true, []],
    ['an empty invoice and supplier', { invoiceNumber: ' ', supplierLedger: '' }, false, ['invoiceNumber is empty.', 'supplierLedger is empty.', 'No ledger named "". Use find_supplier_ledger, or set createSupplier.']],
    ['an expense of 0', { expenseLines: [{ ledger: 'Rent', amount: 0 }] }, false, ['Expense line Rent must be greater than 0.']],
    ['GST of −1', { gstLines: [{ head: 'igst', ledger: 'Input IGST', amount: -1 }] }, false, ['GST line Input IGST cannot be negative.']],
    ['TDS without a ledger', { tdsAmount: 100 }, false, ['tdsAmount needs a tdsLedger.']],
    ['a round off of 1', { roundOffLedger: 'Round Off', roundOffAmount: 1 }, false, ['roundOffAmount must be less than 1 either way.']],
    ['a round off of −1', { roundOffLedger: 'Round Off', roundOffAmount: -1 }, false, ['roundOffAmount must be less than 1 either way.']],
    ['a round off of 0.99', { roundOffLedger: 'Round Off', roundOffAmount: 0.99 }, false, []],
    ['a round off without a ledger', { roundOffAmount: -0.4 }, false, ['roundOffAmount needs a roundOffLedger.']],
    ['a split with fewer than two jobs', { jobNumbers: ['J1'], ...split(1000, [['J1', 500], ['J1', 500]]) }, true, ['Expense line Rent splits by job, but the bill has fewer than two jobNumbers.']],
    ['a job not among the bill’s', { jobNumbers: ['J1', ' J2'], ...split(1000, [['J1', 500], ['J3', 500]]) }, true, ['Expense line Rent: job J3 is not in jobNumbers.']],
    ['job amounts 0.005 off', { jobNumbers: ['J1', 'J2'], ...split(1000.005, [['J1', 500], ['J2', 500]]) }, true, []],
    ['job amounts 0.006 off', { jobNumbers: ['J1', 'J2'], ...split(1000.006, [['J1', 500], ['J2', 500]]) }, true, ['Expense line Rent: its job amounts add up to 1000, not 1000.006.']],
    ['job amounts rounded before they are compared', { jobNumbers: ['J1', 'J2'], ...split(1000.01, [['J1', 500.004], ['J2', 500.004]]) }, true, []],
    ['a Sales type', { voucherType: 'sales' }, false, ['"Sales" is not a Purchase voucher type.']],
    ['a type derived from Purchase', { voucherType: 'IMPORT PURCHASE' }, false, []],
    ['an unknown type', { voucherType: 'Local Purchase' }, false, ['No voucher type named "Local Purchase".']],
    ['an existing ledger with a group', { expenseLines: [{ ledger: 'rent ', amount: 1000, newLedgerGroup: 'Indirect Expenses' }] }, false, ['"rent " already exists; drop newLedgerGroup on that line.']],
    [
      'a missing ledger',
      { expenseLines: [{ ledger: 'Courier', amount: 1000 }] },
      false,
      ['No ledger named "Courier" in Tally. Pick an exact name with list_ledgers, or propose it as a new ledger by setting newLedgerGroup.'],
    ],
    [
      'a missing ledger, existing ledgers only',
      { expenseLines: [{ ledger: 'Courier', amount: 1000 }] },
      true,
      ['No ledger named "Courier" in Tally. This tool only uses ledgers that already exist: pick an exact name with list_ledgers, or ask_user which ledger to use.'],
    ],
    ['a new ledger under a known group', { expenseLines: [{ ledger: 'Courier', amount: 1000, newLedgerGroup: 'indirect expenses' }] }, false, []],
    ['an unknown group', { expenseLines: [{ ledger: 'Courier', amount: 1000, newLedgerGroup: 'Freight' }] }, false, ['No group named "Freight" in Tally. Pick one with list_groups.']],
    ['creating a ledger, existing ledgers only', { expenseLines: [{ ledger: 'Rent', amount: 1000, newLedgerGroup: 'Indirect Expenses' }] }, true, ['This tool cannot create ledgers: use ledgers that already exist.']],
    ['a missing supplier', { supplierLedger: 'Hooli' }, false, ['No ledger named "Hooli". Use find_supplier_ledger, or set createSupplier.']],
    [
      'a missing supplier, existing ledgers only',
      { supplierLedger: 'Hooli' },
      true,
      ['No ledger named "Hooli". This tool only uses ledgers that already exist: use find_supplier_ledger, or ask_user which ledger to use.'],
    ],
    ['a new supplier', { supplierLedger: 'Hooli', createSupplier: true }, false, []],
    ['an existing supplier with createSupplier', { createSupplier: true }, false, ['"Initech Supplies" already exists; set createSupplier to false.']],
    ['an unknown TDS ledger', { tdsLedger: 'TDS X', tdsAmount: 10 }, false, ['No TDS ledger named "TDS X".']],
    ['an unknown round-off ledger', { roundOffLedger: 'Rounding', roundOffAmount: 0.4 }, false, ['No round-off ledger named "Rounding".']],
    ['an invoice that looks recorded', { invoiceNumber: 'INV-9', supplierLedger: ' initech supplies' }, false, [looksRecorded]],
    [
      'a paid-ahead bill without settleBill',
      { invoiceNumber: 'ADV-7' },
      false,
      [
        'Initech Supplies already has a bill named ADV-7, paid ahead (5000 Dr): a payment opened it before the invoice was booked. If the rule says to settle such payments, pass settleBill "ADV-7"; otherwise ask_user how to book it.',
      ],
    ],
    ['a paid-ahead bill it settles', { invoiceNumber: 'ADV-7', settleBill: 'adv-7' }, false, []],
    ['settling another paid-ahead bill', { settleBill: 'ADV-7' }, false, []],
    ['settleBill not paid ahead', { settleBill: 'INV-8' }, false, ["Initech Supplies' bill INV-8 is not paid ahead (-2000 is owed on it), so this purchase cannot settle it."]],
    ['an unknown settleBill', { settleBill: 'ADV-99' }, false, ['Initech Supplies has no open bill named "ADV-99". Get the exact name from supplier_bills.']],
    ['settleBill with createSupplier', { supplierLedger: 'Hooli', createSupplier: true, settleBill: 'ADV-7' }, false, ['settleBill needs an existing supplier; drop createSupplier or settleBill.']],
  ])('%s', async (_, change, existingOnly, expected) => {
    expect(await purchaseProblems({ ...entry, ...change }, existingOnly, facts())).toEqual(expected);
  });

  it('an entry with several problems names them in order', async () => {
    const problems = await purchaseProblems(
      {
        ...entry,
        date: '2024-04-15',
        invoiceNumber: 'INV-9',
        createSupplier: true,
        voucherType: 'Sales',
        expenseLines: [
          { ledger: 'Courier', amount: 0 },
          { ledger: 'Rent', amount: 10, newLedgerGroup: 'Indirect Expenses' },
        ],
        gstLines: [{ head: 'igst', ledger: 'Input IGST', amount: -5 }],
        tdsAmount: 3,
        roundOffAmount: 1.5,
        roundOffLedger: 'Rounding',
        settleBill: 'ADV-99',
      },
      false,
      facts(),
    );
    expect(problems).toEqual([
      'date must be YYYYMMDD.',
      'Expense line Courier must be greater than 0.',
      'GST line Input IGST cannot be negative.',
      'tdsAmount needs a tdsLedger.',
      'roundOffAmount must be less than 1 either way.',
      '"Sales" is not a Purchase voucher type.',
      'No ledger named "Courier" in Tally. Pick an exact name with list_ledgers, or propose it as a new ledger by setting newLedgerGroup.',
      '"Rent" already exists; drop newLedgerGroup on that line.',
      '"Initech Supplies" already exists; set createSupplier to false.',
      'No round-off ledger named "Rounding".',
      looksRecorded,
      'Initech Supplies has no open bill named "ADV-99". Get the exact name from supplier_bills.',
      'settleBill needs an existing supplier; drop createSupplier or settleBill.',
    ]);
  });

  it('reads the voucher types only for a named type, and bills only of an existing supplier by its exact name', async () => {
    const reads: string[] = [];
    await purchaseProblems({ ...entry, supplierLedger: 'INITECH SUPPLIES' }, false, facts(reads));
    await purchaseProblems({ ...entry, supplierLedger: 'Hooli', settleBill: 'ADV-7' }, false, facts(reads));
    await purchaseProblems({ ...entry, voucherType: 'Purchase', settleBill: 'ADV-7' }, false, facts(reads));
    expect(reads).toEqual(['bills Initech Supplies|INV-1', 'types', 'bills Initech Supplies|INV-1', 'bills Initech Supplies|ADV-7']);
  });
});

// ---- The set check ------------------------------------------------------------------------------

describe('the set check', () => {
  it('names a repeated name, then each ledger’s problems as "{name}: {problem}", in list order', async () => {
    const asked: string[] = [];
    const check = async (_company: string, ledger: { name: string; parent?: string | null }) => {
      asked.push(ledger.name);
      return ledger.parent === 'Nowhere' ? [`No group named Nowhere in Tally.`] : [];
    };
    const problems = await setCheck('ACME Traders', [{ name: 'Courier' }, { name: 'Packing', parent: 'Nowhere' }, { name: ' courier ' }], check);
    expect(problems).toEqual(['Packing: No group named Nowhere in Tally.', '" courier " is in the list twice.']);
    expect(asked).toEqual(['Courier', 'Packing', ' courier ']);
  });
});

// ---- Comparing an edit ----------------------------------------------------------------------------

describe('comparing an edited entry', () => {
  const proposed = {
    ...entry,
    voucherDate: null,
    jobNumbers: [] as string[],
    narration: '',
    expenseLines: [
      { ledger: 'Rent', amount: 1000, description: 'April' },
      { ledger: 'Rent', amount: 200 },
    ],
  };

  it.each<[string, (copy: any) => void, { field: string; from: unknown; to: unknown }[]]>([
    [
      'a change and its undoing count as none',
      (copy) => {
        copy.narration = 'changed';
        copy.narration = '';
      },
      [],
    ],
    ['100 against 100.004', (copy) => (copy.expenseLines[0].amount = 1000.004), []],
    ['"" against null', (copy) => (copy.narration = null), []],
    ['[] against absent', (copy) => delete copy.jobNumbers, []],
    ['blanks around a text', (copy) => (copy.invoiceNumber = ' INV-1 '), []],
    ['an added line is one change', (copy) => copy.expenseLines.push({ ledger: 'Rent', amount: 5 }), [{ field: 'expenseLines[2]', from: null, to: { ledger: 'Rent', amount: 5 } }]],
    ['a removed GST line', (copy) => (copy.gstLines = []), [{ field: 'gstLines[0]', from: entry.gstLines[0], to: null }]],
    [
      'fields in their order, lines after them',
      (copy) => {
        copy.expenseLines[1].amount = 250;
        copy.narration = 'May';
        copy.date = '20240416';
      },
      [
        { field: 'date', from: '20240415', to: '20240416' },
        { field: 'narration', from: '', to: 'May' },
        { field: 'expenseLines[1].amount', from: 200, to: 250 },
      ],
    ],
    ['the explanation is not an edit', (copy) => (copy.explanation = 'Other words.'), []],
  ])('purchase: %s', (_, edit, expected) => {
    const copy = structuredClone(proposed);
    edit(copy);
    expect(purchaseChanges(proposed, copy)).toEqual(expected);
  });

  const ledgers = { ledgers: [{ name: 'Courier', parent: 'Indirect Expenses', gst: { taxability: 'Taxable', rate: 18, hsnSac: '' } }], explanation: 'New.' };

  it.each<[string, (copy: any) => void, { field: string; from: unknown; to: unknown }[]]>([
    ['a rate', (copy) => (copy.ledgers[0].gst.rate = 12), [{ field: 'ledgers[0].gst.rate', from: 18, to: 12 }]],
    ['the explanations at every level are ignored', (copy) => ((copy.explanation = 'x'), (copy.ledgers[0].explanation = 'y')), []],
    ['an empty text against absent', (copy) => delete copy.ledgers[0].gst.hsnSac, []],
    ['details removed are one change', (copy) => (copy.ledgers[0].gst = null), [{ field: 'ledgers[0].gst', from: ledgers.ledgers[0].gst, to: null }]],
    ['a ledger added is one change', (copy) => copy.ledgers.push({ name: 'Packing' }), [{ field: 'ledgers[1]', from: null, to: { name: 'Packing' } }]],
  ])('ledgers: %s', (_, edit, expected) => {
    const copy = structuredClone(ledgers);
    edit(copy);
    expect(ledgerChanges(ledgers, copy)).toEqual(expected);
  });

  it('a single ledger compares from its own fields', () => {
    expect(ledgerChanges({ name: 'Rent', parent: null }, { name: 'Rent', parent: 'Indirect Expenses' })).toEqual([{ field: 'parent', from: null, to: 'Indirect Expenses' }]);
  });

  it('the kinds of the edits are the distinct fields without positions', () => {
    expect(
      editKinds([
        { field: 'expenseLines[0].amount', from: 1, to: 2 },
        { field: 'narration', from: 'a', to: 'b' },
        { field: 'expenseLines[1].amount', from: 1, to: 2 },
        { field: 'expenseLines[2]', from: null, to: {} },
      ]),
    ).toEqual(['expenseLines.amount', 'narration', 'expenseLines']);
  });
});

// ---- The ledger picker's ranked list ----------------------------------------------------------------

describe('the ranked ledger list', () => {
  const items = [
    { name: 'Rent', parent: 'Indirect Expenses' },
    { name: 'Rent Deposit', parent: 'Current Assets' },
    { name: 'Office Rent', parent: 'Indirect Expenses' },
    { name: 'Parent Co', parent: 'Sundry Creditors' },
    { name: 'Current Rentals', parent: 'Indirect Incomes' },
    { name: 'Torrent Power', parent: 'Indirect Expenses' },
    { name: 'Electricity', parent: 'Rent Expenses' },
    { name: 'Salary', parent: 'Indirect Expenses' },
  ];
  const names = (query: string) => rankedItems(prepareRanked(items), query).items.map((item) => item.name);

  it.each<[string, string, string[]]>([
    // 0 equal, 1 starts with, 2 a word starts with, 3 elsewhere in the name, 4 only the parent.
    ['each rank in turn, ties by name', 'rent', ['Rent', 'Rent Deposit', 'Current Rentals', 'Office Rent', 'Parent Co', 'Torrent Power', 'Electricity']],
    ['every word must be in the name', 'rent office', ['Office Rent']],
    ['case and blanks do not count', '  RENT DEP ', ['Rent Deposit']],
    ['the parent holds the whole query', 'indirect exp', ['Office Rent', 'Rent', 'Salary', 'Torrent Power']],
    ['nothing matches', 'xyz', []],
    ['no query: every item by name', '', ['Current Rentals', 'Electricity', 'Office Rent', 'Parent Co', 'Rent', 'Rent Deposit', 'Salary', 'Torrent Power']],
  ])('%s', (_, query, expected) => {
    expect(names(query)).toEqual(expected);
  });

  it('shows at most 100 rows and counts all the matches', () => {
    const many = Array.from({ length: 250 }, (_, index) => ({ name: `Ledger ${String(index).padStart(3, '0')}`, parent: 'Indirect Expenses' }));
    const found = rankedItems(prepareRanked([...many, { name: 'Ledger', parent: null }]), 'ledger');
    expect(found.total).toBe(251);
    expect(found.items).toHaveLength(rankedLimit);
    expect(found.items[0].name).toBe('Ledger');
    expect(found.items[1].name).toBe('Ledger 000');
    expect(showingText(found.items.length, found.total)).toBe('Showing 100 of 251. Type more to narrow the list.');
  });
});
