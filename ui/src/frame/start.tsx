// The start of the interface: error capture and the light appearance first; then, side by
// side, the stored text size and the platform origins; the providers around the router
// render once both are known (the first paint has its size, and nothing reaches the
// platform before its origins). The sign-in gate reads the session once; everything later
// that needs it shares that read. Right after the first frame the chunk of the page the
// window opens on is fetched, while the gate and the frame make their calls (fetched before
// it, its evaluation would hold the first paint back).
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { installErrorCapture } from './app-log';
import { applyLightAppearance } from './appearance';
import { loadPlatformOrigins } from './platform';
import { AppRouter, preloadPage } from './router';
import { applyStoredTextSize, applyStoredTheme, AuthProvider, UpdaterProvider } from './start-slots';

export async function startInterface(root: HTMLElement): Promise<void> {
  installErrorCapture();
  applyLightAppearance();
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
  requestAnimationFrame(() => setTimeout(() => preloadPage(window.location.pathname), 0));
}
