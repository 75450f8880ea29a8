// The rules users keep on the platform per organization, and the agent tool settings of the
// organization. Rules are read on every use (no cache); tool settings are kept per company
// for 30 seconds, and a failed read is never kept.
import { appLog } from '../frame/app-log';
import { organizationForCompany } from '../frame/organizations';
import { errorText } from '../frame/text';
import { platformCall } from '../tasks/task-store';

export interface Rule {
  id: string;
  title: string;
  body: string;
  enabled: boolean;
  updatedAt: string;
  updatedByName?: string;
}

export interface ToolSetting {
  name: string;
  enabled: boolean;
}

function organizationPath(organizationId: string, rest: string): string {
  return `/api/${encodeURIComponent(organizationId)}/sablewick/${rest}`;
}

function isRule(value: unknown): value is Rule {
  const rule = value as Partial<Rule> | null;
  return rule !== null && typeof rule === 'object' && typeof rule.id === 'string';
}

// The company's rules in the platform's order; none when the company has no organization.
export async function rulesOfCompany(company: string): Promise<Rule[]> {
  const organization = await organizationForCompany(company);
  return organization ? rulesOfOrganization(organization.id) : [];
}

// The organization's rules in the platform's order.
export async function rulesOfOrganization(organizationId: string): Promise<Rule[]> {
  const rules = await platformCall<unknown>(organizationPath(organizationId, 'rules'));
  if (!Array.isArray(rules)) return [];
  return rules.filter(isRule).map((rule) => ({ ...rule, title: String(rule.title ?? ''), body: String(rule.body ?? ''), enabled: rule.enabled === true }));
}

export async function enabledRulesOfCompany(company: string): Promise<Rule[]> {
  return (await rulesOfCompany(company)).filter((rule) => rule.enabled);
}

// ---- Agent tool settings -------------------------------------------------------------------

export const toolSettingsMs = 30_000;

const toolSettingsCache = new Map<string, { at: number; settings: ToolSetting[] }>();

function readSettings(value: unknown): ToolSetting[] {
  const tools = value !== null && typeof value === 'object' ? (value as { tools?: unknown }).tools : undefined;
  if (!Array.isArray(tools)) return [];
  return tools
    .filter((tool): tool is { name: string; enabled: unknown } => tool !== null && typeof tool === 'object' && typeof (tool as { name?: unknown }).name === 'string')
    .map((tool) => ({ name: tool.name, enabled: tool.enabled === true }));
}

// The company's tool settings: from the platform at most once per 30 seconds; none (the
// defaults) without an organization or when the read fails.
export async function agentToolSettings(company: string, now = Date.now()): Promise<ToolSetting[]> {
  const cached = toolSettingsCache.get(company);
  if (cached && now - cached.at < toolSettingsMs) return cached.settings;
  let organizationId: string | null;
  try {
    organizationId = (await organizationForCompany(company))?.id ?? null;
  } catch (failure) {
    appLog('warn', 'agent-tools', 'could not read tool settings; using default tools', { error: errorText(failure) });
    return [];
  }
  if (organizationId === null) {
    appLog('info', 'agent-tools', 'no organization for the company; using default tools');
    toolSettingsCache.set(company, { at: now, settings: [] });
    return [];
  }
  try {
    const settings = readSettings(await platformCall<unknown>(organizationPath(organizationId, 'agent-tools')));
    toolSettingsCache.set(company, { at: now, settings });
    return settings;
  } catch (failure) {
    appLog('warn', 'agent-tools', 'could not read tool settings; using default tools', { error: errorText(failure) });
    return [];
  }
}

// For suites: a window opened afresh.
export function forgetRulesMemory(): void {
  toolSettingsCache.clear();
}
