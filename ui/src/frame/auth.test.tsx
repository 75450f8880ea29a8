import { type ReactNode, useEffect } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeBridge } from '../testing/fake-bridge';
import { buttonNamed, click, deferred, render, settle, unmountAll, waitFor } from '../testing/render';
import { AuthProvider, type AuthValue, type SignInState, SignInGate, signInFallbackText, useAuth, useSignIn } from './auth';
import { forgetOrganizationMemory } from './organizations';
import { raiseSignInRequired } from './platform';

const session = { email: 'ada@example.com', name: 'Ada', userId: 'u1', expiresAtMs: 1, accessToken: 't', apiOrigin: 'http://127.0.0.1:9' };

let bridge: FakeBridge;
beforeEach(() => {
  forgetOrganizationMemory();
  bridge = new FakeBridge().install();
  bridge.answer('documents_clear_company_organizations', null);
  bridge.answer('auth_cancel_login', null);
});
afterEach(async () => {
  await unmountAll();
  bridge.uninstall();
});

const text = () => document.body.textContent ?? '';

// The signed-in side, counting how often it was mounted, so a dialog over it can be shown
// not to replace it.
let mounts = 0;
function Application() {
  useEffect(() => {
    mounts += 1;
  }, []);
  return <p>Application {useAuth().session?.email}</p>;
}
function MountCounter() {
  return <Application />;
}

async function renderGate() {
  return render(
    <AuthProvider>
      <SignInGate>
        <MountCounter />
      </SignInGate>
    </AuthProvider>,
  );
}

describe('SignInGate', () => {
  it('shows a spinner until the session is known, then the sign-in screen when there is none', async () => {
    const answer = deferred();
    bridge.answer('auth_session', () => answer.promise);
    await renderGate();
    expect(document.querySelector('[role="status"][aria-label="Loading"]')).not.toBeNull();
    expect(buttonNamed('Sign in')).toBeUndefined();
    answer.resolve(null);
    await waitFor(() => buttonNamed('Sign in'), 'the sign-in screen');
    expect(text()).toContain('Welcome back');
    expect(text()).toContain('Sign in to pick up your Tally books, tasks, and documents.');
    expect(document.querySelector('img[alt="A pile of receipts becoming bound ledgers for sales, purchases, bank, and expenses."]')).not.toBeNull();
  });

  it('a session query that fails counts as signed out', async () => {
    bridge.fail('auth_session', 'session file unreadable');
    await renderGate();
    await waitFor(() => buttonNamed('Sign in'), 'the sign-in screen');
  });

  it('a session shows the application', async () => {
    bridge.answer('auth_session', session);
    await renderGate();
    await waitFor(() => text().includes('Application ada@example.com'), 'the application');
  });

  it('useAuth outside the provider fails with its message', async () => {
    const failures: unknown[] = [];
    const quiet = vi.spyOn(console, 'error').mockImplementation(() => {});
    function Outside() {
      try {
        useAuth();
      } catch (failure) {
        failures.push(failure);
      }
      return null;
    }
    await render(<Outside />);
    quiet.mockRestore();
    expect((failures[0] as Error).message).toBe('useAuth must be used within AuthProvider');
  });
});

describe('signing in from the sign-in screen', () => {
  beforeEach(() => bridge.answer('auth_session', null));

  it('"Create an account" asks with prompt "create"; only its button waits for the browser', async () => {
    const login = deferred();
    bridge.answer('auth_login', () => login.promise);
    await renderGate();
    await waitFor(() => buttonNamed('Create an account'));
    await click(buttonNamed('Create an account'));
    expect(bridge.callsOf('auth_login')).toEqual([{ apiOrigin: '', appOrigin: '', prompt: 'create' }]);
    expect(buttonNamed('Waiting for browser…')).toBeDefined();
    expect(buttonNamed('Sign in')?.disabled).toBe(true);
    expect(buttonNamed('Create an account')).toBeUndefined();
    login.resolve(session);
    await waitFor(() => text().includes('Application ada@example.com'));
    // Links of the previous account are dropped at every sign-in.
    expect(bridge.callsOf('documents_clear_company_organizations')).toHaveLength(1);
  });

  it('a failed sign-in shows its text with "Retry"; an empty failure shows the fallback', async () => {
    bridge.fail('auth_login', 'A browser sign-in is already in progress');
    await renderGate();
    await waitFor(() => buttonNamed('Sign in'));
    await click(buttonNamed('Sign in'));
    await waitFor(() => text().includes('A browser sign-in is already in progress'));
    expect(buttonNamed('Retry')).toBeDefined();
    bridge.fail('auth_login', '');
    await click(buttonNamed('Retry'));
    await waitFor(() => text().includes(signInFallbackText));
    expect(bridge.callsOf('auth_cancel_login')).toHaveLength(1);
  });
});

