// The interface is light only: no "dark" class, a light colour scheme. The page's head does
// the same before the first paint (public/light-theme.js).
export function applyLightAppearance(): void {
  const root = document.documentElement;
  root.classList.remove('dark');
  root.style.colorScheme = 'light';
}
