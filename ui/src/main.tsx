import './frame/zod-config';
import './index.css';
import { loadPlatformOrigins, readSession } from './frame/platform';
import { preloadPageChunks } from './frame/page-preload';
import { readStoredSettings } from './frame/settings';

// The start's reads go out before the interface's code (React, the router, the frame) is
// fetched and evaluated; the start joins them.
for (const read of [readSession(), loadPlatformOrigins(), readStoredSettings()]) {
  read.catch(() => {
    // The start asks again and shows or logs what went wrong.
  });
}
// The start's chunk first and the opening page's after it (index.html names them), fetched
// while the entry asks for the start.
preloadPageChunks(window.location.pathname);
import('./start')
  .then(({ startInterface }) => startInterface(document.getElementById('root')!))
  .catch((failure: unknown) => console.error('[start] the interface could not be loaded', failure));
