// Job numbers of a purchase: TallyPrime's jobs of the date's financial year (read once per
// company and year for five minutes; a failed read is not kept) and the picker that chooses
// one or several of them. Without a list the picker is a plain text field.
import { useEffect, useRef, useState } from 'react';
import { invokeCommand } from '../frame/bridge';
import { ComboboxPopup } from '../frame/combobox';

export const jobListMs = 300_000;
export const latestJobsLimit = 30;
export const noJobListText = 'Job list not available: type the job number';

const jobLists = new Map<string, { at: number; jobs: Promise<string[]> }>();

// The financial year (April to March) of an eight-digit date, by the year it starts in.
export function financialYearOf(compact: string): number | null {
  const match = /^(\d{4})(\d{2})\d{2}$/.exec(compact);
  if (!match) return null;
  const year = Number(match[1]);
  return Number(match[2]) >= 4 ? year : year - 1;
}

// The job list of the date's financial year; null for a date that is not eight digits.
export function jobNumbersFor(company: string, date: string | null | undefined): Promise<string[]> | null {
  const compact = (date ?? '').trim();
  const year = financialYearOf(compact);
  if (year === null) return null;
  const key = `${company.trim().toLowerCase()}\u0000${year}`;
  const kept = jobLists.get(key);
  if (kept && Date.now() - kept.at < jobListMs) return kept.jobs;
  const jobs = invokeCommand<string[] | null>('tally_job_numbers', { company, date: compact }).then((list) => (Array.isArray(list) ? list.map(String) : []));
  const entry = { at: Date.now(), jobs };
  jobLists.set(key, entry);
  jobs.catch(() => {
    if (jobLists.get(key) === entry) jobLists.delete(key);
  });
  return jobs;
}

// For suites: a window opened afresh.
export function forgetJobNumbers(): void {
  jobLists.clear();
}

// The job list of a date as a view reads it: null while reading or without a list.
export function useJobList(company: string, date: string | null | undefined): { jobs: string[] | null; loading: boolean } {
  const [state, setState] = useState<{ key: string; jobs: string[] | null; loading: boolean }>({ key: '', jobs: null, loading: false });
  const key = `${company}\u0000${date ?? ''}`;
  useEffect(() => {
    const reading = jobNumbersFor(company, date);
    if (!reading) {
      setState({ key, jobs: null, loading: false });
      return;
    }
    let current = true;
    setState({ key, jobs: null, loading: true });
    reading.then(
      (jobs) => current && setState({ key, jobs, loading: false }),
      () => current && setState({ key, jobs: null, loading: false }),
    );
    return () => {
      current = false;
    };
  }, [company, date, key]);
  return state.key === key ? { jobs: state.jobs, loading: state.loading } : { jobs: null, loading: financialYearOf((date ?? '').trim()) !== null };
}

// Lower-cased letters and digits only, as the search compares jobs.
const searchKey = (text: string) => text.toLowerCase().replace(/[^a-z0-9]/g, '');

export interface JobPickerProps {
  company: string;
  // The date whose financial year gives the list.
  date: string | null | undefined;
  value: readonly string[];
  onChange(jobs: string[]): void;
  multiple: boolean;
  disabled?: boolean;
  label?: string;
}

export function JobPicker({ company, date, value, onChange, multiple, disabled = false, label }: JobPickerProps) {
  const { jobs, loading } = useJobList(company, date);
  if (!loading && (jobs === null || jobs.length === 0)) return <JobText value={value} onChange={onChange} multiple={multiple} disabled={disabled} label={label} />;
  return <JobList jobs={jobs ?? []} loading={loading} value={value} onChange={onChange} multiple={multiple} disabled={disabled} label={label} />;
}

function JobText({ value, onChange, multiple, disabled, label }: { value: readonly string[]; onChange(jobs: string[]): void; multiple: boolean; disabled: boolean; label?: string }) {
  const joined = value.join(', ');
  const [text, setText] = useState(joined);
  useEffect(() => {
    setText((shown) => (readJobs(shown, multiple).join(', ') === joined ? shown : joined));
  }, [joined, multiple]);
  return (
    <input
      type="text"
      aria-label={label}
      className="w-full rounded-md border border-slate-300 px-2 py-1 text-sm"
      placeholder={noJobListText}
      value={text}
      disabled={disabled}
      onChange={(event) => {
        setText(event.target.value);
        onChange(readJobs(event.target.value, multiple));
      }}
    />
  );
}

