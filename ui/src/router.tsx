// The interface's addresses, behind the sign-in gate and inside the frame. Every page is
// its own chunk, loaded when first shown; "/" and unknown addresses go on to "/tasks",
// replacing the address so Back does not return to them. The routes are rendered by the
// browser router with `useRoutes`: nothing here loads data per route, and the data router
// (loaders, actions, fetchers) would add a seventh of the start's code to every start.
import { type ComponentType, Suspense } from 'react';
import { BrowserRouter, Navigate, useRoutes } from 'react-router';
import { AppLayout } from './frame/app-layout';
import { SignInGate } from './frame/auth';
import { pageOf } from './frame/page-preload';
import { lazyWithPreload } from './frame/preload';

function PageLoading() {
  return <div className="p-8 text-sm text-slate-500">Loading…</div>;
}

function page(Component: ComponentType) {
  return (
    <Suspense fallback={<PageLoading />}>
      <Component />
    </Suspense>
  );
}

// Each page's chunk, fetched once: by the start for the address the window opens on, while
// the start-up calls run, or by the router when the page is first shown. A page whose chunk
// arrived before it is shown renders at once, without the "Loading…" step.
const pages = {
  chat: lazyWithPreload(() => import('./pages/chat-page')),
  documents: lazyWithPreload(() => import('./pages/documents-page')),
  parse: lazyWithPreload(() => import('./pages/parse-page')),
  tasks: lazyWithPreload(() => import('./pages/tasks-page')),
  inbox: lazyWithPreload(() => import('./pages/inbox-page')),
  rules: lazyWithPreload(() => import('./pages/rules-page')),
  expenses: lazyWithPreload(() => import('./pages/expenses-page')),
  vouchers: lazyWithPreload(() => import('./pages/vouchers-page')),
  settings: lazyWithPreload(() => import('./pages/settings-page')),
};

// Starts loading the chunk of the page at `pathname` ("/" and unknown ones go to the tasks
// page), so it arrives beside the start-up calls rather than after them; answers when it has
// arrived (or failed: the router then loads it again and shows what went wrong).
export function preloadPage(pathname: string): Promise<void> {
  return pages[pageOf(pathname)].preload().then(
    () => undefined,
    () => undefined,
  );
}

const ChatPage = pages.chat.Component;
const DocumentsPage = pages.documents.Component;
const ParsePage = pages.parse.Component;
const TasksPage = pages.tasks.Component;
const InboxPage = pages.inbox.Component;
const RulesPage = pages.rules.Component;
const ExpensesPage = pages.expenses.Component;
const VouchersPage = pages.vouchers.Component;
const SettingsPage = pages.settings.Component;

export const routes = [
  {
    path: '/',
    element: (
      <SignInGate>
        <AppLayout />
      </SignInGate>
    ),
    children: [
      { index: true, element: <Navigate to="/tasks" replace /> },
      { path: 'chat/:chatId?', element: page(ChatPage) },
      { path: 'documents', element: page(DocumentsPage) },
      { path: 'parse', element: page(ParsePage) },
      { path: 'tasks', element: page(TasksPage) },
      { path: 'inbox', element: page(InboxPage) },
      { path: 'rules', element: page(RulesPage) },
      { path: 'expenses', element: page(ExpensesPage) },
      { path: 'vouchers', element: page(VouchersPage) },
      { path: 'settings', element: page(SettingsPage) },
      { path: '*', element: <Navigate to="/tasks" replace /> },
    ],
  },
];

function RoutedPages() {
  return useRoutes(routes);
}

export function AppRouter() {
  return (
    <BrowserRouter>
      <RoutedPages />
    </BrowserRouter>
  );
}
