// The earlier-vouchers stage on a large statement: 500 rows against 5,000 vouchers of the
// account ledger, bank narrations of 80 to 120 characters (target: under 2 s). Before timing
// it checks the measure against the plain one on 2,000 random pairs and stops on a difference,
// and prints the longest step the page's slices are made of.
//   npm --prefix ui run bench -- counterparty-stages
import { afterAll, bench, describe } from 'vitest';
import { timed, verdict } from '../testing/bench-report';
import { plainNarrationSimilarity } from '../testing/plain-earlier-vouchers';
import { sampleStatement } from '../testing/statement-sample';
import { earlierVoucherSteps, earlierVoucherSuggestions, narrationSimilarity } from './counterparty-stages';

const { rows, vouchers, candidates } = sampleStatement(11, 500, 5000);

const pairs = sampleStatement(47, 2000, 2000);
const differing = pairs.rows.filter((row, index) => narrationSimilarity(row.narration, pairs.vouchers[index]!.narration ?? '') !== plainNarrationSimilarity(row.narration, pairs.vouchers[index]!.narration ?? ''));
if (differing.length > 0) throw new Error(`${differing.length} of 2,000 random pairs differ from the plain measure, first: ${differing[0]!.narration}`);
console.log('2,000 random pairs: the same similarity as the plain measure');

// On the page the stage runs in slices of about 20 ms (a step is one row, or 256 vouchers
// prepared): a slice runs at most its 20 ms and one step more.
function longestStep(): number {
  const steps = earlierVoucherSteps(rows, vouchers, { cardMode: false, bankLedgers: new Set(), candidates });
  let longest = 0;
  for (let last = performance.now(); ; ) {
    const next = steps.next();
    const now = performance.now();
    longest = Math.max(longest, now - last);
    last = now;
    if (next.done) return longest;
  }
}
console.log(`the longest step of 500 rows × 5,000 vouchers: ${longestStep().toFixed(1)} ms`);

const runs: number[] = [];
afterAll(() => verdict('earlier-voucher suggestions, 500 statement rows against 5,000 vouchers, under 2 s', runs, 2000));

describe('counterparty suggestion', () => {
  bench(
    'earlier vouchers, 500 rows × 5,000 vouchers',
    () => {
      timed(runs, () => earlierVoucherSuggestions(rows, vouchers, { cardMode: false, bankLedgers: new Set(), candidates }));
    },
    { iterations: 5, time: 0, warmupIterations: 1 },
  );
});
