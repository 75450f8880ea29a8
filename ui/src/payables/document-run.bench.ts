// @vitest-environment node
// Invoice tasks against the real program and the TallyPrime double (payable_recording_company.json
// with five more creditors, ten in all):
// - `recheckInvoiceTasks` over 100 open invoice tasks of 10 suppliers and 10 payment windows:
//   the wall time (target under 60 s) and the requests TallyPrime answered (its journal);
// - one e-mailed invoice through `runDocument`: the back-end commands it sends, listed apart
//   from the frame's own (tokens, organization link, signals) (target at most 8).
// Needs the built programs: ZORVANE_PROGRAM, ZORVANE_FAKE_TALLY, ZORVANE_FAKE_PLATFORM
//   npm --prefix ui run bench -- document-run
import { afterAll, bench } from 'vitest';
import { syncLedgers } from '../books/ledger-list';
import { invokeCommand } from '../frame/bridge';
import { verdict } from '../testing/bench-report';
import { describeWithProgram, type Program, startProgram } from '../testing/program';
import { otherPictureBytes, recordingCompany, recordingFixture, recordingOrganization, resetRecordingPage } from '../testing/recording-company';
import { recheckInvoiceTasks, runDocument } from './document-run';

const acme = recordingCompany;
const organization = recordingOrganization;
const added = ['Apex Couriers', 'Bharat Stationers', 'Coastal Freight', 'Deccan Printers', 'Eastern Packers'];
const suppliers = ['Initech Supplies', 'Sharma Traders', 'Globex Gstin Only', 'R<S Traders', 'Tally Test Traders', ...added].slice(0, 10);

const ready = Boolean(process.env.ZORVANE_PROGRAM && process.env.ZORVANE_FAKE_TALLY && process.env.ZORVANE_FAKE_PLATFORM);
const program: Program | null = ready ? await startProgram({ tallyFixture: recordingFixture, settings: { tallyCompany: acme } }) : null;
// Per run: the recheck's seconds, and the back-end commands of one invoice's run.
const recheckSeconds: number[] = [];
const runCommands: number[] = [];
afterAll(async () => {
  if (!program) return;
  await program.stop();
  verdict('recheck of 100 invoice tasks under 60 s', recheckSeconds, 60, (value) => `${value.toFixed(2)} s`);
  verdict("back-end commands of one e-mailed invoice's run at most 8", runCommands, 8, String);
});

function escapeXml(text: string): string {
  return text.replaceAll('&', '&amp;').replaceAll('<', '&lt;').replaceAll('>', '&gt;').replaceAll('"', '&quot;');
}

async function prepare(): Promise<void> {
  if (!program) return;
  for (const level of ['info', 'warn', 'log'] as const) console[level] = () => {};
  await resetRecordingPage(program);
  const ledgers = ['Tally Test Traders', ...added].map((name) => `<TALLYMESSAGE><LEDGER NAME="${escapeXml(name)}" ACTION="Create"><NAME>${escapeXml(name)}</NAME><PARENT>Sundry Creditors</PARENT></LEDGER></TALLYMESSAGE>`).join('');
  const envelope = `<ENVELOPE><HEADER><TALLYREQUEST>Import Data</TALLYREQUEST></HEADER><BODY><IMPORTDATA><REQUESTDESC><REPORTNAME>All Masters</REPORTNAME><STATICVARIABLES><SVCURRENTCOMPANY>${acme}</SVCURRENTCOMPANY></STATICVARIABLES></REQUESTDESC><REQUESTDATA>${ledgers}</REQUESTDATA></IMPORTDATA></BODY></ENVELOPE>`;
  await invokeCommand('tally_send_xml', { envelope, purpose: 'tdl_tool', company: acme });
  await syncLedgers(acme);
}

function openTasks(): Record<string, unknown>[] {
  return Array.from({ length: 100 }, (_, index) => {
    const supplier = suppliers[index % 10];
    const day = String(1 + ((index * 3) % 28)).padStart(2, '0');
    const month = String(4 + (Math.floor(index / 10) % 10)).padStart(2, '0');
    const invoice = {
      vendorName: supplier,
      vendorGstin: null,
      documentNumber: `B-${index}`,
      documentDate: `2024${month}${day}`,
      dueDate: null,
      currency: 'INR',
      totalAmount: 1000 + index,
      expectedAmount: 1000 + index,
      supplierLedger: supplier,
      tds: { applied: false, ledger: null, rate: null, amount: null, warning: null },
    };
    return {
      id: `t-${index}`,
      type: 'provide_statement',
      title: `Upload a bank/card statement (${supplier} B-${index})`,
      documentId: null,
      dedupeKey: `invoice:${supplier.toLowerCase()}:b-${index}`,
      detail: { kind: 'provide_statement', invoice, window: { from: '', to: '' }, windowReason: 'invoice_date', periodWarning: null },
    };
  });
}

