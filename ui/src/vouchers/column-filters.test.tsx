import { act } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { click, render, unmountAll, waitFor } from '../testing/render';
import { ValueFilter } from './column-filters';

afterEach(unmountAll);

const values = Array.from({ length: 5_000 }, (_, index) => ({ value: `Narration ${String(index).padStart(4, '0')}`, count: 1 }));

async function openList(onChange = vi.fn()) {
  const view = await render(<ValueFilter label="Narration" searchPlaceholder="Search narrations…" values={() => values} allowed={null} onChange={onChange} />);
  await click(view.container.querySelector('button[aria-label="Filter Narration"]'));
  return waitFor(() => document.querySelector<HTMLElement>('[role="dialog"][aria-label="Filter Narration"]'), 'the popover');
}

const shownValues = (dialog: HTMLElement) => Array.from(dialog.querySelectorAll('label[title]'), (label) => label.getAttribute('title'));

describe('value filter over many values', () => {
  it('draws only the values in view, and the rest as the list scrolls', async () => {
    const dialog = await openList();
    expect(dialog.textContent).toContain('5000/5000');
    const first = shownValues(dialog);
    expect(first[0]).toBe('Narration 0000');
    expect(first.length).toBeLessThan(60);
    const box = dialog.querySelector<HTMLElement>('.overflow-y-auto')!;
    await act(async () => {
      box.scrollTop = 4_990 * 24;
      box.dispatchEvent(new Event('scroll'));
    });
    expect(shownValues(dialog)).toContain('Narration 4999');
    expect(shownValues(dialog)).not.toContain('Narration 0000');
  });

  it('hands over every value when one drawn value is cleared', async () => {
    const onChange = vi.fn();
    const dialog = await openList(onChange);
    const box = dialog.querySelector<HTMLInputElement>('label[title="Narration 0003"] input');
    await click(box);
    const [allowed, present] = onChange.mock.calls[0]! as [Set<string>, string[]];
    expect([allowed.size, allowed.has('Narration 0003'), allowed.has('Narration 4999'), present.length]).toEqual([4_999, false, true, 5_000]);
  });
});
