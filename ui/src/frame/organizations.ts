// Which platform organization belongs to a TallyPrime company. A company is recognised by
// its identity (its GUID and the date its books begin), never by its name, since names
// repeat and change. Lookups tell the back end the link (it needs it for its own platform
// calls) and record it in the settings; the connect form creates an organization when
// none exists.
import { invokeCommand } from './bridge';
import { jsonRequest, platformFetch, readPlatformData, readSession } from './platform';
import { upsertSyncMapping } from './settings';

export interface CompanyIdentity {
  guid: string;
  booksFrom: string;
}

export interface PlatformOrganization {
  id: string;
  name: string;
  booksSource: string;
  tallyCompanyGuid: string;
  tallyBooksFrom: string;
  role?: string;
}

export const companyIdentityStorageKey = 'zorvane.tally.companyIdentity.v2';
export const organizationListLifetimeMs = 60_000;

const identities = new Map<string, CompanyIdentity>();
const organizationsByIdentity = new Map<string, PlatformOrganization>();
let organizationList: { askedAt: number; answer: Promise<PlatformOrganization[]> } | null = null;
let lastLinkedName: string | null = null;
const recordedMappings = new Set<string>();
const linkListeners = new Set<() => void>();

function identityKey(identity: CompanyIdentity): string {
  return `${identity.guid}|${identity.booksFrom}`;
}

function storageKey(name: string): string {
  return `${companyIdentityStorageKey}:${name}`;
}

function storedIdentity(name: string): CompanyIdentity | null {
  try {
    const text = window.localStorage.getItem(storageKey(name));
    if (text === null) return null;
    const value: unknown = JSON.parse(text);
    if (value === null || typeof value !== 'object') return null;
    const { guid, booksFrom } = value as { guid?: unknown; booksFrom?: unknown };
    return typeof guid === 'string' && typeof booksFrom === 'string' ? { guid, booksFrom } : null;
  } catch {
    return null;
  }
}

// The identity already read in this run or an earlier one, without asking TallyPrime; null
// when none was.
export function knownCompanyIdentity(name: string): CompanyIdentity | null {
  return identities.get(name) ?? storedIdentity(name);
}

// One read per company at a time: callers that ask while it runs share it.
const identityReads = new Map<string, Promise<CompanyIdentity>>();

export function companyIdentity(name: string): Promise<CompanyIdentity> {
  const known = identities.get(name);
  if (known) return Promise.resolve(known);
  let read = identityReads.get(name);
  if (!read) {
    read = readCompanyIdentity(name).finally(() => identityReads.delete(name));
    identityReads.set(name, read);
  }
  return read;
}

async function readCompanyIdentity(name: string): Promise<CompanyIdentity> {
  let answer: CompanyIdentity;
  try {
    const read = await invokeCommand<{ guid: string; booksFrom: string }>('tally_get_company_identity', { company: name });
    answer = { guid: String(read?.guid ?? '').trim(), booksFrom: String(read?.booksFrom ?? '').trim() };
  } catch (failure) {
    // TallyPrime cannot be asked: an identity read in an earlier run still serves.
    const stored = storedIdentity(name);
    if (stored) return stored;
    throw failure;
  }
  if (answer.guid === '') throw new Error(`Tally did not return a GUID for "${name}".`);
  identities.set(name, answer);
  try {
    window.localStorage.setItem(storageKey(name), JSON.stringify({ guid: answer.guid, booksFrom: answer.booksFrom }));
  } catch {
    // Web storage full or refused: memory still has it.
  }
  return answer;
}

// The user's organizations, one request shared by every caller for 60 s; a failed request
// is forgotten at once so the next caller asks again.
export function listOrganizations(): Promise<PlatformOrganization[]> {
  const now = Date.now();
  if (organizationList && now - organizationList.askedAt < organizationListLifetimeMs) return organizationList.answer;
  const entry = {
    askedAt: now,
    answer: platformFetch('/api/organizations').then((response) => readPlatformData<PlatformOrganization[] | null>(response)).then(
      (list) => list ?? [],
    ),
  };
  organizationList = entry;
  entry.answer.catch(() => {
    if (organizationList === entry) organizationList = null;
  });
  return entry.answer;
}

