// The header of every page: the sidebar toggle and the title. Its right end keeps 18 rem
// free for the two buttons fixed at the window's top right.
import type { ReactNode } from 'react';
import { PanelLeft } from 'lucide-react';
import { useSidebar } from './sidebar-state';

export function PageHeader({ title, children }: { title: string; children?: ReactNode }) {
  const { toggle } = useSidebar();
  return (
    <header className="flex min-h-14 items-center gap-3 border-b border-slate-200 py-3 pr-[18rem] pl-4">
      <button type="button" aria-label="Toggle sidebar" title="Toggle sidebar (Ctrl+B)" className="rounded-md p-1.5 text-slate-600 hover:bg-slate-100" onClick={toggle}>
        <PanelLeft className="size-4" aria-hidden="true" />
      </button>
      <h1 className="text-lg font-semibold">{title}</h1>
      {children}
    </header>
  );
}

// A page that is not built yet: its header only.
export function TitleOnlyPage({ title }: { title: string }) {
  return <PageHeader title={title} />;
}
