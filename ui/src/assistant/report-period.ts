// The period a report or export tool works on, from what the model says: two eight-digit
// dates, or a financial-year phrase ("FY 2024-25", "this financial year", "2025"). Indian
// financial years run from 1 April to 31 March.

export interface ReportPeriod {
  from: string;
  to: string;
  label: string;
}

export interface PeriodInput {
  from?: string | null;
  to?: string | null;
  financialYear?: string | null;
}

export function financialYearStarting(year: number): ReportPeriod {
  const next = year + 1;
  return { from: `${year}0401`, to: `${next}0331`, label: `FY ${year}-${String(next).slice(-2)}` };
}

// The financial year today falls in, by the local calendar.
export function currentFinancialYear(today: Date = new Date()): ReportPeriod {
  const year = today.getFullYear();
  return financialYearStarting(today.getMonth() >= 3 ? year : year - 1);
}

function eightDigits(name: string, value: string): string {
  if (!/^\d{8}$/.test(value)) throw new Error(`${name} must be YYYYMMDD, got: ${value}`);
  return value;
}

// A bound a tool may leave out: absent or blank is null (no bound), anything else is trimmed
// and must be eight digits.
export function optionalDate(name: string, value: string | null | undefined): string | null {
  const text = (value ?? '').trim();
  return text === '' ? null : eightDigits(name, text);
}

const yearRange = /(?:fy\s*)?(\d{4})\s*[-/\u2013]\s*(?:\d{4}|\d{2})/;
const loneYear = /(?:fy\s*)?(\d{4})/;

// Both dates win when both are given; one date alone is ignored. The second year of a range
// is not read: "2025-2027" is the year starting in 2025. Throws the message the model reads.
export function resolvePeriod(input: PeriodInput, today: Date = new Date()): ReportPeriod {
  const from = (input.from ?? '').trim();
  const to = (input.to ?? '').trim();
  if (from !== '' && to !== '') {
    return { from: eightDigits('from', from), to: eightDigits('to', to), label: `${from}_to_${to}` };
  }
  const phrase = (input.financialYear ?? '').trim().toLowerCase();
  if (phrase === '' || phrase === 'this' || phrase === 'current' || phrase.includes('this financial')) {
    return currentFinancialYear(today);
  }
  const start = yearRange.exec(phrase) ?? loneYear.exec(phrase);
  if (start) return financialYearStarting(Number(start[1]));
  throw new Error(`Could not resolve date range from financialYear="${input.financialYear ?? ''}". Use FY 2024-25 or from/to as YYYYMMDD.`);
}
