// The start of the interface: error capture and the light appearance first; then, side by
// side, the stored text size, the platform origins and the session, while the providers
// around the router render at once. The sign-in gate shows its spinner (index.html draws the
// same before any script runs) until all three are known, so the frame's first paint has its
// size and nothing reaches the platform before its origins. Everything later that needs the
// session shares the gate's read. Right after the first frame the chunk of the page the
// window opens on is fetched, while the gate and the frame make their calls (fetched before
// it, its evaluation would hold the first paint back).
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { installErrorCapture } from './app-log';
import { applyLightAppearance } from './appearance';
import { loadPlatformOrigins, readSession } from './platform';
import { AppRouter, preloadPage } from './router';
import { applyStoredTextSize, applyStoredTheme, AuthProvider, UpdaterProvider } from './start-slots';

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
  ]).then(() => undefined);
  createRoot(root).render(
    <StrictMode>
      <AuthProvider ready={ready}>
        <UpdaterProvider>
          <AppRouter />
        </UpdaterProvider>
      </AuthProvider>
    </StrictMode>,
  );
  requestAnimationFrame(() => setTimeout(() => preloadPage(window.location.pathname), 0));
}