describeWithProgram('re-checking 100 open invoice tasks of 10 suppliers', () => {
  bench(
    'recheckInvoiceTasks',
    async () => {
      if (!program) return;
      await prepare();
      await program.platform.control('tasks', { org: organization.id, tasks: openTasks() });
      const before = program.tallyRequests().length;
      const transport = program.transport;
      const spent = new Map<string, { count: number; ms: number }>();
      const invoke = transport.invoke.bind(transport);
      transport.invoke = async (command: string, args: Record<string, unknown>) => {
        const at = performance.now();
        try {
          return await invoke(command, args);
        } finally {
          const entry = spent.get(command) ?? { count: 0, ms: 0 };
          entry.count += 1;
          entry.ms += performance.now() - at;
          spent.set(command, entry);
        }
      };
      const started = performance.now();
      const result = await recheckInvoiceTasks(acme).finally(() => {
        transport.invoke = invoke;
      });
      const byCommand = [...spent].sort((a, b) => b[1].ms - a[1].ms).map(([command, entry]) => `${command} ${entry.count}× ${(entry.ms / 1000).toFixed(2)} s`).join(', ');
      const seconds = (performance.now() - started) / 1000;
      const requests = program.tallyRequests().length - before;
      // Initech Supplies' ten tasks find its payment on account; the others find nothing.
      if (result.checked !== 100 || result.newlyMatched !== 10) throw new Error(`checked ${result.checked} tasks and matched ${result.newlyMatched}, not 100 and 10`);
      recheckSeconds.push(seconds);
      process.stdout.write(`recheckInvoiceTasks: ${result.checked} tasks checked (${result.newlyMatched} newly matched, ${result.stillUnmatched} still unmatched) in ${seconds.toFixed(2)} s; ${requests} requests to TallyPrime; commands: ${byCommand}\n`);
    },
    { iterations: 1, time: 0, warmupIterations: 0 },
  );
});

describeWithProgram('the back-end commands of one invoice run', () => {
  bench(
    'runDocument',
    async () => {
      if (!program) return;
      await prepare();
      await program.platform.control('tasks', { org: organization.id, tasks: [] });
      const item = { id: `item-${Date.now()}`, runId: 'run-1', receivedAt: '2026-12-17T08:00:00Z', sender: 'billing@initech.example', subject: 'Invoice INV-0042', filename: 'inv.png', mime: 'image/png', orgId: organization.id };
      const data = otherPictureBytes(item.id);
      const { documentId } = (await invokeCommand('intake_import_item', { item, company: acme, dataBase64: data })) as { documentId: string };
      for (let tries = 0; tries < 300; tries += 1) {
        if (((await invokeCommand('document_get', { id: documentId })) as { status: string }).status === 'ready') break;
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
      const transport = program.transport;
      const commands: string[] = [];
      const invoke = transport.invoke.bind(transport);
      transport.invoke = (command: string, args: Record<string, unknown>) => {
        if (command !== 'app_log') commands.push(command);
        return invoke(command, args);
      };
      let outcome: string;
      try {
        outcome = await runDocument(documentId);
      } finally {
        transport.invoke = invoke;
      }
      // The frame's own traffic beside the run's: a token per platform request, the company's
      // organization link, the "tasks-changed" signal.
      const frame = new Set(['auth_access_token', 'documents_set_company_organization', 'plugin:event|emit']);
      const own = commands.filter((command) => !frame.has(command));
      const rest = commands.filter((command) => frame.has(command));
      runCommands.push(own.length);
      process.stdout.write(`runDocument (${outcome}): ${own.length} back-end commands of the run: ${own.join(', ')}; ${rest.length} of the frame: ${rest.join(', ')}\n`);
    },
    { iterations: 1, time: 0, warmupIterations: 0 },
  );
});
