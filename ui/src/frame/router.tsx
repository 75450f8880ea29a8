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

const ChatPage = lazy(() => import('../pages/chat-page'));
const DocumentsPage = lazy(() => import('../pages/documents-page'));
const ParsePage = lazy(() => import('../pages/parse-page'));
const TasksPage = lazy(() => import('../pages/tasks-page'));
const InboxPage = lazy(() => import('../pages/inbox-page'));
const RulesPage = lazy(() => import('../pages/rules-page'));
const ExpensesPage = lazy(() => import('../pages/expenses-page'));
const VouchersPage = lazy(() => import('../pages/vouchers-page'));
const SettingsPage = lazy(() => import('../pages/settings-page'));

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
