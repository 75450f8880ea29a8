// The signed-in side until the application frame arrives: the TallyPrime connection, the
// status button and the open companies with the selected one.
import { useEffect, useState } from 'react';
import { invokeCommand } from '../frame/bridge';
import { statusWord, TallyStatusButton, useCompanies, useTallyStatus } from '../frame/tally-status';
import { errorText } from '../frame/text';

export default function HomePage() {
  const { status } = useTallyStatus();
  const { companies, company, loading, error, selectCompany, refreshCompanies } = useCompanies(status.running);
  const [connection, setConnection] = useState('…');
  const [selectError, setSelectError] = useState<string | null>(null);
  useEffect(() => {
    invokeCommand<[string, number]>('tally_get_config').then(
      ([host, port]) => setConnection(`${host}:${port}`),
      (failure: unknown) => setConnection(errorText(failure)),
    );
  }, []);
  const pick = (name: string) => {
    setSelectError(null);
    selectCompany(name).catch((failure: unknown) => setSelectError(errorText(failure)));
  };
  return (
    <main className="min-h-full bg-stone-50 px-8 py-6 text-slate-900">
      <TallyStatusButton />
      <header className="flex items-center gap-3">
        <img src="/logo.svg" alt="" className="size-9" />
        <h1 className="font-serif text-4xl">Zorvane</h1>
      </header>
      <section className="mt-8 max-w-xl rounded-xl bg-white p-5 shadow-sm ring-1 ring-slate-200" aria-label="Tally">
        <p className="text-sm text-slate-600">
          TallyPrime at <span data-testid="tally-connection" className="font-medium text-slate-900">{connection}</span>
          {': '}
          <span data-testid="tally-status" className="font-medium text-slate-900">{statusWord(status)}</span>
        </p>
        <p className="mt-3 text-sm">
          Company: <span data-testid="selected-company" className="font-medium">{company === '' ? 'None selected' : company}</span>
        </p>
        <div className="mt-4 flex items-center justify-between">
          <h2 className="text-sm font-semibold">Companies</h2>
          <button
            type="button"
            className="text-sm font-medium text-emerald-800 disabled:text-slate-400"
            disabled={!status.running || loading}
            onClick={() => void refreshCompanies()}
          >
            {loading ? 'Refreshing…' : 'Refresh companies'}
          </button>
        </div>
        {companies.length === 0 ? (
          <p className="mt-2 text-sm text-slate-500">{status.running ? 'No companies open' : 'Check Tally status to list the open companies.'}</p>
        ) : (
          <ul className="mt-2 flex flex-col gap-1" aria-label="Open companies">
            {companies.map((name) => (
              <li key={name}>
                <button
                  type="button"
                  aria-pressed={name === company}
                  className="w-full rounded-md px-3 py-1.5 text-left text-sm hover:bg-slate-100 aria-pressed:bg-emerald-50 aria-pressed:font-medium"
                  onClick={() => pick(name)}
                >
                  {name}
                </button>
              </li>
            ))}
          </ul>
        )}
        {(error ?? selectError) !== null && (
          <p className="mt-2 text-sm text-red-700" role="alert">
            {error ?? selectError}
          </p>
        )}
      </section>
    </main>
  );
}
