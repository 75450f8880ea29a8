// The interface's copy of the session, the gate in front of the application, the sign-in
// screen and the dialog that asks for a new sign-in when the platform stops accepting the
// session. The browser sign-in, the session file and the token refresh belong to the back
// end; this side only asks for them.
import { createContext, type ReactNode, useCallback, useContext, useEffect, useMemo, useRef, useState } from 'react';
import { LoaderCircle } from 'lucide-react';
import { invokeCommand } from './bridge';
import { clearOrganizationLinks } from './organizations';
import { forgetSessionRead, onSignInRequired, platformOrigins, type PlatformSession, readSession } from './platform';

export type SignInPrompt = 'create' | undefined;

export interface AuthValue {
  session: PlatformSession | null;
  isLoaded: boolean;
  // A sign-in-required signal arrived since the last sign-in or sign-out.
  expired: boolean;
  login(prompt?: SignInPrompt): Promise<void>;
  logout(): Promise<void>;
}

const AuthContext = createContext<AuthValue | null>(null);

// `ready`: what the start reads beside the session (text size, platform origins); the gate
// waits for it too.
export function AuthProvider({ children, ready }: { children: ReactNode; ready?: Promise<void> }) {
  const [session, setSession] = useState<PlatformSession | null>(null);
  const [isLoaded, setLoaded] = useState(false);
  const [expired, setExpired] = useState(false);

  useEffect(() => {
    let current = true;
    const read = readSession().then(
      (answer) => current && setSession(answer ?? null),
      // A session that cannot be read counts as signed out.
      () => current && setSession(null),
    );
    void Promise.all([read, ready]).finally(() => current && setLoaded(true));
    const stopListening = onSignInRequired(() => setExpired(true));
    return () => {
      current = false;
      stopListening();
    };
  }, [ready]);

  const login = useCallback(async (prompt?: SignInPrompt) => {
    const { apiOrigin, appOrigin } = platformOrigins();
    const answer = await invokeCommand<PlatformSession>('auth_login', { apiOrigin, appOrigin, prompt: prompt ?? null });
    forgetSessionRead();
    clearOrganizationLinks();
    setSession(answer);
    setExpired(false);
  }, []);

  const logout = useCallback(async () => {
    await invokeCommand('auth_logout');
    forgetSessionRead();
    clearOrganizationLinks();
    setSession(null);
    setExpired(false);
  }, []);

  const value = useMemo(() => ({ session, isLoaded, expired, login, logout }), [session, isLoaded, expired, login, logout]);
  return <AuthContext.Provider value={value}>{children}</AuthContext.Provider>;
}

export function useAuth(): AuthValue {
  const value = useContext(AuthContext);
  if (!value) throw new Error('useAuth must be used within AuthProvider');
  return value;
}

export const signInFallbackText = 'Could not complete sign-in. Try again.';

function signInFailureText(failure: unknown): string {
  if (typeof failure === 'string' && failure !== '') return failure;
  if (failure instanceof Error && failure.message !== '') return failure.message;
  if (failure !== null && typeof failure === 'object') {
    const message = (failure as { message?: unknown }).message;
    if (typeof message === 'string' && message !== '') return message;
  }
  return signInFallbackText;
}

export interface SignInState {
  busy: 'login' | 'signup' | null;
  error: string | null;
  start(prompt?: SignInPrompt): Promise<void>;
  retry(): Promise<void>;
}

// One sign-in view's attempts. Attempts are numbered; only the latest one changes what the
// view shows, so an older attempt that a retry cancelled leaves no error behind.
export function useSignIn(): SignInState {
  const { login } = useAuth();
  const [busy, setBusy] = useState<SignInState['busy']>(null);
  const [error, setError] = useState<string | null>(null);
  const latest = useRef(0);
  const latestPrompt = useRef<SignInPrompt>(undefined);

  const attempt = useCallback(
    async (prompt: SignInPrompt, isRetry: boolean) => {
      latest.current += 1;
      const number = latest.current;
      latestPrompt.current = prompt;
      setError(null);
      setBusy(prompt === 'create' ? 'signup' : 'login');
      try {
        if (isRetry) await invokeCommand('auth_cancel_login');
        await login(prompt);
      } catch (failure) {
        if (number === latest.current) setError(signInFailureText(failure));
      } finally {
        if (number === latest.current) setBusy(null);
      }
    },
    [login],
  );

  const start = useCallback((prompt?: SignInPrompt) => attempt(prompt, false), [attempt]);
  const retry = useCallback(() => attempt(latestPrompt.current, true), [attempt]);
  return { busy, error, start, retry };
}

function Spinner({ className = 'size-4' }: { className?: string }) {
  return <LoaderCircle className={`${className} animate-spin`} aria-hidden="true" />;
}

const waitingText = 'Waiting for browser…';

// A button that starts one kind of sign-in attempt: disabled while any attempt runs, and
// reading "Waiting for browser…" (with a spinner) while its own kind runs.
function AttemptButton(props: {
  kind: 'login' | 'signup';
  label: string;
  busy: SignInState['busy'];
  onClick(): void;
  className: string;
  spinner?: boolean;
}) {
  const waiting = props.busy === props.kind;
  return (
    <button
      type="button"
      className={`inline-flex items-center gap-2 text-sm font-medium disabled:opacity-60 ${props.className}`}
      disabled={props.busy !== null}
      onClick={props.onClick}
    >
      {waiting && props.spinner !== false && <Spinner />}
      {waiting ? waitingText : props.label}
    </button>
  );
}

