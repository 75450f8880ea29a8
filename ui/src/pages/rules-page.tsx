// The Rules page: the rules of the organization the selected company is connected to,
// read-only, with a way to the platform's web application where they are edited. Rules are
// read once per organization while the page is shown; a failed read is not kept.
import { Suspense, useEffect, useId, useRef, useState } from 'react';
import { ChevronDown, ChevronRight, ExternalLink } from 'lucide-react';
import { invokeCommand } from '../frame/bridge';
import { ConnectCompanyForm } from '../frame/connect-company-form';
import { companyIdentity, type CompanyIdentity, organizationForCompany, type PlatformOrganization } from '../frame/organizations';
import { PageHeader } from '../frame/page-header';
import { platformOrigins } from '../frame/platform';
import { lazyWithPreload } from '../frame/preload';
import { useCompanies, useTallyStatus } from '../frame/tally-status';
import { errorText } from '../frame/text';
import { type Rule, rulesOfOrganization } from '../rules/rules-client';
import { dateTimeText } from '../frame/dates';

const { Component: Markdown, preload: loadMarkdown } = lazyWithPreload(() => import('../frame/markdown-renderer'));

// The rules with the renderer's chunk, so the open section draws its body at once instead of
// behind a fallback; a renderer that fails to load is tried again by the section.
export function rulesWithRenderer(rules: Promise<Rule[]>): Promise<Rule[]> {
  return Promise.all([rules, loadMarkdown().catch(() => null)]).then(([read]) => read);
}

export const rulesNote = 'How emailed documents get recorded in Tally. Rules are managed in Zorvane.';
export const noCompanyText = 'Open a company in Tally to see its rules.';
export const unlinkedText = 'Rules live in Zorvane, and this company is not connected to an organization yet. Connect it to see and manage its rules.';
export const loadingRulesText = 'Loading rules…';
export const emptyBodyMarkdown = '*Nothing written yet.*';
export const editRulesText = 'Edit rules in Zorvane';

export const loadFailedText = (message: string) => `Could not load rules: ${message}`;
export const noRulesText = (organization: string) => `No rules yet for ${organization}.`;

export function editRulesUrl(appOrigin: string): string {
  return `${appOrigin}/dashboard/Sablewick/agent-rules`;
}

type PageState =
  | { kind: 'loading' }
  | { kind: 'no-company' }
  | { kind: 'unlinked'; identity: CompanyIdentity }
  | { kind: 'linked'; organization: PlatformOrganization }
  | { kind: 'error'; message: string };

type RulesRead = { kind: 'loading' } | { kind: 'failed'; message: string } | { kind: 'read'; rules: Rule[] };

// "Last updated {local date and time}" plus " by {name}" when the platform names who.
export function updatedLine(rule: Pick<Rule, 'updatedAt' | 'updatedByName'>): string | null {
  const at = new Date(rule.updatedAt);
  if (rule.updatedAt === '' || Number.isNaN(at.getTime())) return null;
  const by = typeof rule.updatedByName === 'string' && rule.updatedByName.trim() !== '' ? ` by ${rule.updatedByName.trim()}` : '';
  return `Last updated ${dateTimeText(at)}${by}`;
}

// The state for `company`: no company, linked, unlinked with its identity, or the failure.
async function companyState(company: string): Promise<PageState> {
  if (company.trim() === '') return { kind: 'no-company' };
  try {
    const organization = await organizationForCompany(company);
    if (organization) return { kind: 'linked', organization };
    return { kind: 'unlinked', identity: await companyIdentity(company) };
  } catch (failure) {
    return { kind: 'error', message: errorText(failure) };
  }
}

function EditRulesButton() {
  const [failure, setFailure] = useState<string | null>(null);
  const open = async () => {
    setFailure(null);
    try {
      await invokeCommand('plugin:opener|open_url', { url: editRulesUrl(platformOrigins().appOrigin) });
    } catch (problem) {
      setFailure(errorText(problem));
    }
  };
  return (
    <div className="flex min-w-0 flex-col items-start gap-1">
      <button type="button" className="inline-flex items-center gap-1.5 rounded-md px-3 py-1.5 text-sm ring-1 ring-slate-300 hover:bg-slate-50" onClick={() => void open()}>
        <ExternalLink className="size-4" aria-hidden="true" />
        {editRulesText}
      </button>
      {failure !== null && (
        <p className="max-w-md text-sm break-words text-red-700" role="alert">
          {failure}
        </p>
      )}
    </div>
  );
}

function RuleSection({ rule, open, onToggle }: { rule: Rule; open: boolean; onToggle(): void }) {
  const bodyId = useId();
  const updated = open ? updatedLine(rule) : null;
  return (
    <section className="rounded-lg border border-slate-200" data-rule-id={rule.id}>
      <h2>
        <button type="button" aria-expanded={open} aria-controls={bodyId} className="flex w-full min-w-0 items-center gap-2 px-4 py-3 text-left" onClick={onToggle}>
          {open ? <ChevronDown className="size-4 shrink-0" aria-hidden="true" /> : <ChevronRight className="size-4 shrink-0" aria-hidden="true" />}
          <span className="min-w-0 flex-1 truncate font-medium" title={rule.title}>
            {rule.title}
          </span>
          <span className={`shrink-0 rounded-full px-2 py-0.5 text-xs font-medium ${rule.enabled ? 'bg-emerald-100 text-emerald-900' : 'bg-slate-100 text-slate-600'}`}>{rule.enabled ? 'On' : 'Off'}</span>
        </button>
      </h2>
      {open && (
        <div id={bodyId} className="flex flex-col gap-3 border-t border-slate-200 px-4 py-3">
          <div className="markdown min-w-0 text-sm break-words">
            <Suspense fallback={<p className="text-sm text-slate-500 whitespace-pre-wrap">{rule.body}</p>}>
              <Markdown text={rule.body.trim() === '' ? emptyBodyMarkdown : rule.body} />
            </Suspense>
          </div>
          {updated !== null && <p className="text-xs text-slate-500">{updated}</p>}
        </div>
      )}
    </section>
  );
}

