// A holding page until the task board arrives: the product's name and the TallyPrime
// connection the back end uses, checked once when the page opens.
import { useEffect, useState } from 'react';
import { BookOpenCheck } from 'lucide-react';
import { invokeCommand } from '../frame/bridge';
import { errorText } from '../frame/text';

interface TallyStatus {
  running: boolean;
  company: string | null;
  checked: boolean;
}

export default function StartPage() {
  const [connection, setConnection] = useState('…');
  const [status, setStatus] = useState('Checking…');
  useEffect(() => {
    invokeCommand<[string, number]>('tally_get_config').then(
      ([host, port]) => setConnection(`${host}:${port}`),
      (failure: unknown) => setConnection(errorText(failure)),
    );
    invokeCommand<TallyStatus>('tally_check_status').then(
      (answer) => setStatus(answer.running ? 'reachable' : 'not reachable'),
      (failure: unknown) => setStatus(errorText(failure)),
    );
  }, []);
  return (
    <main className="flex h-full flex-col items-center justify-center gap-6 bg-stone-50 px-8 text-slate-900">
      <div className="flex items-center gap-3">
        <img src="/logo.svg" alt="" className="size-12" />
        <h1 className="font-serif text-5xl">Zorvane</h1>
      </div>
      <p className="max-w-md text-center text-base text-slate-600">
        The desktop companion for books kept in TallyPrime. The pages of the interface arrive here step by step.
      </p>
      <p className="flex items-center gap-2 rounded-lg bg-white px-4 py-2 text-sm shadow-sm ring-1 ring-slate-200">
        <BookOpenCheck className="size-4 text-emerald-700" aria-hidden="true" />
        <span>
          TallyPrime at <span data-testid="tally-connection" className="font-medium">{connection}</span>
          {': '}
          <span data-testid="tally-status" className="font-medium">{status}</span>
        </span>
      </p>
    </main>
  );
}
