// The interface's routes, behind the sign-in gate. Every page is its own chunk, loaded
// when first shown.
import { lazy, Suspense } from 'react';
import { createBrowserRouter, RouterProvider } from 'react-router';
import { SignInGate } from './auth';

const HomePage = lazy(() => import('../pages/home-page'));

function PageLoading() {
  return <div className="p-8 text-sm text-slate-500">Loading…</div>;
}

const router = createBrowserRouter([
  {
    path: '*',
    element: (
      <SignInGate>
        <Suspense fallback={<PageLoading />}>
          <HomePage />
        </Suspense>
      </SignInGate>
    ),
  },
]);

export function AppRouter() {
  return <RouterProvider router={router} />;
}
