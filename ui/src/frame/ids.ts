// New identifiers: random version-4 UUIDs in lower-case hyphenated text. Built on
// crypto.getRandomValues, which every page has (crypto.randomUUID needs a secure context,
// which the window's own scheme may not count as).
export function newUuidV4(): string {
  const bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  bytes[6] = (bytes[6]! & 0x0f) | 0x40;
  bytes[8] = (bytes[8]! & 0x3f) | 0x80;
  const hex = Array.from(bytes, (byte) => byte.toString(16).padStart(2, '0')).join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

// The current UTC time as ISO 8601 with milliseconds and "Z" (2025-04-01T09:30:00.000Z).
export function nowIso(): string {
  return new Date().toISOString();
}