describe('useSignIn', () => {
  let hook: SignInState;
  function Probe() {
    hook = useSignIn();
    return (
      <p>
        busy={String(hook.busy)} error={String(hook.error)}
      </p>
    );
  }

  it('"Retry" while the browser still waits cancels the first attempt and shows no error for it', async () => {
    bridge.answer('auth_session', null);
    const first = deferred();
    const second = deferred();
    const attempts = [first, second];
    bridge.answer('auth_login', () => attempts.shift()!.promise);
    // The back end ends the waiting sign-in with its cancellation text.
    bridge.answer('auth_cancel_login', () => {
      first.reject('Sign-in cancelled');
      return null;
    });
    await render(
      <AuthProvider>
        <Probe />
      </AuthProvider>,
    );
    await waitFor(() => hook);
    await settle();
    const firstDone = hook.start();
    await settle();
    expect(text()).toContain('busy=login error=null');
    const retried = hook.retry();
    await firstDone;
    await settle();
    expect(text()).toContain('busy=login error=null');
    second.resolve(session);
    await retried;
    await settle();
    expect(text()).toContain('busy=null error=null');
    expect(bridge.calls.map((call) => call.command).filter((command) => command.startsWith('auth_'))).toEqual([
      'auth_session',
      'auth_login',
      'auth_cancel_login',
      'auth_login',
    ]);
  });
});

describe('SessionExpiredDialog', () => {
  it('a sign-in-required signal opens a dialog that cannot be closed; signing in there closes it on the same view', async () => {
    mounts = 0;
    bridge.answer('auth_session', session);
    await renderGate();
    await waitFor(() => text().includes('Application ada@example.com'));
    expect(document.querySelector('[role="dialog"]')).toBeNull();
    await settle();
    raiseSignInRequired();
    const dialog = await waitFor(() => document.querySelector<HTMLElement>('[role="dialog"]'), 'the dialog');
    const title = document.getElementById(dialog.getAttribute('aria-labelledby')!);
    const description = document.getElementById(dialog.getAttribute('aria-describedby')!);
    expect(title?.textContent).toBe('Sign in again');
    expect(description?.textContent).toBe('Your Zorvane session expired. Sign in to keep using AI.');
    expect(dialog.textContent).toContain('Your session expired. Sign in to Zorvane to keep using AI.');
    expect(Array.from(dialog.querySelectorAll('button')).map((button) => button.textContent)).toEqual(['Sign in', 'Create account']);
    // Clicking outside and pressing Escape change nothing.
    await click(dialog.parentElement);
    dialog.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    await settle();
    expect(document.querySelector('[role="dialog"]')).not.toBeNull();

    bridge.answer('auth_login', { ...session, email: 'ada@example.com' });
    await click(buttonNamed('Sign in', dialog));
    await waitFor(() => document.querySelector('[role="dialog"]') === null, 'the dialog to close');
    expect(text()).toContain('Application ada@example.com');
    expect(mounts).toBe(1);
  });

  // Renders `children` inside the provider; answers a getter of the provider's value.
  async function renderWithAuth(children?: ReactNode) {
    let auth: AuthValue | null = null;
    function Grab() {
      auth = useAuth();
      return null;
    }
    await render(
      <AuthProvider>
        <Grab />
        {children}
      </AuthProvider>,
    );
    return () => auth!;
  }

  it('signing out closes it and shows the sign-in screen', async () => {
    bridge.answer('auth_session', session);
    bridge.answer('auth_logout', null);
    const auth = await renderWithAuth(
      <SignInGate>
        <MountCounter />
      </SignInGate>,
    );
    await waitFor(() => text().includes('Application'));
    raiseSignInRequired();
    await waitFor(() => document.querySelector('[role="dialog"]'));
    await auth().logout();
    await waitFor(() => buttonNamed('Create an account'));
    expect(document.querySelector('[role="dialog"]')).toBeNull();
  });

  it('a failed sign-out keeps the session and reaches the caller', async () => {
    bridge.answer('auth_session', session);
    bridge.fail('auth_logout', 'could not remove the session file');
    const auth = await renderWithAuth();
    await waitFor(() => auth().session);
    await expect(auth().logout()).rejects.toBe('could not remove the session file');
    await settle();
    expect(auth().session?.email).toBe('ada@example.com');
  });
});
