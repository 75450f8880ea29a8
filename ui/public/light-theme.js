// The interface has a light appearance only, whatever the system prefers. Runs before the
// first paint, so a dark flash never shows.
document.documentElement.classList.remove('dark');
document.documentElement.style.colorScheme = 'light';
