// The round "Rule activity" button at the top right of every page: a spinner and the count
// while rule runs go on, else an icon with a dot when rule tasks wait for the person. Its
// sheet loads only when first opened, so the frame's chunk stays small.
import { Activity, LoaderCircle } from 'lucide-react';
import { lazy, Suspense, useEffect, useRef, useState } from 'react';
import { useNavigate } from 'react-router';
import { useEventListener } from '../frame/use-event-listener';
import { errorText } from '../frame/text';
import { taskList, tasksChangedEvent } from '../tasks/task-store';
import type { TaskRecord } from '../tasks/task-types';
import { waitingTasks } from './activity-text';
import { type LiveEntry, liveEntries, subscribeLiveActivity } from './live-activity';

const RuleActivitySheet = lazy(() => import('./rule-activity-sheet').then((module) => ({ default: module.RuleActivitySheet })));

export function useLiveEntries(): LiveEntry[] {
  const [entries, setEntries] = useState<LiveEntry[]>(liveEntries);
  useEffect(() => {
    setEntries(liveEntries());
    return subscribeLiveActivity(setEntries);
  }, []);
  return entries;
}

// The open rule tasks, read again on every "tasks-changed": one read at a time and at most
// one more asked for meanwhile; a failed read keeps the last list.
export function useOpenRuleTasks(): TaskRecord[] {
  const [tasks, setTasks] = useState<TaskRecord[]>([]);
  const reading = useRef(false);
  const again = useRef(false);
  const mounted = useRef(true);
  const read = async () => {
    if (reading.current) {
      again.current = true;
      return;
    }
    reading.current = true;
    try {
      do {
        again.current = false;
        try {
          const list = await taskList({ types: ['handle_document'], statuses: ['open'] });
          if (mounted.current) setTasks(list);
        } catch (failure) {
          console.warn('[rules] could not read the waiting tasks', errorText(failure));
        }
      } while (again.current && mounted.current);
    } finally {
      reading.current = false;
    }
  };
  useEffect(() => {
    mounted.current = true;
    void read();
    return () => {
      mounted.current = false;
    };
    // One read at start; later ones come with "tasks-changed".
  }, []);
  useEventListener(tasksChangedEvent, () => void read());
  return tasks;
}

export function RuleActivityButton() {
  const entries = useLiveEntries();
  const tasks = useOpenRuleTasks();
  const [open, setOpen] = useState(false);
  const navigate = useNavigate();
  const waiting = waitingTasks(tasks, entries);
  const running = entries.length;
  const title = running > 0 ? `${running} document${running === 1 ? '' : 's'} being handled by rules` : 'Rule activity';
  return (
    <>
      <button
        type="button"
        aria-label="Rule activity"
        title={title}
        onClick={() => setOpen(true)}
        className="relative flex h-8 min-w-8 items-center justify-center gap-1 rounded-full border border-slate-200 px-2 text-slate-600 hover:bg-slate-100"
      >
        {running > 0 ? (
          <>
            <LoaderCircle className="size-4 animate-spin" aria-hidden="true" />
            <span className="text-xs font-medium" data-testid="rule-activity-count">
              {running}
            </span>
          </>
        ) : (
          <Activity className="size-4" aria-hidden="true" />
        )}
        {running === 0 && waiting.length > 0 && <span className="absolute top-0 right-0 size-2 rounded-full bg-amber-500" data-testid="rule-activity-dot" aria-hidden="true" />}
      </button>
      {open && (
        <Suspense fallback={null}>
          <RuleActivitySheet
            entries={entries}
            waiting={waiting}
            onClose={() => setOpen(false)}
            onOpenTask={(taskId) => {
              setOpen(false);
              navigate(`/tasks?task=${encodeURIComponent(taskId)}`);
            }}
          />
        </Suspense>
      )}
    </>
  );
}
