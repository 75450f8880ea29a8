// The earlier-vouchers stage on a large statement: 500 rows against 5,000 vouchers of the
// account ledger, bank narrations of 80 to 120 characters (target: under 2 s). Before timing
// it checks the measure against the plain one on 2,000 random pairs and stops on a difference.
//   npm --prefix ui run bench -- counterparty-stages
import { bench, describe } from 'vitest';
import { plainNarrationSimilarity } from '../testing/plain-earlier-vouchers';
import { sampleStatement } from '../testing/statement-sample';
import { earlierVoucherSuggestions, narrationSimilarity } from './counterparty-stages';

const { rows, vouchers, candidates } = sampleStatement(11, 500, 5000);

const pairs = sampleStatement(47, 2000, 2000);
const differing = pairs.rows.filter((row, index) => narrationSimilarity(row.narration, pairs.vouchers[index]!.narration ?? '') !== plainNarrationSimilarity(row.narration, pairs.vouchers[index]!.narration ?? ''));
if (differing.length > 0) throw new Error(`${differing.length} of 2,000 random pairs differ from the plain measure, first: ${differing[0]!.narration}`);
console.log('2,000 random pairs: the same similarity as the plain measure');

describe('counterparty suggestion', () => {
  bench(
    'earlier vouchers, 500 rows × 5,000 vouchers',
    () => {
      earlierVoucherSuggestions(rows, vouchers, { cardMode: false, bankLedgers: new Set(), candidates });
    },
    { iterations: 5, time: 0, warmupIterations: 1 },
  );
});
