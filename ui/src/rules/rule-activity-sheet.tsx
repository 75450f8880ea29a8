// The "Rule activity" sheet: what runs now, with its activity and elapsed time (ticking once
// a second only while something runs), and the rule tasks that wait for the person.
import { useEffect, useState } from 'react';
import { Modal } from '../frame/modal';
import type { TaskRecord } from '../tasks/task-types';
import { activityText, elapsedText, taskPhase, waitingText } from './activity-text';
import type { LiveEntry } from './live-activity';

export function RuleActivitySheet({ entries, waiting, onClose, onOpenTask }: { entries: LiveEntry[]; waiting: TaskRecord[]; onClose: () => void; onOpenTask: (taskId: string) => void }) {
  const [now, setNow] = useState(() => Date.now());
  const running = entries.length > 0;
  useEffect(() => {
    if (!running) return;
    setNow(Date.now());
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [running]);

  const row = 'flex w-full flex-col items-start gap-0.5 rounded-lg border border-slate-200 px-3 py-2 text-left text-sm hover:bg-slate-50 disabled:hover:bg-transparent';
  return (
    <Modal side title="Rule activity" description="Documents the rule agents are handling. Click one to open its task." onClose={onClose}>
      <div className="flex min-h-0 flex-1 flex-col gap-5 overflow-y-auto">
        <section className="flex flex-col gap-2">
          <h3 className="text-sm font-semibold text-slate-700">{`Running (${entries.length})`}</h3>
          {entries.length === 0 ? (
            <p className="text-sm text-slate-500">Nothing is running.</p>
          ) : (
            <ul className="flex flex-col gap-2">
              {entries.map((entry) => (
                <li key={entry.key}>
                  <button type="button" className={row} disabled={entry.taskId === null} onClick={() => entry.taskId && onOpenTask(entry.taskId)}>
                    <span className="font-medium">{entry.title}</span>
                    <span className="text-slate-600">{`${entry.stage === 'routing' ? 'Choosing a rule' : 'Agent working'} · ${activityText(entry)}`}</span>
                    <span className="text-xs text-slate-500">{elapsedText(entry.startedAt, now)}</span>
                  </button>
                </li>
              ))}
            </ul>
          )}
        </section>
        {waiting.length > 0 && (
          <section className="flex flex-col gap-2">
            <h3 className="text-sm font-semibold text-slate-700">{`Waiting for you (${waiting.length})`}</h3>
            <ul className="flex flex-col gap-2">
              {waiting.map((task) => (
                <li key={task.id}>
                  <button type="button" className={row} onClick={() => onOpenTask(task.id)}>
                    <span className="font-medium">{task.title}</span>
                    <span className="text-slate-600">{waitingText(taskPhase(task))}</span>
                  </button>
                </li>
              ))}
            </ul>
          </section>
        )}
      </div>
    </Modal>
  );
}
