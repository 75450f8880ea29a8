// Steps of the start that later parts of the interface fill in: the stored settings with
// their theme and text size, the sign-in provider and the updater provider. Until then
// each passes straight through.
import type { ReactNode } from 'react';

export async function applyStoredTheme(): Promise<void> {}

export async function applyStoredTextSize(): Promise<void> {}

export function AuthProvider({ children }: { children: ReactNode }) {
  return children;
}

export function UpdaterProvider({ children }: { children: ReactNode }) {
  return children;
}
