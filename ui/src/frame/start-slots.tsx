// Steps of the start: the stored theme and text size, the sign-in provider, and the
// updater provider.
import { applyLightAppearance } from './appearance';
import { applyFontScale, readStoredSettings } from './settings';

export { AuthProvider } from './auth';
export { UpdaterProvider } from './updater';

// The interface is light only, whatever the file says.
export async function applyStoredTheme(): Promise<void> {
  applyLightAppearance();
}

export async function applyStoredTextSize(): Promise<void> {
  applyFontScale((await readStoredSettings()).fontScale);
}