function readJobs(text: string, multiple: boolean): string[] {
  if (!multiple) return text.trim() === '' ? [] : [text.trim()];
  return text
    .split(',')
    .map((job) => job.trim())
    .filter((job, index, all) => job !== '' && all.indexOf(job) === index);
}

function JobList({ jobs, loading, value, onChange, multiple, disabled, label }: { jobs: readonly string[]; loading: boolean; value: readonly string[]; onChange(jobs: string[]): void; multiple: boolean; disabled: boolean; label?: string }) {
  const [open, setOpen] = useState(false);
  const [query, setQuery] = useState('');
  const box = useRef<HTMLDivElement>(null);

  const listed = new Set(jobs);
  const chosen = new Set(value);
  const wanted = searchKey(query);
  const others = jobs.filter((job) => !chosen.has(job) && (wanted === '' || searchKey(job).includes(wanted)));
  const shown = others.slice(0, latestJobsLimit);
  const typed = query.trim();
  const offerTyped = typed !== '' && !listed.has(typed) && !chosen.has(typed);

  const pick = (job: string) => {
    if (!multiple) {
      onChange([job]);
      setOpen(false);
      setQuery('');
      return;
    }
    onChange(chosen.has(job) ? value.filter((entry) => entry !== job) : [...value, job]);
    setQuery('');
  };
  const keys = {
    enter: () => {
      if (shown.length > 0) pick(shown[0]);
      else if (offerTyped) pick(typed);
    },
    escape: () => setOpen(false),
  };

  return (
    <div className="relative min-w-0">
      <div ref={box} className="flex min-h-[30px] flex-wrap items-center gap-1 rounded-md border border-slate-300 bg-white px-1 py-0.5 text-sm">
        {value.map((job) => (
          <span
            key={job}
            className={`inline-flex items-center gap-1 rounded px-1.5 py-0.5 text-xs ${listed.has(job) || loading ? 'bg-slate-100' : 'bg-amber-100 text-amber-900'}`}
            title={listed.has(job) || loading ? undefined : `${job} is not a Job No in Tally for this year`}
          >
            {job}
            <button type="button" aria-label={`Remove ${job}`} disabled={disabled} onClick={() => onChange(value.filter((entry) => entry !== job))}>
              ×
            </button>
          </span>
        ))}
        <button type="button" aria-label={label} aria-haspopup="listbox" aria-expanded={open} disabled={disabled} className="ml-auto px-1 text-left text-slate-500" onClick={() => setOpen(!open)}>
          {value.length === 0 ? (loading ? 'Reading jobs…' : 'Select job…') : '▾'}
        </button>
      </div>
      {open && (
        <ComboboxPopup anchor={box} width={256} height={340} searchLabel="Search job numbers…" query={query} onQuery={setQuery} keys={keys} className="text-sm">
          <div role="listbox" aria-multiselectable={multiple} className="max-h-72 overflow-y-auto py-1">
            {value.length > 0 && <JobGroup title="Selected" jobs={value} chosen onPick={pick} />}
            {loading ? (
              <p className="px-2 py-1 text-slate-500">Reading jobs from Tally…</p>
            ) : (
              <>
                {shown.length > 0 && <JobGroup title={wanted === '' ? 'Latest jobs' : 'Matches'} jobs={shown} chosen={false} onPick={pick} />}
                {shown.length === 0 && <p className="px-2 py-1 text-slate-500">No job number found.</p>}
              </>
            )}
            {offerTyped && (
              <div role="option" aria-selected={false} className="cursor-pointer px-2 py-1 hover:bg-slate-100" onMouseDown={(event) => event.preventDefault()} onClick={() => pick(typed)}>
                {`Use “${typed}” (not in Tally’s job list)`}
              </div>
            )}
          </div>
          {others.length > shown.length && <p className="border-t border-slate-200 px-2 py-1.5 text-xs text-slate-500">{`Showing ${shown.length} of ${others.length}. Type more to narrow the list.`}</p>}
        </ComboboxPopup>
      )}
    </div>
  );
}

function JobGroup({ title, jobs, chosen, onPick }: { title: string; jobs: readonly string[]; chosen: boolean; onPick(job: string): void }) {
  return (
    <div role="group" aria-label={title}>
      <p className="px-2 pt-1 text-xs font-semibold text-slate-500">{title}</p>
      {jobs.map((job) => (
        <div key={job} role="option" aria-selected={chosen} className={`cursor-pointer px-2 py-1 hover:bg-slate-100 ${chosen ? 'font-semibold' : ''}`} onMouseDown={(event) => event.preventDefault()} onClick={() => onPick(job)}>
          {job}
        </div>
      ))}
    </div>
  );
}
