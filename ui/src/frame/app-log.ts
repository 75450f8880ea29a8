// The interface's lines in the application log ("sablewick.log"), saved unreadable
// TallyPrime replies, and the capture that copies the page's own errors into the log.
import { invokeCommand } from './bridge';
import { cutText, logText } from './text';

export type LogLevel = 'info' | 'warn' | 'error';

// Longest text the capture copies into one line; the rest stays in the console.
export const capturedTextLimit = 4000;

// While a line is being handed to the back end, warnings and errors raised on the way are
// not logged again, so a failing log can never feed itself.
let logging = false;

// Fire and forget: a failure to log is ignored.
export function appLog(level: LogLevel, source: string, message: string, data?: unknown): void {
  if (logging) return;
  logging = true;
  try {
    invokeCommand('app_log', { level, source, message, data: data ?? null }).catch(() => {});
  } catch {
    // Logging never fails its caller.
  } finally {
    logging = false;
  }
}

// Saves a TallyPrime reply the interface could not read, then logs where it went.
export async function saveUnreadableReply(name: string, text: string, context: Record<string, unknown> = {}): Promise<void> {
  let savedAs: string | null;
  try {
    savedAs = await invokeCommand<string | null>('app_log_save_reply', { name, text });
  } catch {
    savedAs = null;
  }
  appLog('error', 'tally-reply', `could not read a Tally reply (${name})`, { ...context, savedAs });
}

// Shows the log file in the file manager; rejects with the back end's text.
export function openLogFolder(): Promise<void> {
  return invokeCommand<void>('app_log_reveal');
}

let uninstall: (() => void) | null = null;

// Copies window errors, unhandled promise rejections and console warnings and errors into
// the application log; the console still prints them. Answers a function that undoes it.
export function installErrorCapture(): () => void {
  if (uninstall) return uninstall;
  const onError = (event: ErrorEvent) => {
    appLog('error', 'window', event.message, { file: event.filename, line: event.lineno });
  };
  const onRejection = (event: PromiseRejectionEvent) => {
    appLog('error', 'promise', cutText(logText(event.reason), capturedTextLimit));
  };
  const original = { error: console.error, warn: console.warn };
  const capture =
    (level: 'error' | 'warn') =>
    (...values: unknown[]) => {
      original[level].apply(console, values);
      if (logging) return;
      appLog(level, 'console', cutText(values.map(logText).join(' '), capturedTextLimit));
    };
  window.addEventListener('error', onError);
  window.addEventListener('unhandledrejection', onRejection);
  console.error = capture('error');
  console.warn = capture('warn');
  uninstall = () => {
    window.removeEventListener('error', onError);
    window.removeEventListener('unhandledrejection', onRejection);
    console.error = original.error;
    console.warn = original.warn;
    uninstall = null;
  };
  return uninstall;
}