// In front of the application: a spinner until the session is known, then the application
// for a signed-in user (with the dialog over it once the session expired), else the
// sign-in screen.
export function SignInGate({ children }: { children: ReactNode }) {
  const { session, isLoaded } = useAuth();
  if (!isLoaded) {
    return (
      <div className="flex h-full items-center justify-center" role="status" aria-label="Loading">
        <Spinner className="size-6 text-slate-400" />
      </div>
    );
  }
  if (!session) return <SignInScreen />;
  return (
    <>
      {children}
      <SessionExpiredDialog />
    </>
  );
}

export function SignInScreen() {
  const { busy, error, start, retry } = useSignIn();
  return (
    <main className="flex h-full bg-stone-50 text-slate-900">
      <section className="relative hidden w-[52%] overflow-hidden bg-[#1f3a34] lg:block">
        <img
          src="/signin-banner.svg"
          alt="A pile of receipts becoming bound ledgers for sales, purchases, bank, and expenses."
          className="absolute inset-0 h-full w-full object-cover"
        />
        <div className="absolute top-8 left-8 flex items-center gap-3 text-stone-50">
          <img src="/logo.svg" alt="" className="size-9" />
          <span className="font-serif text-3xl">Zorvane</span>
        </div>
      </section>
      <section className="flex flex-1 flex-col justify-center px-10 sm:px-16">
        <div className="mx-auto w-full max-w-sm">
          <p className="text-sm font-medium tracking-wide text-emerald-800">Zorvane for Tally</p>
          <h1 className="mt-3 font-serif text-5xl leading-tight">
            Welcome <em>back</em>
          </h1>
          <p className="mt-3 text-base text-slate-600">Sign in to pick up your Tally books, tasks, and documents.</p>
          <AttemptButton
            kind="login"
            label="Sign in"
            busy={busy}
            onClick={() => void start()}
            className="mt-8 w-full justify-center rounded-lg bg-emerald-800 px-4 py-2.5 text-white hover:bg-emerald-900"
          />
          {error !== null && (
            <div className="mt-4 flex items-start justify-between gap-3 rounded-lg bg-red-50 px-3 py-2 text-sm text-red-800" role="alert">
              <span>{error}</span>
              <button type="button" className="shrink-0 font-medium underline" onClick={() => void retry()}>
                Retry
              </button>
            </div>
          )}
          <p className="mt-10 flex items-center gap-2 text-sm text-slate-600">
            New here?
            <AttemptButton
              kind="signup"
              label="Create an account"
              busy={busy}
              spinner={false}
              onClick={() => void start('create')}
              className="text-emerald-800 underline-offset-2 hover:underline"
            />
          </p>
        </div>
      </section>
    </main>
  );
}

export function SignInPanel({ heading, description }: { heading: string; description: string }) {
  const { busy, error, start, retry } = useSignIn();
  return (
    <div className="flex flex-col gap-4">
      <div>
        <p className="text-sm font-medium text-emerald-800">Zorvane</p>
        <h2 className="mt-1 font-serif text-3xl" aria-hidden="true">
          {heading}
        </h2>
        <p className="mt-2 text-sm text-slate-600" aria-hidden="true">
          {description}
        </p>
      </div>
      <div className="flex gap-3">
        <AttemptButton
          kind="login"
          label="Sign in"
          busy={busy}
          onClick={() => void start()}
          className="rounded-lg bg-emerald-800 px-4 py-2 text-white hover:bg-emerald-900"
        />
        <AttemptButton
          kind="signup"
          label="Create account"
          busy={busy}
          onClick={() => void start('create')}
          className="rounded-lg px-4 py-2 text-slate-800 ring-1 ring-slate-300 hover:bg-slate-50"
        />
      </div>
      {error !== null && (
        <p className="text-sm text-red-700" role="alert">
          {error}{' '}
          <button type="button" className="font-medium underline" onClick={() => void retry()}>
            Retry
          </button>
        </p>
      )}
    </div>
  );
}

// Over the application while the session exists and has expired. It cannot be closed: no
// close button, and clicks outside and the Escape key do nothing. Signing in replaces the
// session and closes it; signing out closes it too.
export function SessionExpiredDialog() {
  const { session, expired } = useAuth();
  if (!session || !expired) return null;
  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-slate-900/40 p-4">
      <div
        role="dialog"
        aria-modal="true"
        aria-labelledby="session-expired-title"
        aria-describedby="session-expired-description"
        className="w-full max-w-md rounded-xl bg-white p-6 shadow-xl ring-1 ring-slate-200"
      >
        <h2 id="session-expired-title" className="sr-only">
          Sign in again
        </h2>
        <p id="session-expired-description" className="sr-only">
          Your Zorvane session expired. Sign in to keep using AI.
        </p>
        <SignInPanel heading="Sign in again" description="Your session expired. Sign in to Zorvane to keep using AI." />
      </div>
    </div>
  );
}
