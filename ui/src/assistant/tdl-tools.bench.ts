// The raw XML tool on a large answer: a 5 MB reply from TallyPrime turned into the tool's
// result (the cut to 100,000 characters with its note) through the real tool set and the
// bridge's fake, and the size of the step as the chat stores it (JSON of the step in
// tool_calls_json). Targets: under 50 ms from answer to result; a stored step under 110 KB.
//   npm --prefix ui run bench
import { afterAll, bench, describe } from 'vitest';
import { kib, timed, verdict } from '../testing/bench-report';
import { FakeBridge } from '../testing/fake-bridge';
import { buildChatTools } from './chat-tools';
import { tdlTools } from './tdl-tools';

const row = '<VOUCHER><DATE>20250501</DATE><VOUCHERNUMBER>PY-1</VOUCHERNUMBER><AMOUNT>-9000.00</AMOUNT><NARRATION>Rent for May — ₹</NARRATION></VOUCHER>\r\n';
const answer = `<ENVELOPE><HEADER><STATUS>1</STATUS></HEADER><BODY><DATA><COLLECTION>${row.repeat(Math.ceil((5 * 1024 * 1024) / row.length))}</COLLECTION></DATA></BODY></ENVELOPE>`;
const bridge = new FakeBridge().install();
bridge.answer('tally_send_xml', answer);
const tools = buildChatTools({ company: 'Larkspur Textiles', attachments: [], onToolApprovalPending: (request) => request.resolve('approve') }, tdlTools);
let storedBytes = 0;
const answers: number[] = [];

afterAll(() => {
  bridge.uninstall();
  verdict('tally_xml: a 5 MB answer to the tool result under 50 ms', answers, 50);
  verdict('tally_xml: the stored step of a 5 MB answer under 110 KB', [storedBytes], 110_000, kib);
  console.log(`answer ${(answer.length / 1e6).toFixed(1)} M characters; stored step ${(storedBytes / 1024).toFixed(1)} KiB (target under 110 KB)`);
  if (storedBytes >= 110_000) throw new Error(`the stored step is ${storedBytes} bytes`);
});

describe('tally_xml on a 5 MB answer', () => {
  bench('answer to tool result (target under 50 ms)', async () => {
    const output = await timed(answers, () => tools.tally_xml!.execute!({ envelope: '<ENVELOPE><HEADER><TALLYREQUEST>Export</TALLYREQUEST></HEADER></ENVELOPE>' }, { toolCallId: 'c1', messages: [] }));
    const step = { toolCallId: 'c1', toolName: 'tally_xml', input: { envelope: '<ENVELOPE/>' }, output, state: 'output-available' };
    storedBytes = new TextEncoder().encode(JSON.stringify({ steps: [step] })).length;
  });
});
