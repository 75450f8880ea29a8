// The sidebar of the frame: the company switcher, the navigation, the assistant's chats and
// the footer with settings, update and status lines. Open at every start; collapsible to a
// strip of icons by the page headers' toggle, the rail at its edge and Ctrl+B (Cmd+B).
import { memo, useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { NavLink, useLocation } from 'react-router';
import { ChevronDown, FileSearch, FileText, Inbox, ListChecks, MessageSquarePlus, MoreHorizontal, ReceiptText, RefreshCw, ScrollText, Settings } from 'lucide-react';
import { useChatList } from './chat-list';
import { frameSlots } from './frame-slots';
import { UpdateCard } from './updater';
import { Menu, MenuItem, MenuLabel } from './menu';
import { useSidebar } from './sidebar-state';
import { type StatusWord, statusWord, useCompanies, useTallyStatus } from './tally-status';
import { errorText } from './text';
import { useCompanyNeedsConnect } from './use-company-needs-connect';
import { useEventListener } from './use-event-listener';

export const navigationItems = [
  { title: 'Documents', to: '/documents', icon: FileText },
  { title: 'Parse PDF', to: '/parse', icon: FileSearch },
  { title: 'Tasks', to: '/tasks', icon: ListChecks },
  { title: 'Inbox', to: '/inbox', icon: Inbox },
  { title: 'Rules', to: '/rules', icon: ScrollText },
  { title: 'Vouchers', to: '/vouchers', icon: ReceiptText },
] as const;

// The first letters of the first two words, or the first two letters of one word.
export function companyInitials(name: string): string {
  const words = (name.trim() === '' ? 'No company' : name.trim()).split(/\s+/);
  const letters = words.length >= 2 ? [...words[0]!].slice(0, 1).concat([...words[1]!].slice(0, 1)) : [...words[0]!].slice(0, 2);
  return letters.join('').toUpperCase();
}

// What the switcher says under the company, and the colour of its dot, for each status.
const switcherState: Record<StatusWord, { text: string; dot: string; tooltip: string }> = {
  Online: { text: 'Connected', dot: 'bg-emerald-500', tooltip: 'Tally online' },
  Offline: { text: 'Offline', dot: 'bg-red-500', tooltip: 'Tally offline' },
  'Not checked': { text: 'Not checked', dot: 'bg-slate-400', tooltip: 'Tally not checked' },
};

export function CompanySwitcher({ collapsed }: { collapsed: boolean }) {
  const { status } = useTallyStatus();
  const { companies, company, loading, error, selectCompany, refreshCompanies } = useCompanies(status.running);
  const [pickError, setPickError] = useState<string | null>(null);
  const running = status.running;
  const shown = switcherState[statusWord(status)];
  const name = company === '' ? 'No company' : company;
  return (
    <div className="flex flex-col gap-1">
    <div className="flex items-center gap-1">
      <Menu
        label="Companies"
        title={name}
        className="flex-1"
        triggerClassName="flex w-full min-w-0 items-center gap-2 rounded-lg p-1.5 text-left hover:bg-slate-100"
        trigger={
          <>
            <span className="relative flex size-8 shrink-0 items-center justify-center rounded-md bg-emerald-800 text-xs font-semibold text-white">
              {companyInitials(company)}
              <span
                className={`absolute -right-0.5 -bottom-0.5 size-2.5 rounded-full ring-2 ring-white ${shown.dot}`}
                title={shown.tooltip}
                data-testid="company-dot"
                data-running={running}
                data-status={statusWord(status)}
              />
            </span>
            {!collapsed && (
              <span className="flex min-w-0 flex-col">
                <span className="truncate text-sm font-medium" data-testid="switcher-company">{name}</span>
                <span className="text-xs text-slate-500" data-testid="switcher-state">{shown.text}</span>
              </span>
            )}
            {!collapsed && <ChevronDown className="ml-auto size-4 text-slate-400" aria-hidden="true" />}
          </>
        }
      >
        {(close) => (
          <>
            <MenuLabel>Companies</MenuLabel>
            {loading ? (
              <div className="px-2 py-1.5 text-slate-500">Loading…</div>
            ) : companies.length === 0 ? (
              <div className="px-2 py-1.5 text-slate-500">No companies open</div>
            ) : (
              companies.map((entry) => (
                <MenuItem
                  key={entry}
                  disabled={!running || entry === company}
                  onSelect={() => {
                    close();
                    setPickError(null);
                    selectCompany(entry).catch((failure: unknown) => setPickError(`Could not switch to ${entry}: ${errorText(failure)}`));
                  }}
                >
                  <span className="truncate">{entry}</span>
                  {entry === company && <span className="text-xs text-emerald-700">Active</span>}
                </MenuItem>
              ))
            )}
          </>
        )}
      </Menu>
      {!collapsed && (
        <button
          type="button"
          aria-label="Refresh companies"
          title="Refresh companies"
          disabled={!running || loading}
          className="rounded-md p-1.5 text-slate-600 hover:bg-slate-100 disabled:text-slate-300 disabled:hover:bg-transparent"
          onClick={() => void refreshCompanies()}
        >
          <RefreshCw className={`size-4 ${loading ? 'animate-spin' : ''}`} aria-hidden="true" />
        </button>
      )}
    </div>
      {!collapsed && (pickError ?? error) !== null && (
        <p className="px-1.5 text-xs text-red-700" role="alert" data-testid="switcher-error">
          {pickError ?? error}
        </p>
      )}
    </div>
  );
}

function useOpenTaskCount(company: string): number | null {
  const [count, setCount] = useState<number | null>(null);
  const [changes, setChanges] = useState(0);
  useEventListener('tasks-changed', () => setChanges((value) => value + 1));
  useEffect(() => {
    let current = true;
    frameSlots().openTaskCount(company).then(
      (value) => current && setCount(value),
      () => current && setCount(null),
    );
    return () => {
      current = false;
    };
  }, [company, changes]);
  return count;
}

// A row redraws only when its own chat or its being active changes: with thousands of chats,
// redrawing every row on each change of the frame (the open-task count, the TallyPrime status)
// held the page for hundreds of milliseconds.
const ChatRow = memo(function ChatRow({ id, title, company, active, onDelete }: { id: string; title: string; company: string; active: boolean; onDelete(id: string): void }) {
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), 1500);
    return () => clearTimeout(timer);
  }, [copied]);
  const copy = async () => {
    try {
      const exported = await frameSlots().chats.exportChat(id);
      if (!exported) return;
      await navigator.clipboard.writeText(JSON.stringify(exported, null, 2));
      setCopied(true);
    } catch {
      // Copying is best effort.
    }
  };
  return (
    <li className={`group flex items-center rounded-md ${active ? 'bg-emerald-50' : 'hover:bg-slate-100'}`} data-chat-id={id}>
      <NavLink to={`/chat/${id}`} className="min-w-0 flex-1 px-2 py-1.5" title={company === '' ? title : `${title} · ${company}`} aria-current={active ? 'page' : undefined}>
        <span className="block truncate text-sm">{title}</span>
        {company !== '' && <span className="block truncate text-xs text-slate-500">{company}</span>}
      </NavLink>
      <Menu label={`Chat actions for ${title}`} align="right" triggerClassName="rounded-md p-1 text-slate-500 hover:bg-slate-200" trigger={<MoreHorizontal className="size-4" aria-hidden="true" />}>
        {(close) => (
          <>
            <MenuItem onSelect={() => void copy()}>{copied ? 'Copied' : 'Copy as JSON'}</MenuItem>
            <MenuItem
              onSelect={() => {
                close();
                onDelete(id);
              }}
            >
              Delete
            </MenuItem>
          </>
        )}
      </Menu>
    </li>
  );
});

