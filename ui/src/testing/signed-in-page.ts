// A page signed in to the platform double at `origin`: the session and access token the
// double issued, the company's identity in TallyPrime when given, the commands a start-up
// sends and needs no answer from answered with null, and the settings record given.
import { FakeBridge } from './fake-bridge';

export type IdentityAnswer = (args: Record<string, unknown>) => { guid: string; booksFrom: string };

export interface SignedInPage {
  origin: string;
  token: string;
  identity?: IdentityAnswer;
  settings?: Record<string, unknown>;
  // Further commands answered with null (the logs a feature writes, its notifications).
  quiet?: readonly string[];
}

const startUpCommands = ['documents_set_company_organization', 'app_log', 'tally_set_config', 'tally_set_company', 'documents_set_llm_config'];

export function installSignedInPage({ origin, token, identity, settings, quiet = [] }: SignedInPage): FakeBridge {
  const bridge = new FakeBridge().install();
  bridge.answer('auth_session', { email: 'ada@example.com', name: 'Ada', userId: 'u', expiresAtMs: 0, accessToken: token, apiOrigin: origin });
  bridge.answer('auth_access_token', token);
  if (identity) bridge.answer('tally_get_company_identity', identity);
  bridge.answer('detect_tally_data_dir', { path: null, source: null, warnings: [] });
  for (const command of [...startUpCommands, ...quiet]) bridge.answer(command, null);
  if (settings) bridge.store.set('settings', settings);
  return bridge;
}
