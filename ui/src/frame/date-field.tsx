// The one date field of the interface: shows and takes "DD-MM-YYYY", an empty field stays
// empty, and the page receives the ISO date ("" while empty or not a real date). Typing
// places the dashes by itself; a pasted date in any of the three forms is taken as it is.
// A complete text that is no date shows one line under the field.
import { type ClipboardEvent, useEffect, useId, useState } from 'react';
import { displayOf, isoOf, isoToDisplay, readAnyDate, readDisplay, shapeTypedDate } from './dates';

export const invalidDateText = 'Enter a real date as DD-MM-YYYY.';

export function DateField({
  label,
  value,
  onChange,
  name,
  hint,
  disabled,
}: {
  label: string;
  // ISO "YYYY-MM-DD", or "" for none.
  value: string;
  onChange(iso: string): void;
  name?: string;
  hint?: string;
  disabled?: boolean;
}) {
  const id = useId();
  const [text, setText] = useState(() => isoToDisplay(value));
  // A value handed in from outside replaces the text unless the text already means it.
  useEffect(() => {
    setText((shown) => {
      const date = readDisplay(shown);
      if (date ? isoOf(date) === value : value === '') return shown;
      return isoToDisplay(value);
    });
  }, [value]);

  const take = (next: string) => {
    setText(next);
    const date = readDisplay(next);
    onChange(date ? isoOf(date) : '');
  };
  const onPaste = (event: ClipboardEvent<HTMLInputElement>) => {
    const date = readAnyDate(event.clipboardData.getData('text'));
    if (!date) return;
    event.preventDefault();
    take(displayOf(date));
  };

  const complete = text.length === 10;
  const invalid = complete && readDisplay(text) === null;
  const note = invalid ? invalidDateText : text === '' ? hint : undefined;
  return (
    <div className="flex flex-col gap-1 text-sm">
      <label htmlFor={id} className="font-medium">
        {label}
      </label>
      <input
        id={id}
        name={name}
        type="text"
        inputMode="numeric"
        autoComplete="off"
        placeholder="DD-MM-YYYY"
        maxLength={10}
        disabled={disabled}
        aria-invalid={invalid}
        aria-describedby={note ? `${id}-note` : undefined}
        className="w-full min-w-0 rounded-md border border-slate-300 px-2 py-1.5 aria-[invalid=true]:border-red-500"
        value={text}
        onChange={(event) => take(shapeTypedDate(event.target.value))}
        onPaste={onPaste}
      />
      {note && (
        <span id={`${id}-note`} className={`text-xs ${invalid ? 'text-red-700' : 'text-slate-500'}`} role={invalid ? 'alert' : undefined}>
          {note}
        </span>
      )}
    </div>
  );
}
