// A value as JSON indented by two spaces, with keys, texts, numbers and literals coloured: the
// parameters and results that every card keeps behind its readable form.
import type { ReactNode } from 'react';

const jsonToken = /("(?:[^"\\]|\\.)*")(\s*:)?|\b(-?\d+(?:\.\d+)?(?:[eE][+-]?\d+)?)\b|\b(true|false|null)\b/g;

export function JsonBlock({ value }: { value: unknown }) {
  const text = JSON.stringify(value, null, 2) ?? 'undefined';
  const parts: ReactNode[] = [];
  let last = 0;
  for (const match of text.matchAll(jsonToken)) {
    const at = match.index;
    if (at > last) parts.push(text.slice(last, at));
    const [whole, quoted, colon, number, literal] = match;
    if (quoted !== undefined) {
      parts.push(
        <span key={at} className={colon ? 'text-sky-800' : 'text-emerald-800'}>
          {quoted}
        </span>,
      );
      if (colon) parts.push(colon);
    } else if (number !== undefined) {
      parts.push(
        <span key={at} className="text-amber-800">
          {whole}
        </span>,
      );
    } else if (literal !== undefined) {
      parts.push(
        <span key={at} className="text-violet-800">
          {whole}
        </span>,
      );
    }
    last = at + whole.length;
  }
  if (last < text.length) parts.push(text.slice(last));
  return <pre className="overflow-x-auto rounded-md bg-slate-50 p-2 text-xs leading-relaxed">{parts}</pre>;
}
