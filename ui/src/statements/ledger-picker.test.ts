import { describe, expect, it } from 'vitest';
import { popoverPlace } from './ledger-picker';

describe('where the list opens', () => {
  const viewport = { width: 1100, height: 720 };
  it.each([
    ['below the button, right edges together', { top: 100, bottom: 130, right: 1000 }, 380, { left: 712, width: 288, top: 134 }],
    ['above when the room below is short and above is larger', { top: 600, bottom: 630, right: 1000 }, 380, { left: 712, width: 288, bottom: 124 }],
    ['below when neither side has the room but below has more', { top: 300, bottom: 330, right: 1000 }, 600, { left: 712, width: 288, top: 334 }],
    ['kept inside the window on the left', { top: 100, bottom: 130, right: 120 }, 380, { left: 8, width: 288, top: 134 }],
    ['kept inside the window on the right', { top: 100, bottom: 130, right: 1400 }, 380, { left: 804, width: 288, top: 134 }],
  ])('%s', (_, anchor, height, expected) => {
    expect(popoverPlace(anchor, viewport, height)).toEqual({ position: 'fixed', ...expected });
  });

  it('is never wider than nine tenths of a narrow window', () => {
    expect(popoverPlace({ top: 10, bottom: 40, right: 200 }, { width: 300, height: 720 }, 380)).toEqual({ position: 'fixed', left: 8, width: 270, top: 44 });
  });
});
