import { describe, expect, it } from 'vitest';
import { popupPlace } from './combobox';

describe('where a chooser opens', () => {
  const viewport = { width: 1100, height: 720 };
  const size = { width: 288, height: 380 };
  it.each([
    ['below the button, right edges together', { top: 100, bottom: 130, left: 900, right: 1000 }, size, 'right', { left: 712, width: 288, top: 134 }],
    ['below the button, left edges together', { top: 100, bottom: 130, left: 300, right: 400 }, size, 'left', { left: 300, width: 288, top: 134 }],
    ['above when the room below is short and above is larger', { top: 600, bottom: 630, left: 900, right: 1000 }, size, 'right', { left: 712, width: 288, bottom: 124 }],
    ['below when neither side has the room but below has more', { top: 300, bottom: 330, left: 900, right: 1000 }, { width: 288, height: 600 }, 'right', { left: 712, width: 288, top: 334 }],
    ['kept inside the window on the left', { top: 100, bottom: 130, left: 20, right: 120 }, size, 'right', { left: 8, width: 288, top: 134 }],
    ['kept inside the window on the right', { top: 100, bottom: 130, left: 1000, right: 1400 }, size, 'left', { left: 804, width: 288, top: 134 }],
    ['never wider than nine tenths of a narrow window', { top: 10, bottom: 40, left: 100, right: 200 }, size, 'right', { left: 8, width: 270, top: 44 }],
  ] as const)('%s', (_, anchor, popup, align, expected) => {
    const narrow = expected.width === 270 ? { width: 300, height: 720 } : viewport;
    expect(popupPlace(anchor, narrow, popup, align)).toEqual({ position: 'fixed', ...expected });
  });
});
