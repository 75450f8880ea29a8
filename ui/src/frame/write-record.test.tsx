import { afterEach, describe, expect, it } from 'vitest';
import { render, unmountAll } from '../testing/render';
import { isRefusal, journalEntryOf, refusedByTally, voucherNamedIn, writeOutcome, WriteRecord } from './write-record';

afterEach(async () => {
  await unmountAll();
});

const texts = { written: 'Recorded in Tally as Journal 13', refused: 'Not recorded in Tally.' };

describe('the outcome of a finished write', () => {
  it.each([
    ['written', { state: 'output-available', output: { recorded: true, voucherNumber: '13' } }, 'written', 'Recorded in Tally as Journal 13', []],
    ['refused by the check', { state: 'output-available', output: { recorded: false, problems: ['No ledger named Rent Deposit in Tally.'] } }, 'refused', 'Not recorded in Tally.', ['No ledger named Rent Deposit in Tally.']],
    ['refused with a reason', { state: 'output-available', output: { recorded: false, reason: 'Only open invoice tasks can be recorded as payables.' } }, 'refused', 'Not recorded in Tally.', ['Only open invoice tasks can be recorded as payables.']],
    ['a deletion TallyPrime refused', { state: 'output-available', output: { ok: false, message: "Voucher with Voucher Number 'PY-9' does not exist!", deleted: 0 } }, 'refused', 'Not recorded in Tally.', ["Voucher with Voucher Number 'PY-9' does not exist!"]],
    ['a set that stopped', { state: 'output-available', output: { saved: [{ name: 'A', action: 'created' }], failed: { name: 'B', error: 'Group X does not exist' }, notSaved: [] } }, 'refused', 'Not recorded in Tally.', ['Group X does not exist']],
    ['TallyPrime refused the import', { state: 'output-error', errorText: "Tally did not create the Journal: Ledger 'Rent' does not exist!" }, 'refused', 'Tally refused it. Nothing was written.', ["Tally did not create the Journal: Ledger 'Rent' does not exist!"]],
    ['failed', { state: 'output-error', errorText: 'Could not reach Tally at localhost:9000' }, 'failed', 'Failed. Check Tally before trying again.', ['Could not reach Tally at localhost:9000']],
    ['cancelled in the chat', { state: 'output-denied', output: { denied: true, message: 'User denied record_journal.' } }, 'cancelled', 'Cancelled. Nothing was written to Tally.', []],
    ['rejected with a reason', { state: 'output-denied', errorText: 'Use the March rent ledger' }, 'cancelled', 'Cancelled. Nothing was written to Tally.', ['Use the March rent ledger']],
  ])('%s', (_name, call, kind, text, reasons) => {
    expect(writeOutcome(call, texts)).toMatchObject({ kind, text, reasons });
  });

  it('a call under way has no outcome', () => {
    expect(writeOutcome({ state: 'input-available' }, texts)).toBeNull();
    expect(writeOutcome({ state: 'approval-requested' }, texts)).toBeNull();
  });

  it('answers that wrote are no refusals; problems beside a success flag do not make one', () => {
    expect(isRefusal({ recorded: true, voucherNumber: '13' })).toBe(false);
    expect(isRefusal({ saved: true, problems: ['note'] })).toBe(false);
    expect(isRefusal({ status: 'snoozed' })).toBe(false);
    expect(isRefusal('raw text')).toBe(false);
  });

  it("knows TallyPrime's refusals from other failures", () => {
    expect(refusedByTally('Tally rejected the voucher (created=0, errors=1)')).toBe(true);
    expect(refusedByTally('Tally did not save ledger Rent: …')).toBe(true);
    expect(refusedByTally('Tally did not answer in 30 s')).toBe(false);
    expect(refusedByTally('The journal is not balanced')).toBe(false);
  });

  it('reads the voucher a back-end answer names', () => {
    expect(voucherNamedIn('Recorded INV-7 as a payable of 1180.00 to Initech Supplies (Purchase 42, MasterID 77)')).toEqual({ voucherType: 'Purchase', voucherNumber: '42' });
    expect(voucherNamedIn('Recorded INV-7 as a payable (Purchase, MasterID 77)')).toBeNull();
    expect(voucherNamedIn(null)).toBeNull();
  });
});

describe('the record', () => {
  it('shows the outcome and the entry first, the JSON only behind a closed "Details"', async () => {
    const input = { date: '20240430', narration: 'Rent', lines: [{ ledger: 'Office Rent', side: 'debit', amount: 150000 }, { ledger: 'Bank', side: 'credit', amount: 150000 }] };
    const output = { recorded: true, voucherNumber: '13', date: '20240430', total: 150000 };
    const outcome = writeOutcome({ state: 'output-available', output }, texts)!;
    const { VoucherView } = await import('./entry-view');
    const { container } = await render(
      <WriteRecord outcome={outcome} input={input} output={output}>
        <VoucherView entry={journalEntryOf(input, 'Larkspur Textiles', '13')} />
      </WriteRecord>,
    );
    expect(container.querySelector('[data-write-outcome="written"]')!.textContent).toBe('Recorded in Tally as Journal 13');
    expect(container.querySelector('[data-entry="type"]')!.textContent).toBe('Journal 13');
    expect(container.querySelector('[data-entry="date"]')!.textContent).toBe('30-04-2024');
    expect(container.querySelector('[data-entry-total]')!.textContent).toContain('Rs 1,50,000.00');
    const details = container.querySelector<HTMLDetailsElement>('details[data-write-details]')!;
    expect(details.open).toBe(false);
    expect(details.textContent).toContain('"voucherNumber": "13"');
    expect(details.textContent).toContain('"date": "20240430"');
  });
});
