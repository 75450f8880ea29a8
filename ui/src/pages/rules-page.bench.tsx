// The rules list with 200 rules: the first render (the first rule open, its body through the
// Markdown renderer, already loaded) and opening another rule.
//   npm --prefix ui run bench
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { bench, describe } from 'vitest';
import type { Rule } from '../rules/rules-client';
import { RuleList, rulesWithRenderer } from './rules-page';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

await rulesWithRenderer(Promise.resolve([]));

const rules: Rule[] = Array.from({ length: 200 }, (_, index) => ({
  id: `rule-${index}`,
  title: `Rule ${index}: invoices from supplier ${index}`,
  body: `Book bills from **Supplier ${index}** to *Purchases*.\n\n- check the GSTIN\n- deduct TDS at 2 %\n\n| Item | Ledger |\n| --- | --- |\n| Freight | Freight Inward |`,
  enabled: index % 3 !== 0,
  updatedAt: new Date(Date.UTC(2026, 0, 1) + index * 3_600_000).toISOString(),
  updatedByName: index % 2 === 0 ? 'Asha Rao' : undefined,
}));

describe('rules page, 200 rules', () => {
  bench('first render', async () => {
    const container = document.createElement('div');
    document.body.appendChild(container);
    const root = createRoot(container);
    await act(async () => root.render(<RuleList rules={rules} />));
    await act(async () => root.unmount());
    container.remove();
  });

  bench('open the last rule', async () => {
    const container = document.createElement('div');
    document.body.appendChild(container);
    const root = createRoot(container);
    await act(async () => root.render(<RuleList rules={rules} />));
    const headers = container.querySelectorAll('button[aria-expanded]');
    await act(async () => (headers[headers.length - 1] as HTMLElement).click());
    await act(async () => root.unmount());
    container.remove();
  });
});
