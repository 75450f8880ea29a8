// The settings page's "Email intake" card of a company linked to an organization: its intake
// address with "Copy", and "Sync email", which asks for a poll at once.
import { useEffect, useState } from 'react';
import type { PlatformOrganization } from '../frame/organizations';
import { errorText } from '../frame/text';
import { intakeAddress } from './inbox-client';
import { requestIntakePoll } from './intake-poll';

export const syncingShownMs = 800;

export function intakeDescription(organizationName: string): string {
  return `Forward invoices and statements to this address. They become tasks for ${organizationName} while this app is open.`;
}

type AddressState = { kind: 'loading' } | { kind: 'found'; address: string } | { kind: 'missing' };

export function EmailIntakeCard({ organization }: { organization: PlatformOrganization }) {
  const [address, setAddress] = useState<AddressState>({ kind: 'loading' });
  const [syncing, setSyncing] = useState(false);

  useEffect(() => {
    let current = true;
    setAddress({ kind: 'loading' });
    intakeAddress(organization.id)
      .then((found) => {
        if (current) setAddress(found === null ? { kind: 'missing' } : { kind: 'found', address: found });
      })
      .catch((failure: unknown) => {
        console.warn('[intake] could not load the intake address', errorText(failure));
        if (current) setAddress({ kind: 'missing' });
      });
    return () => {
      current = false;
    };
  }, [organization.id]);

  useEffect(() => {
    if (!syncing) return;
    const timer = setTimeout(() => setSyncing(false), syncingShownMs);
    return () => clearTimeout(timer);
  }, [syncing]);

  const copy = () => {
    if (address.kind !== 'found') return;
    navigator.clipboard.writeText(address.address).catch((failure: unknown) => console.warn('[intake] copy failed', errorText(failure)));
  };

  return (
    <div className="flex flex-col gap-3">
      {address.kind === 'loading' && <p className="text-sm text-slate-500">Loading the address…</p>}
      {address.kind === 'missing' && <p className="text-sm text-red-700">Could not load the address for this organization.</p>}
      {address.kind === 'found' && (
        <div className="flex min-w-0 items-center gap-2">
          <input
            readOnly
            aria-label="Intake address"
            value={address.address}
            className="min-w-0 flex-1 rounded-md px-3 py-1.5 text-sm ring-1 ring-slate-300"
            onFocus={(event) => event.currentTarget.select()}
          />
          <button type="button" className="rounded-md px-3 py-1.5 text-sm ring-1 ring-slate-300" onClick={copy}>
            Copy
          </button>
        </div>
      )}
      <div>
        <button
          type="button"
          className="rounded-md px-3 py-1.5 text-sm ring-1 ring-slate-300 disabled:opacity-50"
          disabled={syncing}
          onClick={() => {
            setSyncing(true);
            requestIntakePoll();
          }}
        >
          {syncing ? 'Syncing…' : 'Sync email'}
        </button>
      </div>
    </div>
  );
}
