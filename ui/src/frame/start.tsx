// The start of the interface: error capture and the light appearance first; then, side by
// side, the chunk of the page the window opens on, the stored text size, the platform
// origins and the session read; the providers around the router render once the text size
// and the origins are known (the first paint has its size, and nothing reaches the platform
// before its origins). The sign-in gate joins the session read already under way.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { installErrorCapture } from './app-log';
import { applyLightAppearance } from './appearance';
import { loadPlatformOrigins, readSession } from './platform';
import { AppRouter, preloadPage } from './router';
import { applyStoredTextSize, applyStoredTheme, AuthProvider, UpdaterProvider } from './start-slots';

export async function startInterface(root: HTMLElement): Promise<void> {
  installErrorCapture();
  applyLightAppearance();
  preloadPage(window.location.pathname);
  void readSession().catch(() => {
    // The gate reads it again and counts a failure as signed out.
  });
  await Promise.all([
    applyStoredTheme().catch((failure: unknown) => console.error('[settings] theme', failure)),
    applyStoredTextSize().catch((failure: unknown) => console.error('[settings] text size', failure)),
    loadPlatformOrigins().catch((failure: unknown) => console.error('[platform] origins', failure)),
  ]);
  createRoot(root).render(
    <StrictMode>
      <AuthProvider>
        <UpdaterProvider>
          <AppRouter />
        </UpdaterProvider>
      </AuthProvider>
    </StrictMode>,
  );
}
