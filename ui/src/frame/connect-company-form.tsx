// The form that creates a platform organization for a TallyPrime company without one.
// Prefilled from the company's details in TallyPrime; only companies in India (or with no
// country) can be connected for now.
import { useEffect, useState } from 'react';
import { LoaderCircle } from 'lucide-react';
import { invokeCommand } from './bridge';
import { DateField } from './date-field';
import { type CompanyIdentity, createOrganization, type PlatformOrganization } from './organizations';
import { errorText } from './text';

interface CompanyDetails {
  countryName?: string | null;
  stateName?: string | null;
  pincode?: string | null;
  address?: string[] | null;
}

const fieldNames = ['organization name', 'incorporation date', 'address', 'city', 'state', 'PIN code'] as const;

export function ConnectCompanyForm({ company, identity, onConnected }: { company: string; identity: CompanyIdentity; onConnected(organization: PlatformOrganization): void }) {
  const [name, setName] = useState(company);
  const [incorporationDate, setIncorporationDate] = useState('');
  const [address, setAddress] = useState('');
  const [city, setCity] = useState('');
  const [state, setState] = useState('');
  const [pin, setPin] = useState('');
  const [country, setCountry] = useState<string | null>(null);
  const [sending, setSending] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let current = true;
    invokeCommand<CompanyDetails | null>('tally_get_company_details', { company }).then(
      (details) => {
        if (!current || !details) return;
        const countryName = details.countryName?.trim() ?? '';
        setCountry(countryName === '' ? null : countryName);
        const lines = (details.address ?? []).filter((line) => typeof line === 'string' && line.trim() !== '');
        if (lines.length > 0) setAddress((value) => (value === '' ? lines.join(', ') : value));
        if (details.stateName) setState((value) => (value === '' ? details.stateName! : value));
        if (details.pincode) setPin((value) => (value === '' ? details.pincode! : value));
      },
      (failure: unknown) => console.warn('[ledger-org] company details unavailable', failure),
    );
    return () => {
      current = false;
    };
  }, [company]);

  const values = [name, incorporationDate, address, city, state, pin];
  const missing = fieldNames.filter((_, index) => values[index]!.trim() === '');
  const outsideIndia = country !== null && country.toLowerCase() !== 'india';
  const canSend = missing.length === 0 && !outsideIndia && !sending;

  const send = async () => {
    setSending(true);
    setError(null);
    try {
      const organization = await createOrganization({
        company: identity,
        name: name.trim(),
        incorporationDate,
        addressLine1: address.trim(),
        addressCity: city.trim(),
        addressState: state.trim(),
        addressPostalCode: pin.trim(),
      });
      onConnected(organization);
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setSending(false);
    }
  };

  const field = (label: string, value: string, set: (value: string) => void, extra: Record<string, unknown> = {}) => (
    <label className="flex min-w-0 flex-col gap-1 text-sm">
      <span className="font-medium">{label}</span>
      <input className="w-full min-w-0 rounded-md border border-slate-300 px-2 py-1.5" value={value} onChange={(event) => set(event.target.value)} {...extra} />
    </label>
  );

  return (
    <form
      className="@container flex flex-col gap-3"
      aria-label="Connect company"
      onSubmit={(event) => {
        event.preventDefault();
        if (canSend) void send();
      }}
    >
      <div>
        <h3 className="font-semibold">Connect {company} to Zorvane</h3>
        <p className="mt-1 text-sm text-slate-600">
          This creates a Zorvane organization for this Tally company. Your agent rules are kept there, so the Zorvane team can review and improve them with you. The organization is read-only on the web: your books stay in Tally.
        </p>
      </div>
      {field('Organization name', name, setName)}
      <DateField label="Incorporation date" name="incorporationDate" value={incorporationDate} onChange={setIncorporationDate} hint="Not set yet. Choose the date." />
      {field('Address', address, setAddress)}
      <div className="grid grid-cols-1 gap-2 @sm:grid-cols-3">
        {field('City', city, setCity)}
        {field('State', state, setState)}
        {field('PIN code', pin, setPin)}
      </div>
      {outsideIndia && <p className="text-sm text-amber-800">Tally lists this company in {country}. Only companies in India can be connected for now.</p>}
      {error !== null && (
        <p className="text-sm text-red-700" role="alert">
          {error}
        </p>
      )}
      <div className="flex items-center gap-3">
        <button type="submit" disabled={!canSend} className="inline-flex items-center gap-2 rounded-lg bg-emerald-800 px-4 py-2 text-sm font-medium text-white disabled:opacity-50">
          {sending && <LoaderCircle className="size-4 animate-spin" aria-hidden="true" />}
          {sending ? 'Connecting…' : 'Create organization'}
        </button>
        {missing.length > 0 && <span className="text-sm text-slate-500">Still needed: {missing.join(', ')}.</span>}
      </div>
    </form>
  );
}
