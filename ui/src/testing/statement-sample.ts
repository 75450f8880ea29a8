import type { StatementRow } from '../statements/statement-artifact';
import type { TransactionRow } from '../documents/voucher-matching';

// A seeded bank statement and the account ledger's earlier vouchers with narrations as banks
// write them (rail, reference numbers, a party of 400, a bank code, memo words), 80 to 120
// characters; 70 % of the rows pay a party the vouchers know. Vouchers fall from January
// 2023 to February 2024, rows in March 2024; every party is a candidate ledger.
export function sampleStatement(seedValue: number, rowCount: number, voucherCount: number) {
  let seed = seedValue;
  const random = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
  const pick = <T,>(list: readonly T[]): T => list[Math.floor(random() * list.length)]!;
  const digits = (count: number) => Array.from({ length: count }, () => Math.floor(random() * 10)).join('');
  const first = ['initech', 'globex', 'umbrella', 'sunrise', 'sharma', 'verma', 'kaveri', 'deccan', 'malabar', 'coastal', 'northern', 'ganga', 'lotus', 'everest', 'horizon', 'pinnacle', 'orchid', 'saffron', 'indus', 'vistara', 'meridian', 'crescent', 'banyan', 'himalaya', 'tulsi', 'neelam', 'rajesh', 'priya', 'anand', 'lakshmi'];
  const second = ['supplies', 'traders', 'logistics', 'estates', 'foods', 'textiles', 'pharma', 'motors', 'electricals', 'infotech', 'builders', 'agencies', 'exports', 'chemicals', 'packaging', 'kumar', 'iyer', 'reddy', 'nair', 'menon'];
  const tail = ['pvt ltd', 'llp', 'and co', 'enterprises', 'private limited', ''];
  const parties = Array.from({ length: 400 }, () => `${pick(first)} ${pick(second)} ${pick(tail)}`.trim().toUpperCase());
  const banks = ['HDFC', 'ICIC', 'SBIN', 'UTIB', 'KKBK', 'YESB', 'PUNB', 'BARB'];
  const memo = ['invoice', 'rent', 'salary', 'april', 'may', 'june', 'advance', 'booking', 'order', 'subscription', 'reimbursement', 'office', 'maintenance', 'electricity', 'freight', 'consulting', 'fees', 'refund', 'deposit', 'quarterly', 'charges', 'material', 'transport', 'repairs', 'annual', 'contract', 'balance', 'settlement', 'purchase', 'supply'];
  const narration = (party: string) => {
    const bank = pick(banks);
    const head = pick([
      () => `NEFT/N${digits(12)}/${party}/${bank}000${digits(4)}/${pick(memo)} ${pick(memo)}`,
      () => `UPI/${digits(12)}/${party.split(' ')[0]}/${party.split(' ')[0]!.toLowerCase()}@${bank.toLowerCase()}/${pick(memo)}/${bank}${digits(4)}`,
      () => `IMPS/P2A/${digits(12)}/${party}/${bank}000${digits(4)}/${pick(memo)}`,
      () => `RTGS/${bank}R5${digits(14)}/${party}/${pick(memo)} ${pick(memo)} ${pick(memo)}`,
      () => `BIL/ONL/${digits(9)}/${party}/${pick(memo)}${digits(6)}`,
    ])();
    const length = 80 + Math.floor(random() * 41);
    let text = head;
    while (text.length < length) text += random() < 0.4 ? ` ${digits(6)}` : ` ${pick(memo)}`;
    return text.slice(0, length);
  };
  const ledgerOf = (party: string) => party.toLowerCase().replace(/\b[a-z]/g, (c) => c.toUpperCase());
  const types = ['Payment', 'Receipt', 'Journal', 'Contra'];
  const vouchers: TransactionRow[] = Array.from({ length: voucherCount }, (_, index) => {
    const party = pick(parties);
    const month = 1 + (index % 14);
    const date = `${month > 12 ? 2024 : 2023}${String(((month - 1) % 12) + 1).padStart(2, '0')}${String(1 + Math.floor(random() * 28)).padStart(2, '0')}`;
    return { date, voucherType: pick(types), amount: 100 + Math.floor(random() * 50000) / 2, isDebit: false, narration: narration(party), contraLedgers: [ledgerOf(party)] };
  });
  const rows: StatementRow[] = Array.from({ length: rowCount }, (_, index) => ({
    id: `r${index}`,
    date: `202403${String(1 + (index % 28)).padStart(2, '0')}`,
    narration: narration(random() < 0.7 ? pick(parties) : `${pick(first)} ${pick(memo)} ${pick(second)}`.toUpperCase()),
    amount: 100 + Math.floor(random() * 50000) / 2,
    direction: random() < 0.6 ? 'dr' : 'cr',
    closingBalance: null,
    flagged: false,
    counterpartyLedger: null,
  }));
  const candidates = [...new Set(parties.map(ledgerOf))];
  return { rows, vouchers, candidates };
}
