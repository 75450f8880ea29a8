// @vitest-environment node
// A statement of 8 MB read through 5 and through 25 scripted pages, the model answered in
// process (nothing leaves it): the time per page, and the peak heap while the pages are
// read, which must not grow with the number of pages (the file part is built once and only
// the rows stay between pages). Target: the 25-page peak within 10 % of the 5-page one.
//   npm --prefix ui run bench
import { createOpenAICompatible } from '@ai-sdk/openai-compatible';
import { afterAll, bench, describe } from 'vitest';
import { verdict } from '../testing/bench-report';
import { extractStatement, pageSize } from './statement-extraction';

const pdf = { filename: 'big.pdf', mediaType: 'application/pdf', dataBase64: Buffer.alloc(8 * 1024 * 1024, 7).toString('base64') };

function pageAnswer(page: number, pages: number): string {
  // The last page is short: a page of 40 rows always asks for another.
  const rows = Array.from({ length: page < pages ? pageSize : pageSize / 2 }, (_, row) => ({ date: '20240115', narration: `UPI/PAYEE ${page}-${row}`, amount: 100 + row, direction: 'dr', closingBalance: null }));
  return JSON.stringify({ meta: {}, rows, hasMore: page < pages });
}

function scriptedModel(pages: number, onRequest: () => void) {
  let request = 0;
  const provider = createOpenAICompatible({
    name: 'bench',
    baseURL: 'http://127.0.0.1:9/api',
    supportsStructuredOutputs: true,
    fetch: async () => {
      onRequest();
      const content = request === 0 ? JSON.stringify({ result: 'bank_statement' }) : pageAnswer(request, pages);
      request += 1;
      return new Response(JSON.stringify({ id: 'x', object: 'chat.completion', created: 0, model: 'm', choices: [{ index: 0, message: { role: 'assistant', content }, finish_reason: 'stop' }] }), {
        headers: { 'content-type': 'application/json' },
      });
    },
  });
  return provider.chatModel('bench');
}

const peaks = new Map<number, number>();
const perPage = new Map<number, number>();

async function run(pages: number) {
  let peak = 0;
  const sample = () => (peak = Math.max(peak, process.memoryUsage().heapUsed));
  const started = performance.now();
  const result = await extractStatement(pdf, { model: scriptedModel(pages, sample) });
  sample();
  if (result.rows.length !== pages * pageSize - pageSize / 2) throw new Error(`read ${result.rows.length} rows`);
  perPage.set(pages, (performance.now() - started) / pages);
  peaks.set(pages, Math.max(peaks.get(pages) ?? 0, peak));
}

afterAll(() => {
  for (const [pages, ms] of perPage) console.log(`${pages} pages: ${ms.toFixed(1)} ms a page, peak heap ${((peaks.get(pages) ?? 0) / 1048576).toFixed(0)} MiB`);
  const ratio = (peaks.get(25) ?? 0) / (peaks.get(5) ?? 1);
  verdict('statement extraction of an 8 MB PDF: peak heap through 25 pages at most 110 % of 5 pages', [ratio * 100], 110, (value) => `${value.toFixed(1)} %`);
});

describe('statement extraction, 8 MB PDF', () => {
  bench('5 pages', () => run(5), { iterations: 3, time: 0, warmupIterations: 1, warmupTime: 0 });
  bench('25 pages', () => run(25), { iterations: 3, time: 0, warmupIterations: 1, warmupTime: 0 });
});
