// The e-mail intake as the frame shows it: the poller's start and poll request, and the
// status line at the foot of the sidebar, redrawn every second.
import { useEffect, useState, useSyncExternalStore } from 'react';
import { RefreshCw } from 'lucide-react';
import { useSidebar } from '../frame/sidebar-state';
import { type IntakeState, intakeState, requestIntakePoll, subscribeIntakeState } from './intake-poll';

export { requestIntakePoll, startIntakePoller } from './intake-poll';

function twoDigits(value: number): string {
  return String(value).padStart(2, '0');
}

// "{m}:{ss}" of the time left, seconds rounded up, never below zero.
export function countdownText(nextAt: number, now: number): string {
  const seconds = Math.max(0, Math.ceil((nextAt - now) / 1000));
  return `${Math.floor(seconds / 60)}:${twoDigits(seconds % 60)}`;
}

// The status line's two texts (the second may be null) and whether the second is an error.
export function intakeStatusTexts(state: IntakeState, now: number): { status: string; detail: string | null; failed: boolean } {
  const status = !state.enabled && !state.checking
    ? 'Email intake off'
    : state.checking
      ? 'Checking email…'
      : state.nextAt !== null
        ? `Next check in ${countdownText(state.nextAt, now)}`
        : 'Waiting for sign-in';
  if (state.lastError !== null) return { status, detail: `Last check failed: ${state.lastError}`, failed: true };
  if (!state.enabled && !state.checking) return { status, detail: 'Connect this company in Settings', failed: false };
  if (state.lastAt !== null) {
    const at = new Date(state.lastAt);
    const news = state.lastImported > 0 ? ` (${state.lastImported} new)` : '';
    return { status, detail: `Last checked ${twoDigits(at.getHours())}:${twoDigits(at.getMinutes())}${news}`, failed: false };
  }
  return { status, detail: null, failed: false };
}

function useNow(intervalMs: number): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), intervalMs);
    return () => clearInterval(timer);
  }, [intervalMs]);
  return now;
}

export function IntakeStatusLine() {
  const state = useSyncExternalStore(subscribeIntakeState, intakeState);
  const now = useNow(1000);
  const { open } = useSidebar();
  if (!open) return null;
  const { status, detail, failed } = intakeStatusTexts(state, Math.max(now, Date.now()));
  return (
    <div className="flex flex-col gap-0.5 px-2 text-xs text-slate-500" data-testid="intake-status">
      <div className="flex items-center gap-2">
        <span className="min-w-0 flex-1 truncate">{status}</span>
        <button
          type="button"
          title="Sync email"
          aria-label="Sync email"
          className="rounded p-1 hover:bg-slate-100 disabled:opacity-50"
          disabled={state.checking}
          onClick={requestIntakePoll}
        >
          <RefreshCw className={`size-3.5 ${state.checking ? 'animate-spin' : ''}`} aria-hidden="true" />
        </button>
      </div>
      {detail !== null && <p className={`break-words ${failed ? 'text-red-700' : ''}`}>{detail}</p>}
    </div>
  );
}
