// The start of the interface: error capture and the light appearance first; then, side by
// side, the stored text size, the platform origins, the session and the chunk of the page
// the window opens on (main.tsx sent the reads before this code was fetched), while the
// providers around the router render at once. The sign-in gate shows its spinner (index.html
// draws the same before any script runs) until all are known, so the frame's first paint has
// its size and its page, and nothing reaches the platform before its origins. Everything
// later that needs the session shares the gate's read.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { installErrorCapture } from './frame/app-log';
import { applyLightAppearance } from './frame/appearance';
import { loadPlatformOrigins, readSession } from './frame/platform';
import { AppRouter, preloadPage } from './router';
import { applyStoredTextSize, applyStoredTheme, AuthProvider, UpdaterProvider } from './frame/start-slots';
import { companyStore } from './frame/tally-status';
import './slots';

export function startInterface(root: HTMLElement): void {
  installErrorCapture();
  applyLightAppearance();
  // Asked now, beside the others; the gate's own read joins it.
  readSession().catch(() => {
    // The gate reads it again and counts a failure as signed out.
  });
  const ready = Promise.all([
    applyStoredTheme().catch((failure: unknown) => console.error('[settings] theme', failure)),
    applyStoredTextSize().catch((failure: unknown) => console.error('[settings] text size', failure)),
    loadPlatformOrigins().catch((failure: unknown) => console.error('[platform] origins', failure)),
    preloadPage(window.location.pathname),
  ]).then(() => {
    // The settings are read by now: the company picked last time is there for the first render.
    companyStore.start();
  });
  createRoot(root).render(
    <StrictMode>
      <AuthProvider ready={ready}>
        <UpdaterProvider>
          <AppRouter />
        </UpdaterProvider>
      </AuthProvider>
    </StrictMode>,
  );
}
