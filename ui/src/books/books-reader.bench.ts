// The books reader on big replies: 50,000 ledgers (two opening bills, three address lines
// and two user-defined fields each) cleaned, read and turned into records (target under 4 s),
// and the cleaning of 100 MB against a copy of the same text made in slices (target within
// 3x: the text has something to clean every 400 characters, so the cleaning must build a new
// string, and a copy is the least that costs), with a plain indexOf scan beside them. Peak
// heap of the ledger read is printed beside the reply's size (the target: under 3 times the
// text).
//   npm --prefix ui run bench -- books-reader
import { afterAll, bench, describe } from 'vitest';
import { median, timed, verdict } from '../testing/bench-report';
import { readLedgerRow, readTallyRows } from './books-reader';
import { cleanTallyReply } from './reply-cleaning';

function ledger(index: number): string {
  const id = String(index).padStart(6, '0');
  return (
    `<LEDGER NAME="Party ${id}" RESERVEDNAME=""><PARENT TYPE="String">Sundry Debtors</PARENT><GUID TYPE="String">5f2c1a7e-0000-4000-8000-${id}000000</GUID>` +
    `<OPENINGBALANCE>-${index}.00</OPENINGBALANCE><PARTYGSTIN>29AAACG${id.slice(2)}A1Z5</PARTYGSTIN><ISBILLWISEON>Yes</ISBILLWISEON><LEDGERSTATENAME>Karnataka</LEDGERSTATENAME>` +
    `<ADDRESS.LIST TYPE="String"><ADDRESS>${index} MG Road</ADDRESS><ADDRESS>Shivajinagar</ADDRESS><ADDRESS>Bengaluru 560001</ADDRESS></ADDRESS.LIST>` +
    `<BILLALLOCATIONS.LIST><NAME>INV-${id}-1</NAME><BILLDATE>20240315</BILLDATE><OPENINGBALANCE>-100.00</OPENINGBALANCE><BILLCREDITPERIOD JD="45395" P="30 Days">30 Days</BILLCREDITPERIOD></BILLALLOCATIONS.LIST>` +
    `<BILLALLOCATIONS.LIST><NAME>INV-${id}-2</NAME><BILLDATE>20240320</BILLDATE><OPENINGBALANCE>-200.00</OPENINGBALANCE></BILLALLOCATIONS.LIST>` +
    `<UDF:SALESMAN.LIST DESC="\`Salesman\`" INDEX="30"><UDF:SALESMAN DESC="\`Salesman\`">Ravi</UDF:SALESMAN></UDF:SALESMAN.LIST>` +
    `<UDF:REGION.LIST DESC="\`Region\`" INDEX="31"><UDF:REGION DESC="\`Region\`">South&#4;</UDF:REGION></UDF:REGION.LIST></LEDGER>\r\n`
  );
}

const ledgerReply = `<ENVELOPE><HEADER><STATUS>1</STATUS></HEADER><BODY><DATA><COLLECTION>${Array.from({ length: 50_000 }, (_, index) => ledger(index)).join('')}</COLLECTION></DATA></BODY></ENVELOPE>`;

// About 100 MB of export text with a character reference, a control character and a
// surrogate pair now and then.
const block = '<VOUCHER><NARRATION>Paid &#55357;&#56832; rent\u0004 for April</NARRATION><AMOUNT>-25000.00</AMOUNT></VOUCHER>\r\n'.padEnd(400, ' ');
const bigText = block.repeat(Math.ceil(100_000_000 / block.length));

function readLedgers(): number {
  return readTallyRows(ledgerReply, 'LEDGER', readLedgerRow).rows.length;
}

// Peak heap growth while reading, sampled every 1,000 rows.
function peakHeapOfRead(): number {
  const base = process.memoryUsage().heapUsed;
  let peak = base;
  let seen = 0;
  readTallyRows(ledgerReply, 'LEDGER', (row) => {
    seen += 1;
    if (seen % 1000 === 0) peak = Math.max(peak, process.memoryUsage().heapUsed);
    return readLedgerRow(row);
  });
  return peak - base;
}

// The text copied into a new string, in slices of a block's length.
function copyInSlices(text: string): string {
  const slices: string[] = [];
  for (let at = 0; at < text.length; at += block.length) slices.push(text.slice(at, at + block.length));
  return slices.join('');
}

const peak = peakHeapOfRead();
const reads: number[] = [];
const cleanings: number[] = [];
const copies: number[] = [];
afterAll(() => {
  verdict('50,000 ledgers cleaned, read and turned into records under 4 s', reads, 4000);
  verdict('peak heap growth of the 50,000-ledger read under 3x the text (UTF-16)', [peak / (ledgerReply.length * 2)], 3, (value) => `${value.toFixed(2)}x`);
  const ratios = copies.map((took, index) => cleanings[index]! / took);
  verdict(`cleaning 100 MB within 3x of a copy of the text (median copy ${copies.length > 0 ? median(copies).toFixed(0) : '-'} ms)`, ratios, 3, (value) => `${value.toFixed(2)}x`);
});
console.log(
  `[books-reader] reply ${(ledgerReply.length / 1e6).toFixed(1)} M characters (${((ledgerReply.length * 2) / 1e6).toFixed(1)} MB as UTF-16); ` +
    `peak heap growth while reading ${(peak / 1e6).toFixed(1)} MB (${(peak / (ledgerReply.length * 2)).toFixed(2)}× the text)`,
);

describe('books reader', () => {
  bench('50,000 ledgers cleaned, read and turned into records', () => {
    if (timed(reads, readLedgers) !== 50_000) throw new Error('rows lost');
  }, { iterations: 3, warmupIterations: 1 });
});

describe('cleaning 100 MB', () => {
  // Each turn cleans, then copies: a pair of figures that saw the same load.
  bench('cleanTallyReply, then a copy of the text in slices', () => {
    timed(cleanings, () => cleanTallyReply(bigText));
    if (timed(copies, () => copyInSlices(bigText)).length !== bigText.length) throw new Error('text lost');
  }, { iterations: 3, warmupIterations: 1 });
  bench('indexOf scan for "&#"', () => {
    let count = 0;
    for (let at = bigText.indexOf('&#'); at >= 0; at = bigText.indexOf('&#', at + 2)) count += 1;
    if (count === 0) throw new Error('nothing found');
  }, { iterations: 3, warmupIterations: 1 });
});
