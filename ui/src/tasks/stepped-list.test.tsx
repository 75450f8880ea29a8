import { act, useState } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { render, unmountAll } from '../testing/render';
import { SteppedList } from './stepped-list';

const items = Array.from({ length: 25 }, (_, index) => `item-${index}`);

function drawn(): string[] {
  return Array.from(document.querySelectorAll('button')).map((button) => button.textContent ?? '');
}

function List({ resetKey = '', list = items }: { resetKey?: string; list?: readonly string[] }) {
  return (
    <SteppedList items={list} itemKey={(item) => item} resetKey={resetKey} step={10}>
      {(item) => <button type="button">{item}</button>}
    </SteppedList>
  );
}

async function focusItem(text: string): Promise<void> {
  const button = Array.from(document.querySelectorAll('button')).find((each) => each.textContent === text)!;
  await act(async () => button.focus());
}

// The browser's observer, played by the test: it reports the end of the list in view or not.
class ViewObserver {
  static all: ViewObserver[] = [];
  targets: Element[] = [];
  constructor(private readonly report: (entries: { isIntersecting: boolean }[]) => void) {
    ViewObserver.all.push(this);
  }
  observe(target: Element) {
    this.targets.push(target);
  }
  disconnect() {
    ViewObserver.all = ViewObserver.all.filter((each) => each !== this);
  }
  static async show(isIntersecting: boolean) {
    await act(async () => {
      for (const observer of [...ViewObserver.all]) observer.report([{ isIntersecting }]);
    });
  }
}

describe('a list drawn in steps', () => {
  afterEach(async () => {
    await unmountAll();
    delete (globalThis as { IntersectionObserver?: unknown }).IntersectionObserver;
    ViewObserver.all = [];
  });

  it('draws the first step with each item placed in the whole list', async () => {
    await render(<List />);
    expect(drawn()).toEqual(items.slice(0, 10));
    const rows = Array.from(document.querySelectorAll('li[aria-posinset]'));
    expect(rows.map((row) => row.getAttribute('aria-posinset'))).toEqual(Array.from({ length: 10 }, (_, index) => String(index + 1)));
    expect(rows.every((row) => row.getAttribute('aria-setsize') === '25')).toBe(true);
    expect(document.querySelector('[data-testid="list-end"]')).not.toBeNull();
  });

  it('draws a step more when the focus reaches one of the last drawn items, until all are drawn', async () => {
    await render(<List />);
    await focusItem('item-6');
    expect(drawn()).toHaveLength(10);
    await focusItem('item-7');
    expect(drawn()).toHaveLength(20);
    await focusItem('item-19');
    expect(drawn()).toEqual(items);
    expect(document.querySelector('[data-testid="list-end"]')).toBeNull();
  });

  it('draws a step more while the end of the list is near the view', async () => {
    (globalThis as { IntersectionObserver?: unknown }).IntersectionObserver = ViewObserver;
    await render(<List />);
    await ViewObserver.show(false);
    expect(drawn()).toHaveLength(10);
    await ViewObserver.show(true);
    expect(drawn()).toHaveLength(20);
    await ViewObserver.show(true);
    expect(drawn()).toHaveLength(25);
    expect(ViewObserver.all).toHaveLength(0);
  });

  it('starts again from the first step for a new reset key, and keeps what is drawn when only the items change', async () => {
    let change: (next: { resetKey: string; list: readonly string[] }) => void = () => {};
    function Host() {
      const [props, setProps] = useState<{ resetKey: string; list: readonly string[] }>({ resetKey: '', list: items });
      change = setProps;
      return <List {...props} />;
    }
    await render(<Host />);
    await focusItem('item-9');
    expect(drawn()).toHaveLength(20);
    await act(async () => change({ resetKey: '', list: [...items, 'item-25'] }));
    expect(drawn()).toHaveLength(20);
    await act(async () => change({ resetKey: 'search', list: items.slice(5) }));
    expect(drawn()).toEqual(items.slice(5, 15));
  });
});
