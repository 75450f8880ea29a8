// The interface's addresses, behind the sign-in gate and inside the frame. Every page is
// its own chunk, loaded when first shown; "/" and unknown addresses go on to "/tasks",
// replacing the address so Back does not return to them.
import { type ComponentType, lazy, type LazyExoticComponent, Suspense } from 'react';
import { createBrowserRouter, Navigate, RouterProvider } from 'react-router';
import { AppLayout } from './app-layout';
import { SignInGate } from './auth';

function PageLoading() {
  return <div className="p-8 text-sm text-slate-500">Loading…</div>;
}

function page(Component: LazyExoticComponent<ComponentType>) {
  return (
    <Suspense fallback={<PageLoading />}>
      <Component />
    </Suspense>
  );
}

// Each page's chunk, fetched once: by the start for the address the window opens on, while
// the start-up calls run, or by the router when the page is first shown.
const pageChunks = {
  chat: () => import('../pages/chat-page'),
  documents: () => import('../pages/documents-page'),
  parse: () => import('../pages/parse-page'),
  tasks: () => import('../pages/tasks-page'),
  inbox: () => import('../pages/inbox-page'),
  rules: () => import('../pages/rules-page'),
  expenses: () => import('../pages/expenses-page'),
  vouchers: () => import('../pages/vouchers-page'),
  settings: () => import('../pages/settings-page'),
};

// Starts loading the chunk of the page at `pathname` ("/" and unknown ones go to the tasks
// page), so it arrives beside the start-up calls rather than after them.
export function preloadPage(pathname: string): void {
  const first = pathname.split('/').filter(Boolean)[0] ?? 'tasks';
  const load = pageChunks[first as keyof typeof pageChunks] ?? pageChunks.tasks;
  load().catch(() => {
    // The router loads it again and shows what went wrong.
  });
}

const ChatPage = lazy(pageChunks.chat);
const DocumentsPage = lazy(pageChunks.documents);
const ParsePage = lazy(pageChunks.parse);
const TasksPage = lazy(pageChunks.tasks);
const InboxPage = lazy(pageChunks.inbox);
const RulesPage = lazy(pageChunks.rules);
const ExpensesPage = lazy(pageChunks.expenses);
const VouchersPage = lazy(pageChunks.vouchers);
const SettingsPage = lazy(pageChunks.settings);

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

const router = createBrowserRouter(routes);

export function AppRouter() {
  return <RouterProvider router={router} />;
}
