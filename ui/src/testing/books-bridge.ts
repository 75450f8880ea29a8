// The bridge of a signed-in page for the books suites: the platform double's session, the
// company's identity in TallyPrime, the books-sync log answered, and the settings record given.
import type { FakeBridge } from './fake-bridge';
import type { PlatformDouble } from './platform-double';
import { installSignedInPage } from './signed-in-page';

export function installBooksBridge(platform: PlatformDouble, token: string, identity: { guid: string; booksFrom: string }, settings: Record<string, unknown>): FakeBridge {
  return installSignedInPage({ origin: platform.origin, token, identity: () => identity, settings, quiet: ['sync_log'] });
}
