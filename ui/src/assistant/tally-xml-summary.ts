// What a raw TallyPrime envelope will do, read for its approval card: the kind of request,
// the company it names and, for an Import, what it does to which objects. The scan is
// tolerant: the envelope is never parsed as XML, so a reference XML cannot hold ("&#4;") or
// a half-written tag leaves the rest readable.

export const noCompanyNamed = 'No company named: TallyPrime uses its active company';

export interface TallyXmlSummary {
  // "Export · Collection · Bank ledgers", "Export · Ledger Vouchers", "Import · Data · Vouchers".
  request: string;
  // The SVCURRENTCOMPANY it names, or null.
  company: string | null;
  // One line per object tag and action of an Import, in first-seen order: "VOUCHER Delete × 2".
  actions: string[];
}

const named: Record<string, string> = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'" };

// Entities and printable character references decoded; anything else stays as written.
function decodeText(text: string): string {
  return text
    .replace(/&(amp|lt|gt|quot|apos);/g, (_whole, name: string) => named[name]!)
    .replace(/&#(x[0-9a-f]+|\d+);/gi, (whole, code: string) => {
      const value = code[0] === 'x' || code[0] === 'X' ? parseInt(code.slice(1), 16) : parseInt(code, 10);
      return value >= 0x20 && value <= 0x10ffff && !(value >= 0xd800 && value <= 0xdfff) ? String.fromCodePoint(value) : whole;
    })
    .trim();
}

// The text of the first element of that name, or null.
function firstElementText(envelope: string, tag: string): string | null {
  const match = new RegExp(`<${tag}(?:\\s[^>]*)?>([^<]*)<`, 'i').exec(envelope);
  if (!match) return null;
  const text = decodeText(match[1]!);
  return text === '' ? null : text;
}

function importActions(envelope: string): string[] {
  const counts = new Map<string, number>();
  for (const match of envelope.matchAll(/<([A-Za-z][\w.:-]*)\s[^>]*?\bACTION\s*=\s*(?:"([^"]*)"|'([^']*)')/g)) {
    const key = `${match[1]!.toUpperCase()} ${decodeText(match[2] ?? match[3] ?? '')}`;
    counts.set(key, (counts.get(key) ?? 0) + 1);
  }
  return [...counts].map(([key, count]) => `${key} × ${count}`);
}

export function summarizeTallyXml(envelope: string): TallyXmlSummary {
  const tallyRequest = firstElementText(envelope, 'TALLYREQUEST') ?? 'Request';
  const type = firstElementText(envelope, 'TYPE');
  const id = firstElementText(envelope, 'ID');
  const reportName = firstElementText(envelope, 'REPORTNAME');
  const parts = type || id ? [tallyRequest, type, id] : [tallyRequest, reportName];
  return {
    request: parts.filter((part): part is string => part !== null).join(' · '),
    company: firstElementText(envelope, 'SVCURRENTCOMPANY'),
    actions: importActions(envelope),
  };
}

// Whether the named company is another than the chat's; TallyPrime matches names regardless of case.
export function namesOtherCompany(summary: TallyXmlSummary, chatCompany: string | null | undefined): boolean {
  if (summary.company === null) return false;
  return summary.company.toLocaleLowerCase() !== (chatCompany ?? '').trim().toLocaleLowerCase();
}