// One rule open at a time, the first at the start; opening another closes the open one.
export function RuleList({ rules }: { rules: Rule[] }) {
  const [openId, setOpenId] = useState<string | null>(rules[0]?.id ?? null);
  return (
    <div className="flex flex-col gap-2">
      {rules.map((rule) => (
        <RuleSection key={rule.id} rule={rule} open={openId === rule.id} onToggle={() => setOpenId((current) => (current === rule.id ? null : rule.id))} />
      ))}
    </div>
  );
}

function LinkedRules({ organization, readRules }: { organization: PlatformOrganization; readRules(id: string): Promise<Rule[]> }) {
  const [read, setRead] = useState<RulesRead>({ kind: 'loading' });
  useEffect(() => {
    let current = true;
    setRead({ kind: 'loading' });
    rulesWithRenderer(readRules(organization.id)).then(
      (rules) => current && setRead({ kind: 'read', rules }),
      (failure: unknown) => current && setRead({ kind: 'failed', message: errorText(failure) }),
    );
    return () => {
      current = false;
    };
  }, [organization.id, readRules]);

  if (read.kind === 'loading') return <p className="text-sm text-slate-500">{loadingRulesText}</p>;
  if (read.kind === 'failed') return <p className="text-sm text-red-700">{loadFailedText(read.message)}</p>;
  if (read.rules.length === 0) {
    return (
      <div className="flex flex-col items-start gap-3">
        <p className="text-sm text-slate-600">{noRulesText(organization.name)}</p>
        <EditRulesButton />
      </div>
    );
  }
  return <RuleList key={organization.id} rules={read.rules} />;
}

// The page's memory of rules read, by organization: a read under way is shared, a failed one
// is forgotten so the next look asks again.
function useRulesOfVisit(): (organizationId: string) => Promise<Rule[]> {
  const reads = useRef(new Map<string, Promise<Rule[]>>());
  const [read] = useState(() => (organizationId: string) => {
    let answer = reads.current.get(organizationId);
    if (!answer) {
      answer = rulesOfOrganization(organizationId);
      reads.current.set(organizationId, answer);
      const kept = answer;
      kept.catch(() => {
        if (reads.current.get(organizationId) === kept) reads.current.delete(organizationId);
      });
    }
    return answer;
  });
  return read;
}

export default function RulesPage() {
  const { status } = useTallyStatus();
  const { company } = useCompanies(status.running);
  const [state, setState] = useState<PageState>({ kind: 'loading' });
  const [attempt, setAttempt] = useState(0);
  const readRules = useRulesOfVisit();

  useEffect(() => {
    let current = true;
    setState(company.trim() === '' ? { kind: 'no-company' } : { kind: 'loading' });
    void companyState(company).then((next) => {
      if (current) setState(next);
    });
    return () => {
      current = false;
    };
  }, [company, attempt]);

  return (
    <div className="flex h-full min-h-0 flex-col">
      <PageHeader title="Rules" />
      <main className="min-h-0 flex-1 overflow-y-auto">
        <div className="mx-auto flex max-w-3xl flex-col gap-4 p-6">
          <div className="flex flex-wrap items-start justify-between gap-3">
            <div className="flex min-w-0 flex-col gap-2">
              <p className="text-sm text-slate-600">{rulesNote}</p>
              {state.kind === 'linked' && (
                <span className="w-fit max-w-full truncate rounded-full bg-slate-100 px-2.5 py-0.5 text-xs font-medium text-slate-700" data-testid="organization-badge" title={state.organization.name}>
                  {state.organization.name}
                </span>
              )}
            </div>
            {state.kind === 'linked' && <EditRulesButton />}
          </div>
          {state.kind === 'loading' && <p className="text-sm text-slate-500">{loadingRulesText}</p>}
          {state.kind === 'no-company' && <p className="text-sm text-slate-600">{noCompanyText}</p>}
          {state.kind === 'unlinked' && (
            <div className="flex flex-col gap-4">
              <p className="text-sm text-slate-600">{unlinkedText}</p>
              <ConnectCompanyForm key={company} company={company} identity={state.identity} onConnected={(organization) => setState({ kind: 'linked', organization })} />
            </div>
          )}
          {state.kind === 'error' && (
            <div className="flex flex-wrap items-center justify-between gap-3">
              <p className="text-sm text-red-700">{loadFailedText(state.message)}</p>
              <button type="button" className="rounded-md px-3 py-1.5 text-sm ring-1 ring-slate-300" onClick={() => setAttempt((value) => value + 1)}>
                Try again
              </button>
            </div>
          )}
          {state.kind === 'linked' && <LinkedRules organization={state.organization} readRules={readRules} />}
        </div>
      </main>
    </div>
  );
}
