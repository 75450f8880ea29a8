// The start of the interface, in its fixed order: error capture, light appearance, the
// stored theme, the stored text size, the platform origins, then the providers around the
// router.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { installErrorCapture } from './app-log';
import { applyLightAppearance } from './appearance';
import { loadPlatformOrigins } from './platform';
import { AppRouter } from './router';
import { applyStoredTextSize, applyStoredTheme, AuthProvider, UpdaterProvider } from './start-slots';

export async function startInterface(root: HTMLElement): Promise<void> {
  installErrorCapture();
  applyLightAppearance();
  await applyStoredTheme().catch((failure: unknown) => console.error('[settings] theme', failure));
  await applyStoredTextSize().catch((failure: unknown) => console.error('[settings] text size', failure));
  await loadPlatformOrigins().catch((failure: unknown) => console.error('[platform] origins', failure));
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
