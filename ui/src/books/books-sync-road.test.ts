// The books sync down the whole road: the real program between the page and the TallyPrime
// double, with ACME Traders known to the double but not open in it (as after the bookkeeper
// closed the company), and the platform double holding ACME's organization and ledger list.
// The company's identity is the one an earlier run kept in web storage.
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, expect, it, vi } from 'vitest';
import { companyIdentityStorageKey, forgetOrganizationMemory } from '../frame/organizations';
import { forgetSettingsStore, loadSettings } from '../frame/settings';
import { describeWithProgram, fixtureFolder, type Program, startProgram } from '../testing/program';
import { booksSyncView, forgetBooksSyncMemory, syncBooksRange } from './books-sync';
import { notOpenText } from './books-reader';
import { forgetLedgerListMemory } from './ledger-list';

const acme = 'ACME Traders';
const identity = { guid: '5f2c1a7e-0000-4000-8000-acme00000001', booksFrom: '2024-04-01' };
const organization = { id: 'org-acme', name: 'ACME', booksSource: 'tally', tallyCompanyGuid: identity.guid, tallyBooksFrom: identity.booksFrom };

describeWithProgram('the books sync of a company TallyPrime has not open', { timeout: 120_000 }, () => {
  let program: Program;
  const scratch = mkdtempSync(join(tmpdir(), 'zorvane-books-road-'));

  beforeAll(async () => {
    // The small company with ACME Traders closed.
    const fixture = JSON.parse(readFileSync(join(fixtureFolder, 'small_company.json'), 'utf8')) as { companies: { name: string; loaded?: boolean }[] };
    for (const company of fixture.companies) if (company.name === acme) company.loaded = false;
    const path = join(scratch, 'closed_company.json');
    writeFileSync(path, JSON.stringify(fixture));
    program = await startProgram({ tallyFixture: path, settings: { tallyCompany: acme } });
  }, 60_000);
  afterAll(async () => {
    await program?.stop();
    rmSync(scratch, { recursive: true, force: true });
  });

  it('ends where the sync started with the company named as not open, and stores nothing', async () => {
    for (const level of ['info', 'warn'] as const) vi.spyOn(console, level).mockImplementation(() => {});
    forgetBooksSyncMemory();
    forgetLedgerListMemory();
    forgetOrganizationMemory();
    forgetSettingsStore();
    window.localStorage.clear();
    window.localStorage.setItem(`${companyIdentityStorageKey}:${acme}`, JSON.stringify(identity));
    const platform = program.platform;
    await platform.control('organizations', { answer: 'normal', organizations: [organization] });
    await platform.control('books', { org: organization.id, forgetCopy: true, masterAlterId: 40, ledgers: [{ name: 'Cash', guid: 'g-cash' }] });

    await syncBooksRange(acme, { kind: 'months', from: '2024-04', to: '2024-05' });

    // TallyPrime's refusal, in the words the settings section shows in the error style.
    expect(booksSyncView(acme)).toMatchObject({ phase: 'error', message: notOpenText(acme) });
    expect(notOpenText(acme)).toBe('"ACME Traders" is not open in Tally.');
    // The double was asked for the company by name, and refused it.
    expect(program.tallyRequests().some((request) => request.company === acme && (request.body ?? '').includes('<ID>BooksSync</ID>'))).toBe(true);
    // Nothing reached the copy: no voucher, no finished month, no month left open.
    expect(await platform.requests('books-vouchers')).toEqual([]);
    expect(await platform.requests('books-months-finish')).toEqual([]);
    const copy = (await platform.control(`books?org=${organization.id}`)) as { vouchers: unknown[]; months: unknown[] };
    expect(copy.vouchers).toEqual([]);
    expect(copy.months).toEqual([]);
    expect((await loadSettings()).booksOpenMonths[acme]).toBeUndefined();
    expect(booksSyncView(acme).months).toEqual([]);
  });
});
