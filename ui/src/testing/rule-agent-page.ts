// A signed-in page for the rule-agent suites: ACME Traders selected, linked to the
// organization "org-acme" on the platform double, its ledger list synced just now, no rules
// and no tool settings; the back end's document, e-mail and company commands answered from
// the documents given. Every memory of the page is forgotten first, as in a fresh window.
import { forgetLedgerListMemory } from '../books/ledger-list';
import { forgetDocumentsSignal } from '../documents/document-client';
import { forgetOrganizationMemory } from '../frame/organizations';
import { forgetSessionRead } from '../frame/platform';
import { forgetSettingsStore } from '../frame/settings';
import { forgetConversationMemory } from '../rules/agent-conversation';
import { forgetAgentRunMemory } from '../rules/agent-run';
import { forgetAgentTools } from '../rules/agent-tools';
import { forgetLiveActivity, isRunning } from '../rules/live-activity';
import { forgetRulesMemory } from '../rules/rules-client';
import { forgetTaskMemory } from '../tasks/task-store';
import type { FakeBridge } from './fake-bridge';
import type { PlatformDouble } from './platform-double';
import { installSignedInPage } from './signed-in-page';

export const acme = 'ACME Traders';
export const acmeIdentity = { guid: '5f2c1a7e-0000-4000-8000-acme00000001', booksFrom: '2024-04-01' };
export const acmeOrganization = { id: 'org-acme', name: 'ACME', booksSource: 'tally', tallyCompanyGuid: acmeIdentity.guid, tallyBooksFrom: acmeIdentity.booksFrom };

export interface RuleDocument {
  id: string;
  filename: string;
  docType?: string | null;
  status?: string;
  error?: string | null;
  fields?: Record<string, unknown> | null;
  markdown?: string;
  method?: string;
  sender?: string | null;
  subject?: string | null;
  receivedAt?: string | null;
}

function documentAnswer(document: RuleDocument): Record<string, unknown> {
  return {
    id: document.id,
    company: acme,
    sha256: `sha-${document.id}`,
    filename: document.filename,
    mediaType: 'application/pdf',
    byteSize: 100,
    pageCount: 1,
    docType: document.docType ?? 'invoice',
    status: document.status ?? 'ready',
    error: document.error ?? null,
    source: 'email',
    linkCount: 0,
    createdAt: '2026-12-01T10:00:00Z',
    updatedAt: '2026-12-01T10:00:00Z',
    text: { content: document.markdown ?? '', method: document.method ?? 'layout' },
    extraction: document.fields === null ? null : { fieldsJson: JSON.stringify(document.fields ?? {}), confidence: 0.9 },
    links: [],
  };
}

export function forgetRulePageMemory(): void {
  forgetTaskMemory();
  forgetOrganizationMemory();
  forgetSessionRead();
  forgetSettingsStore();
  forgetDocumentsSignal();
  forgetLedgerListMemory();
  forgetRulesMemory();
  forgetConversationMemory();
  forgetLiveActivity();
  forgetAgentRunMemory();
  forgetAgentTools();
}

export async function installRulePage(platform: PlatformDouble, token: string, documents: RuleDocument[] = []): Promise<FakeBridge> {
  forgetRulePageMemory();
  // The benchmark runs without a page's window.
  if (typeof window !== 'undefined') window.localStorage.clear();
  await platform.control('clear', {});
  await platform.control('outage', { endpoints: [] });
  await platform.control('organizations', { answer: 'normal', organizations: [acmeOrganization] });
  await platform.control('tasks', { org: acmeOrganization.id, tasks: [] });
  await platform.control('books', { org: acmeOrganization.id, ledgers: [{ name: 'Sundry Creditors ledger', guid: 'g-1', parent: 'Sundry Creditors' }], syncedAt: new Date().toISOString() });
  await platform.control('rules', { organization: acmeOrganization.id, rules: null, answer: 'normal' });
  await platform.control('agent-tools', { organization: acmeOrganization.id, tools: null, answer: 'normal' });
  const bridge = installSignedInPage({ origin: platform.origin, token, identity: () => acmeIdentity, settings: { tallyCompany: acme }, quiet: ['sync_log'] });
  const byId = (id: unknown) => documents.find((document) => document.id === id);
  bridge.answer('document_get', ({ id }: Record<string, unknown>) => {
    const document = byId(id);
    if (!document) throw `Document not found: ${String(id)}`;
    return documentAnswer(document);
  });
  bridge.answer('document_layout_markdown', ({ id }: Record<string, unknown>) => {
    const document = byId(id);
    if (!document) throw `Document not found: ${String(id)}`;
    return { markdown: document.markdown ?? '', method: document.method ?? 'layout' };
  });
  bridge.answer('intake_item_for_document', ({ documentId }: Record<string, unknown>) => {
    const document = byId(documentId);
    if (!document || (document.sender === undefined && document.subject === undefined)) return null;
    return { itemId: `item-${document.id}`, filename: document.filename, company: acme, sender: document.sender ?? null, subject: document.subject ?? null, receivedAt: document.receivedAt ?? null, orgId: acmeOrganization.id, documentId: document.id };
  });
  // No local task: every task of the suites lives on the double.
  bridge.answer('task_get', null);
  bridge.answer('tally_get_company_details', { name: acme, currencyName: 'INR', currencyLabel: '₹' });
  return bridge;
}

// Resolves once no routing or agent run holds the key.
export async function whenIdle(key: string, timeoutMs = 10_000): Promise<void> {
  const until = Date.now() + timeoutMs;
  while (isRunning(key)) {
    if (Date.now() > until) throw new Error(`still running: ${key}`);
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
}

// The double's script shorthand for model answers.
export const modelText = (content: string) => ({ delta: { content } });
export const modelCall = (index: number, id: string, name: string, args: unknown) => ({
  delta: { tool_calls: [{ index, id, type: 'function', function: { name, arguments: typeof args === 'string' ? args : JSON.stringify(args) } }] },
});
export const toolStep = (...calls: [string, string, unknown][]) => ({ stream: [...calls.map(([id, name, args], index) => modelCall(index, id, name, args)), { finish: 'tool_calls' }] });
export const answerStep = (...fragments: string[]) => ({ stream: [...fragments.map(modelText), { finish: 'stop' }] });
export const structuredAnswer = (content: string) => ({ message: { role: 'assistant', content }, finish: 'stop' });
