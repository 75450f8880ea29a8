// The interface's routes. Every page is its own chunk, loaded when first shown.
import { lazy, Suspense } from 'react';
import { createBrowserRouter, RouterProvider } from 'react-router';

const StartPage = lazy(() => import('../pages/start-page'));

function PageLoading() {
  return <div className="p-8 text-sm text-slate-500">Loading…</div>;
}

const router = createBrowserRouter([
  {
    path: '*',
    element: (
      <Suspense fallback={<PageLoading />}>
        <StartPage />
      </Suspense>
    ),
  },
]);

export function AppRouter() {
  return <RouterProvider router={router} />;
}
