import { act, useState } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { DateField, invalidDateText } from './date-field';
import { compactToIso, displayToIso, isoToCompact, isoToDisplay, readAnyDate, shapeTypedDate } from './dates';
import { render, unmountAll } from '../testing/render';

describe('date forms', () => {
  it.each([
    ['28-02-2025', '2025-02-28', '20250228'],
    ['29-02-2024', '2024-02-29', '20240229'],
    ['01-04-2025', '2025-04-01', '20250401'],
    ['31-12-1999', '1999-12-31', '19991231'],
  ])('%s, %s and %s are the same day', (display, iso, compact) => {
    expect(displayToIso(display)).toBe(iso);
    expect(isoToDisplay(iso)).toBe(display);
    expect(isoToCompact(iso)).toBe(compact);
    expect(compactToIso(compact)).toBe(iso);
  });

  it.each(['31-02-2025', '29-02-2025', '29-02-1900', '31-04-2025', '00-01-2025', '12-13-2025', '1-1-2025', '2025-02-28', ''])('"%s" is not a date on screen', (text) => {
    expect(displayToIso(text)).toBeNull();
  });

  it('reads a pasted date in any of the three forms, and nothing else', () => {
    for (const text of ['28-02-2025', '28/02/2025', ' 2025-02-28 ', '20250228']) expect(readAnyDate(text)).toEqual({ year: 2025, month: 2, day: 28 });
    for (const text of ['2025-02-30', '20250231', 'yesterday', '28-02-25']) expect(readAnyDate(text)).toBeNull();
  });

  it.each([
    ['3', '3'],
    ['31', '31'],
    ['310', '31-0'],
    ['3103', '31-03'],
    ['31032025', '31-03-2025'],
    ['31-03-2025x', '31-03-2025'],
    ['310320251', '31-03-2025'],
  ])('typing %s shows %s', (typed, shown) => {
    expect(shapeTypedDate(typed)).toBe(shown);
  });
});

// A page holding the field's ISO value, shown beside it.
function Holder({ initial = '' }: { initial?: string }) {
  const [iso, setIso] = useState(initial);
  return (
    <>
      <DateField label="Incorporation date" value={iso} onChange={setIso} hint="Not set yet." />
      <output data-testid="iso">{iso}</output>
    </>
  );
}

function input(container: HTMLElement): HTMLInputElement {
  return container.querySelector('input')!;
}

async function type(element: HTMLInputElement, text: string): Promise<void> {
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
  await act(async () => {
    setter.call(element, text);
    element.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

async function paste(element: HTMLInputElement, text: string): Promise<void> {
  const event = new Event('paste', { bubbles: true, cancelable: true });
  Object.defineProperty(event, 'clipboardData', { value: { getData: () => text } });
  await act(async () => {
    element.dispatchEvent(event);
  });
}

describe('DateField', () => {
  afterEach(unmountAll);

  it('is empty when the page holds no date, labelled, with the pattern as its placeholder', async () => {
    const { container } = await render(<Holder />);
    const field = input(container);
    expect(field.value).toBe('');
    expect(field.placeholder).toBe('DD-MM-YYYY');
    expect(container.querySelector(`label[for="${field.id}"]`)?.textContent).toBe('Incorporation date');
    expect(container.textContent).toContain('Not set yet.');
  });

  it('shows a date the page holds as DD-MM-YYYY', async () => {
    const { container } = await render(<Holder initial="2024-02-29" />);
    expect(input(container).value).toBe('29-02-2024');
  });

  it('hands the page the ISO date once the typed text is a whole date', async () => {
    const { container } = await render(<Holder />);
    const field = input(container);
    await type(field, '1503');
    expect(field.value).toBe('15-03');
    expect(container.querySelector('[data-testid="iso"]')?.textContent).toBe('');
    await type(field, '15-03-2025');
    expect(field.value).toBe('15-03-2025');
    expect(container.querySelector('[data-testid="iso"]')?.textContent).toBe('2025-03-15');
    expect(field.getAttribute('aria-invalid')).toBe('false');
  });

  it('refuses 31-02-2025 with one line and hands the page no date', async () => {
    const { container } = await render(<Holder initial="2025-01-31" />);
    const field = input(container);
    await type(field, '31022025');
    expect(field.value).toBe('31-02-2025');
    expect(field.getAttribute('aria-invalid')).toBe('true');
    expect(container.querySelector('[role="alert"]')?.textContent).toBe(invalidDateText);
    expect(container.querySelector('[data-testid="iso"]')?.textContent).toBe('');
  });

  it('takes a pasted ISO or compact date and shows it as DD-MM-YYYY', async () => {
    const { container } = await render(<Holder />);
    const field = input(container);
    await paste(field, '2025-04-01');
    expect(field.value).toBe('01-04-2025');
    expect(container.querySelector('[data-testid="iso"]')?.textContent).toBe('2025-04-01');
    await paste(field, '20231130');
    expect(field.value).toBe('30-11-2023');
    expect(container.querySelector('[data-testid="iso"]')?.textContent).toBe('2023-11-30');
  });

  it('clearing the text leaves the field empty and the page without a date', async () => {
    const { container } = await render(<Holder initial="2025-04-01" />);
    const field = input(container);
    await type(field, '');
    expect(field.value).toBe('');
    expect(container.querySelector('[data-testid="iso"]')?.textContent).toBe('');
  });
});
