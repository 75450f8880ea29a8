// Text helpers every view uses to turn failures and values into one line or one entry.

// The marks that turn the direction text is shown in (U+061C, U+200E, U+200F,
// U+202A-U+202E, U+2066-U+2069) or show as nothing (U+200B, U+2060-U+2064, U+FEFF). In a name
// they hide what it is: "invoice-\u202Efdp.exe" shows as "invoice-exe.pdf". The joiners
// U+200C and U+200D stay: Indian scripts write with them. The back end drops the same marks.
const hiddenMarks = /[\u061C\u200B\u200E\u200F\u202A-\u202E\u2060-\u2064\u2066-\u2069\uFEFF]/g;

// Control characters other than tab and line breaks: TallyPrime and documents carry them
// raw (a narration's U+0005), and the window draws each as a box.
const controlCharacters = /[\u0000-\u0008\u000B\u000C\u000E-\u001F\u007F-\u009F]/g;

// Text from outside (the books, documents, the model, the platform) as it is shown: without
// control characters.
export function shownText(text: string): string {
  return text.replace(controlCharacters, '');
}

// A name (a document's, a file's) as it is shown or offered for download: without control
// characters and the marks above.
export function shownName(name: string): string {
  return shownText(name).replace(hiddenMarks, '');
}

// The first `limit` UTF-16 units of `text`, one fewer when the cut would split a surrogate
// pair, so a cut text never ends in half a character.
export function cutText(text: string, limit: number): string {
  if (text.length <= limit) return text;
  const end = limit > 0 && isHighSurrogate(text.charCodeAt(limit - 1)) ? limit - 1 : limit;
  return text.slice(0, Math.max(0, end));
}

function isHighSurrogate(code: number): boolean {
  return code >= 0xd800 && code <= 0xdbff;
}

// The message of an error object, else the value turned into text. Every view shows its
// failures with this.
export function errorText(value: unknown): string {
  if (value instanceof Error) return value.message;
  if (typeof value === 'string') return value;
  if (value !== null && typeof value === 'object' && typeof (value as { message?: unknown }).message === 'string') {
    return (value as { message: string }).message;
  }
  return String(value);
}

// "1 ledger", "2 ledgers".
export function plural(count: number, one: string, many: string): string {
  return `${count} ${count === 1 ? one : many}`;
}

// A name with its possessive ending: "Globex's", "ACME Traders'".
export function possessive(name: string): string {
  return /s$/i.test(name) ? `${name}'` : `${name}'s`;
}

// A value as the application log should keep it: an error's message and stack, a text as
// it is, anything else as JSON, or its plain text form when it cannot be written as JSON.
export function logText(value: unknown): string {
  if (value instanceof Error) return value.stack ? `${value.message}\n${value.stack}` : value.message;
  if (typeof value === 'string') return value;
  try {
    const json = JSON.stringify(value);
    if (json !== undefined) return json;
  } catch {
    // Cycles and big integers cannot be written as JSON.
  }
  return String(value);
}

// The largest file the program takes in (attachments, e-mailed files), and its refusal.
export const maxAttachmentBytes = 26_214_400;

export function oversizeText(size: number): string {
  return `File exceeds 25 MB limit (${size} bytes)`;
}

// A byte count as people read it: "512 B", "1.5 KB", "12.3 MB" (KiB and MiB, one decimal).
export function byteSizeText(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1_048_576) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / 1_048_576).toFixed(1)} MB`;
}

// The last part of a path, whichever separator it uses.
export function pathFileName(path: string): string {
  const parts = path.split(/[\\/]/);
  return parts[parts.length - 1] ?? path;
}

// Bytes turned into Base64 at a time: small enough for String.fromCharCode's arguments.
export const base64ChunkBytes = 32_768;

// Base64 of the bytes, turned in chunks of 32,768 bytes and joined once.
export function bytesToBase64(bytes: Uint8Array): string {
  const parts: string[] = [];
  for (let at = 0; at < bytes.length; at += base64ChunkBytes) {
    parts.push(String.fromCharCode(...bytes.subarray(at, at + base64ChunkBytes)));
  }
  return btoa(parts.join(''));
}