export function AppSidebar({ onNewChat, onDeleteChat, onOpenSettings }: { onNewChat(): void; onDeleteChat(id: string): void; onOpenSettings(): void }) {
  const { open, toggle } = useSidebar();
  const collapsed = !open;
  const { status } = useTallyStatus();
  const { company } = useCompanies(status.running);
  const needsConnect = useCompanyNeedsConnect(company);
  const taskCount = useOpenTaskCount(company);
  const { chats, bootstrapped } = useChatList();
  const { IntakeStatusLine } = frameSlots();
  const [chatsOpen, setChatsOpen] = useState(true);
  const location = useLocation();
  // One delete handler for the sidebar's life, calling the latest one given, so that the rows'
  // props stay equal when the frame redraws.
  const latestDelete = useRef(onDeleteChat);
  useLayoutEffect(() => {
    latestDelete.current = onDeleteChat;
  });
  const deleteRow = useCallback((id: string) => latestDelete.current(id), []);
  const word = statusWord(status);
  const settingsTitle = needsConnect ? 'Settings: Connect company' : 'Settings';
  return (
    <aside className={`relative flex h-full shrink-0 flex-col border-r border-slate-200 bg-stone-50 transition-[width] ${collapsed ? 'w-12' : 'w-64'}`} aria-label="Sidebar" data-collapsed={collapsed}>
      <div className="p-2">
        <CompanySwitcher collapsed={collapsed} />
      </div>
      <nav className="flex flex-col gap-0.5 px-2" aria-label="Pages">
        {navigationItems.map(({ title, to, icon: Icon }) => (
          <NavLink key={to} to={to} title={title} className={({ isActive }) => `flex items-center gap-2 rounded-md px-2 py-1.5 text-sm ${isActive ? 'bg-emerald-50 font-medium text-emerald-900' : 'text-slate-700 hover:bg-slate-100'}`}>
            <Icon className="size-4 shrink-0" aria-hidden="true" />
            {!collapsed && <span>{title}</span>}
            {!collapsed && to === '/tasks' && taskCount !== null && taskCount > 0 && (
              <span className="ml-auto rounded-full bg-emerald-800 px-1.5 text-xs text-white" data-testid="tasks-badge">
                {taskCount}
              </span>
            )}
          </NavLink>
        ))}
      </nav>
      {!collapsed && (
        <section className="mt-4 flex min-h-0 flex-1 flex-col px-2" aria-label="Chats">
          <div className="flex items-center justify-between px-2">
            <button type="button" className="flex items-center gap-1 text-xs font-semibold text-slate-500" aria-expanded={chatsOpen} onClick={() => setChatsOpen((shown) => !shown)}>
              <ChevronDown className={`size-3 transition-transform ${chatsOpen ? '' : '-rotate-90'}`} aria-hidden="true" />
              Chats
            </button>
            <button type="button" className="flex items-center gap-1 rounded-md px-1.5 py-1 text-xs text-slate-600 hover:bg-slate-100" onClick={onNewChat}>
              <MessageSquarePlus className="size-3.5" aria-hidden="true" />
              New chat
            </button>
          </div>
          {chatsOpen && (
            <ul className="mt-1 flex min-h-0 flex-col gap-0.5 overflow-y-auto" aria-label="Chat list">
              {!bootstrapped ? (
                [0, 1, 2].map((row) => <li key={row} className="mx-2 my-1 h-6 animate-pulse rounded bg-slate-200" aria-hidden="true" />)
              ) : chats.length === 0 ? (
                <li className="px-2 py-1.5 text-sm text-slate-500">No chats yet</li>
              ) : (
                chats.map((chat) => (
                  <ChatRow key={chat.id} id={chat.id} title={chat.title} company={chat.company} active={location.pathname === `/chat/${chat.id}`} onDelete={deleteRow} />
                ))
              )}
            </ul>
          )}
        </section>
      )}
      <footer className={`mt-auto flex flex-col gap-1 p-2 ${collapsed ? 'items-center' : ''}`}>
        <button type="button" title={settingsTitle} className="flex items-center gap-2 rounded-md px-2 py-1.5 text-sm text-slate-700 hover:bg-slate-100" onClick={onOpenSettings}>
          <span className="relative">
            <Settings className="size-4" aria-hidden="true" />
            {needsConnect && <span className="absolute -top-0.5 -right-0.5 size-2 animate-pulse rounded-full bg-amber-500" aria-hidden="true" />}
          </span>
          {!collapsed && <span>Settings</span>}
          {!collapsed && needsConnect && <span className="ml-auto rounded-full bg-amber-100 px-2 text-xs text-amber-900">Connect company</span>}
        </button>
        <UpdateCard />
        {!collapsed && (
          <p className="flex items-center gap-2 px-2 text-xs text-slate-500" data-testid="sidebar-status">
            <span className={`size-2 rounded-full ${word === 'Online' ? 'bg-emerald-500' : word === 'Offline' ? 'bg-red-500' : 'bg-slate-400'}`} aria-hidden="true" />
            {word === 'Online' ? 'Tally online' : word === 'Offline' ? 'Tally offline' : 'Tally not checked'}
          </p>
        )}
        <IntakeStatusLine />
      </footer>
      <button type="button" aria-label="Toggle sidebar" className="absolute top-0 -right-1 h-full w-2 cursor-col-resize opacity-0 hover:opacity-100" onClick={toggle} tabIndex={-1} />
    </aside>
  );
}
