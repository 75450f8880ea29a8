// Steps of the start: the stored theme and text size, the sign-in provider, and the
// updater provider, which passes straight through until the self-update arrives.
import type { ReactNode } from 'react';
import { applyLightAppearance } from './appearance';
import { applyFontScale, readStoredSettings } from './settings';

export { AuthProvider } from './auth';

// The interface is light only, whatever the file says.
export async function applyStoredTheme(): Promise<void> {
  applyLightAppearance();
}

export async function applyStoredTextSize(): Promise<void> {
  applyFontScale((await readStoredSettings()).fontScale);
}

export function UpdaterProvider({ children }: { children: ReactNode }) {
  return children;
}
