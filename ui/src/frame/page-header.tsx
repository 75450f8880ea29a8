// The header of every page: the sidebar toggle, the title (cut with an ellipsis, whole in
// its tooltip), the page's own items, and at the right end of the same row the TallyPrime
// status button and the rule-activity button. It also names the window after the page and
// the selected company ("Chat · ACME Traders · Zorvane").
import { type ReactNode, useEffect, useSyncExternalStore } from 'react';
import { PanelLeft } from 'lucide-react';
import { frameSlots } from './frame-slots';
import { useSidebar } from './sidebar-state';
import { companyStore, TallyStatusButton } from './tally-status';

export const productName = 'Zorvane';

export function documentTitle(page: string, company: string): string {
  return [page, company.trim(), productName].filter((part) => part !== '').join(' · ');
}

// Names the window while the page is shown; follows the selected company.
export function usePageTitle(page: string): void {
  const store = companyStore;
  const company = useSyncExternalStore(store.subscribe, () => store.snapshot().company);
  useEffect(() => {
    document.title = documentTitle(page, company);
  }, [page, company]);
}

// `page` names the window when the title shown is not the page's name (a chat's title).
export function PageHeader({ title, page, children }: { title: string; page?: string; children?: ReactNode }) {
  const { toggle } = useSidebar();
  usePageTitle(page ?? title);
  const { RuleActivityButton } = frameSlots();
  return (
    <header className="flex min-h-14 min-w-0 items-center gap-3 border-b border-slate-200 px-4 py-2">
      <button type="button" aria-label="Toggle sidebar" title="Toggle sidebar (Ctrl+B)" className="shrink-0 rounded-md p-1.5 text-slate-600 hover:bg-slate-100" onClick={toggle}>
        <PanelLeft className="size-4" aria-hidden="true" />
      </button>
      <h1 className="min-w-0 shrink truncate text-lg font-semibold" title={title}>
        {title}
      </h1>
      {children && <div className="flex min-w-0 shrink grow basis-auto items-center gap-3">{children}</div>}
      <div className="ml-auto flex shrink-0 items-center gap-2">
        <RuleActivityButton />
        <TallyStatusButton />
      </div>
    </header>
  );
}

// A page that is not built yet: its header only.
export function TitleOnlyPage({ title }: { title: string }) {
  return <PageHeader title={title} />;
}
