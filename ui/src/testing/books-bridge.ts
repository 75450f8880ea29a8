// The bridge of a signed-in page for the books suites: the session and token of the platform
// double, the company's identity in TallyPrime, the logs, the Data-folder search and the
// settings pushes answered, and the settings record given.
import { FakeBridge } from './fake-bridge';
import type { PlatformDouble } from './platform-double';

export function installBooksBridge(platform: PlatformDouble, token: string, identity: { guid: string; booksFrom: string }, settings: Record<string, unknown>): FakeBridge {
  const bridge = new FakeBridge().install();
  bridge.answer('auth_session', { email: 'ada@example.com', name: 'Ada', userId: 'u', expiresAtMs: 0, accessToken: token, apiOrigin: platform.origin });
  bridge.answer('auth_access_token', token);
  bridge.answer('tally_get_company_identity', () => identity);
  bridge.answer('detect_tally_data_dir', { path: null, source: null, warnings: [] });
  for (const command of ['documents_set_company_organization', 'app_log', 'sync_log', 'tally_set_config', 'tally_set_company', 'documents_set_llm_config']) bridge.answer(command, null);
  bridge.store.set('settings', settings);
  return bridge;
}