function shareLink(company: string, organization: PlatformOrganization): void {
  invokeCommand('documents_set_company_organization', { company, organizationId: organization.id }).catch((failure: unknown) =>
    console.warn('[ledger-org] could not share the organization link', failure),
  );
}

export async function organizationForCompany(name: string): Promise<PlatformOrganization | null> {
  const company = name.trim();
  if (company === '') return null;
  const identity = await companyIdentity(company);
  const key = identityKey(identity);
  const known = organizationsByIdentity.get(key);
  if (known) {
    shareLink(company, known);
    await recordMapping(company, identity, known);
    return known;
  }
  const organizations = await listOrganizations();
  const found = organizations.find(
    (organization) =>
      organization.booksSource === 'tally' &&
      organization.tallyCompanyGuid === identity.guid &&
      organization.tallyBooksFrom === identity.booksFrom,
  );
  if (!found) return null;
  organizationsByIdentity.set(key, found);
  shareLink(company, found);
  await recordMapping(company, identity, found);
  return found;
}

// The company's sync mapping, recorded once per run for each company and organization,
// whichever way the link became known (found in the list, or made by the connect form), so
// "Active syncs" lists a connected company at once.
async function recordMapping(company: string, identity: CompanyIdentity, organization: PlatformOrganization): Promise<void> {
  const key = `${company}|${identityKey(identity)}|${organization.id}|${organization.name}`;
  if (recordedMappings.has(key)) return;
  recordedMappings.add(key);
  try {
    await upsertSyncMapping({
      tallyCompany: company,
      tallyCompanyGuid: identity.guid,
      tallyBooksFrom: identity.booksFrom,
      organizationId: organization.id,
      organizationName: organization.name,
    });
  } catch (failure) {
    recordedMappings.delete(key);
    console.warn('[ledger-org] could not record the sync mapping', failure);
  }
}

// Looks the selected company up without waiting, once per name; a failed or signed-out
// lookup forgets the name so a later selection tries again.
export function linkCompanyInBackground(name: string): void {
  const company = name.trim();
  if (company === '' || company === lastLinkedName) return;
  lastLinkedName = company;
  const forget = () => {
    if (lastLinkedName === company) lastLinkedName = null;
  };
  void (async () => {
    try {
      const session = await readSession();
      if (!session) {
        forget();
        return;
      }
      await organizationForCompany(company);
    } catch {
      forget();
    }
  })();
}

function tellListeners(): void {
  for (const listener of Array.from(linkListeners)) listener();
}

export function onOrganizationLinksChanged(listener: () => void): () => void {
  linkListeners.add(listener);
  return () => linkListeners.delete(listener);
}

// At every sign-in and sign-out: the links belong to the account. Identities stay.
export function clearOrganizationLinks(): void {
  organizationsByIdentity.clear();
  recordedMappings.clear();
  organizationList = null;
  lastLinkedName = null;
  tellListeners();
  invokeCommand('documents_clear_company_organizations').catch(() => {});
}

export interface NewOrganization {
  company: CompanyIdentity;
  name: string;
  incorporationDate: string;
  addressLine1: string;
  addressCity: string;
  addressState: string;
  addressPostalCode: string;
}

export async function createOrganization(input: NewOrganization): Promise<PlatformOrganization> {
  const body = {
    name: input.name,
    incorporationDate: input.incorporationDate,
    addressLine1: input.addressLine1,
    addressCity: input.addressCity,
    addressState: input.addressState,
    addressPostalCode: input.addressPostalCode,
    tallyCompanyGuid: input.company.guid,
    tallyBooksFrom: input.company.booksFrom,
    organizationType: 'company',
    countryCode: 'IN',
  };
  const created = await readPlatformData<PlatformOrganization>(await platformFetch('/api/organizations', jsonRequest('POST', body)));
  const organization = { ...created, role: 'owner' };
  organizationsByIdentity.set(identityKey(input.company), organization);
  organizationList = null;
  tellListeners();
  return organization;
}

// For test suites: the memory of a fresh page.
export function forgetOrganizationMemory(): void {
  identities.clear();
  identityReads.clear();
  organizationsByIdentity.clear();
  recordedMappings.clear();
  organizationList = null;
  lastLinkedName = null;
  linkListeners.clear();
}
