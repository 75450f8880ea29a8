// What the books show on the settings page: "Active syncs", the sections of a company linked
// to an organization (each loaded on its own when first shown, so the page never loads the
// books reader first) and whether a sync runs.
import { lazy, type ReactNode, Suspense } from 'react';
import type { PlatformOrganization } from '../frame/organizations';
import { isBooksSyncRunning } from './books-sync-store';
import { isLedgerSyncRunning } from './ledger-sync-store';

// True while a books sync or a ledger sync runs.
export function isSyncRunning(): boolean {
  return isLedgerSyncRunning() || isBooksSyncRunning();
}

const ActiveSyncs = lazy(() => import('./active-syncs-section').then((module) => ({ default: module.ActiveSyncsSection })));

export function ActiveSyncsSection(): ReactNode {
  return (
    <Suspense fallback={null}>
      <ActiveSyncs />
    </Suspense>
  );
}

const LedgerSyncSection = lazy(() => import('./ledger-sync-section').then((module) => ({ default: module.LedgerSyncSection })));
const BooksSyncSection = lazy(() => import('./books-sync-section').then((module) => ({ default: module.BooksSyncSection })));

// The sections of a company linked to an organization, after "Email intake".
export function LinkedCompanySections(_props: { organization: PlatformOrganization }): ReactNode {
  return (
    <Suspense fallback={null}>
      <LedgerSyncSection />
      <BooksSyncSection />
    </Suspense>
  );
}
