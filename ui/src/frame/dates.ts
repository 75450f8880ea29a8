// The three forms a calendar date takes in the interface: "DD-MM-YYYY" on screen, ISO
// "YYYY-MM-DD" inside the page, and "YYYYMMDD" in command arguments. Every reader checks
// the day against its month (29 February only in leap years) and answers null otherwise.

export interface CalendarDate {
  year: number;
  month: number;
  day: number;
}

function leapYear(year: number): boolean {
  return (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0;
}

export function daysInMonth(year: number, month: number): number {
  if (month === 2) return leapYear(year) ? 29 : 28;
  return [4, 6, 9, 11].includes(month) ? 30 : 31;
}

function checked(year: number, month: number, day: number): CalendarDate | null {
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return null;
  return { year, month, day };
}

const pad = (value: number, width: number) => String(value).padStart(width, '0');

export function isoOf(date: CalendarDate): string {
  return `${pad(date.year, 4)}-${pad(date.month, 2)}-${pad(date.day, 2)}`;
}

export function displayOf(date: CalendarDate): string {
  return `${pad(date.day, 2)}-${pad(date.month, 2)}-${pad(date.year, 4)}`;
}

export function compactOf(date: CalendarDate): string {
  return `${pad(date.year, 4)}${pad(date.month, 2)}${pad(date.day, 2)}`;
}

export function readIso(text: string): CalendarDate | null {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text.trim());
  return match ? checked(Number(match[1]), Number(match[2]), Number(match[3])) : null;
}

// "DD-MM-YYYY"; "/" and "." are taken as separators too, as people type and paste them.
export function readDisplay(text: string): CalendarDate | null {
  const match = /^(\d{2})[-/.](\d{2})[-/.](\d{4})$/.exec(text.trim());
  return match ? checked(Number(match[3]), Number(match[2]), Number(match[1])) : null;
}

export function readCompact(text: string): CalendarDate | null {
  const match = /^(\d{4})(\d{2})(\d{2})$/.exec(text.trim());
  return match ? checked(Number(match[1]), Number(match[2]), Number(match[3])) : null;
}

// A date in any of the three forms (what a paste may bring).
export function readAnyDate(text: string): CalendarDate | null {
  return readDisplay(text) ?? readIso(text) ?? readCompact(text);
}

export function isoToDisplay(iso: string): string {
  const date = readIso(iso);
  return date ? displayOf(date) : '';
}

// A date from the books, the model or the platform as the page shows it: "YYYYMMDD" and
// "YYYY-MM-DD" as "DD-MM-YYYY"; any other text as it is.
export function shownDate(value: string): string {
  const date = readCompact(value) ?? readIso(value);
  return date ? displayOf(date) : value;
}

export function displayToIso(text: string): string | null {
  const date = readDisplay(text);
  return date ? isoOf(date) : null;
}

export function isoToCompact(iso: string): string | null {
  const date = readIso(iso);
  return date ? compactOf(date) : null;
}

export function compactToIso(text: string): string | null {
  const date = readCompact(text);
  return date ? isoOf(date) : null;
}

// What a typed text becomes in the field: digits keep their places and the dashes come by
// themselves after the day and the month ("3103" → "31-03", "31032025" → "31-03-2025").
export function shapeTypedDate(text: string): string {
  const digits = text.replace(/\D/g, '').slice(0, 8);
  if (digits.length <= 2) return digits;
  if (digits.length <= 4) return `${digits.slice(0, 2)}-${digits.slice(2)}`;
  return `${digits.slice(0, 2)}-${digits.slice(2, 4)}-${digits.slice(4)}`;
}

// The day number (days since 1 January 1970, UTC) of a calendar date, so two dates'
// distance is a plain difference, free of time zones and summer time.
export function utcDayNumber(date: CalendarDate): number {
  const instant = new Date(0);
  instant.setUTCFullYear(date.year, date.month - 1, date.day);
  return Math.round(instant.getTime() / 86_400_000);
}

// The "YYYYMMDD" date of a day number.
export function dayNumberToCompact(day: number): string {
  const instant = new Date(day * 86_400_000);
  return compactOf({ year: instant.getUTCFullYear(), month: instant.getUTCMonth() + 1, day: instant.getUTCDate() });
}

// A "YYYYMMDD" date as the cards show it, "dd/mm/yyyy"; the text itself when it is no date.
export function compactToSlashed(text: string): string {
  const date = readCompact(text);
  return date ? `${pad(date.day, 2)}/${pad(date.month, 2)}/${pad(date.year, 4)}` : text;
}

// The day number of a "YYYYMMDD" date, or null when it is not a real calendar date.
export function compactDayNumber(text: string): number | null {
  const date = readCompact(text);
  return date ? utcDayNumber(date) : null;
}

// ---- Moments as people read them ---------------------------------------------------------------
// A moment (milliseconds, an ISO time or a Date) in the computer's local time, written from
// our own month names and digits: the window's engine may lack the locale data a formatter
// would need, and the interface reads the same everywhere. A text that is no time comes back
// as it is; a number that is none gives "".

const monthNames = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

type Moment = number | string | Date;

function momentOf(value: Moment): Date | null {
  const at = value instanceof Date ? value : new Date(typeof value === 'string' && value.trim() === '' ? Number.NaN : value);
  return Number.isNaN(at.getTime()) ? null : at;
}

function unreadable(value: Moment): string {
  return typeof value === 'string' ? value : '';
}

function localDay(at: Date): CalendarDate {
  return { year: at.getFullYear(), month: at.getMonth() + 1, day: at.getDate() };
}

// "19:43", 24-hour local time.
export function clockText(value: Moment): string {
  const at = momentOf(value);
  return at ? `${pad(at.getHours(), 2)}:${pad(at.getMinutes(), 2)}` : unreadable(value);
}

// "17-12-2026": the local calendar day.
export function localDateText(value: Moment): string {
  const at = momentOf(value);
  return at ? displayOf(localDay(at)) : unreadable(value);
}

// "17-12-2026 19:43": the local day and time, where the time of day matters.
export function dateTimeText(value: Moment): string {
  const at = momentOf(value);
  return at ? `${displayOf(localDay(at))} ${clockText(at)}` : unreadable(value);
}

// "17 Dec, 19:43": day, short month and time, for recent moments in lists.
export function dayMonthTimeText(value: Moment): string {
  const at = momentOf(value);
  return at ? `${pad(at.getDate(), 2)} ${monthNames[at.getMonth()]}, ${clockText(at)}` : unreadable(value);
}

// "17 Dec 2026": day, short month and year.
export function dayMonthYearText(value: Moment): string {
  const at = momentOf(value);
  return at ? `${pad(at.getDate(), 2)} ${monthNames[at.getMonth()]} ${at.getFullYear()}` : unreadable(value);
}

// "Apr 2024" for the month key "2024-04"; the key as it is when it is no month.
export function monthKeyText(key: string): string {
  const match = /^(\d{4})-(\d{2})$/.exec(key.trim());
  const month = match ? Number(match[2]) : 0;
  return match && month >= 1 && month <= 12 ? `${monthNames[month - 1]} ${match[1]}` : key;
}
