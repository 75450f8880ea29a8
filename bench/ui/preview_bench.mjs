// The document detail sheet's preview of a 25 MiB PDF (the largest file the program stores)
// on the Documents page: from the row's click until the preview frame has its in-memory
// address (target under 1 s), the page's JS heap at its highest meanwhile, and whether 20
// opens and closes leave any address alive. The extraction queue is paused so the worker
// does not read the file while it is measured.
import { randomBytes } from 'node:crypto';
import { textPdf } from '../../tests/e2e/ui_support.mjs';
import { mib } from './report.mjs';

export const previewBytes = 26_214_400;
const cycles = 20;
const filename = 'big-scan.pdf';

// A PDF of exactly `size` bytes: a text page, then a comment of random bytes (no line
// breaks in it) up to the size.
function bigPdf(size) {
  const head = Buffer.concat([textPdf(['Scanned invoice', 'Total 1,180.00']), Buffer.from('%')]);
  const filler = randomBytes(size - head.length);
  for (let index = 0; index < filler.length; index += 1) if (filler[index] === 0x0a || filler[index] === 0x0d) filler[index] = 0x20;
  return Buffer.concat([head, filler]);
}

// Counts the page's object addresses made and released from now on, and marks the times
// of each file read: sent, answer started, answer read whole, address made.
function countAddresses() {
  const alive = new Set();
  const counts = { made: 0, released: 0, alive, reads: [] };
  window.__benchAddresses = counts;
  const original = window.fetch.bind(window);
  window.fetch = async (input, init) => {
    const body = typeof init?.body === 'string' ? init.body : '';
    if (!body.includes('"cmd":"document_read_base64"')) return original(input, init);
    const read = { sent: performance.now() };
    counts.reads.push(read);
    const response = await original(input, init);
    read.started = performance.now();
    const text = response.text.bind(response);
    response.text = async () => {
      const whole = await text();
      read.read = performance.now();
      return whole;
    };
    const json = response.json.bind(response);
    response.json = async () => {
      const value = await json();
      read.read = performance.now();
      return value;
    };
    return response;
  };
  const create = URL.createObjectURL.bind(URL);
  const revoke = URL.revokeObjectURL.bind(URL);
  URL.createObjectURL = (object) => {
    const address = create(object);
    counts.made += 1;
    alive.add(address);
    const last = counts.reads.at(-1);
    if (last && last.made === undefined) last.made = performance.now();
    return address;
  };
  URL.revokeObjectURL = (address) => {
    if (alive.delete(address)) counts.released += 1;
    revoke(address);
  };
}

// Clicks the file's row and resolves, in the page, with the milliseconds until the preview
// frame carries a blob: address.
function openTimed(name) {
  return new Promise((done, failed) => {
    const row = Array.from(document.querySelectorAll('[data-testid="document-row"]')).find((item) => item.textContent.includes(name));
    if (!row) {
      failed(new Error(`no row for ${name}`));
      return;
    }
    const started = performance.now();
    const shown = () => document.querySelector('iframe[src^="blob:"]') !== null;
    const observer = new MutationObserver(() => {
      if (!shown()) return;
      observer.disconnect();
      done(performance.now() - started);
    });
    observer.observe(document.body, { childList: true, subtree: true, attributes: true, attributeFilter: ['src'] });
    row.querySelector('button').click();
  });
}

// The page's used JS heap sampled every 20 ms while `work` runs: the highest seen.
async function peakHeapDuring(session, work) {
  let peak = (await session.send('Runtime.getHeapUsage')).usedSize;
  let running = true;
  const sampling = (async () => {
    while (running) {
      peak = Math.max(peak, (await session.send('Runtime.getHeapUsage')).usedSize);
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
  })();
  try {
    return { result: await work(), peak: () => peak };
  } finally {
    running = false;
    await sampling;
  }
}

export async function benchPreview(ui, { page, reportWithLoad }) {
  {
    const command = async (name, args) => {
      const answer = await ui.invoke(name, args);
      if (!answer.ok) throw new Error(`${name}: ${answer.error}`);
      return answer.value;
    };
    await command('document_queue_pause', {});
    const stored = await command('document_import_bytes', { company: 'ACME Traders', filename, mediaType: 'application/pdf', dataBase64: bigPdf(previewBytes).toString('base64'), source: 'upload' });
    if (!stored || stored.byteSize !== previewBytes) throw new Error(`the file was not stored whole: ${JSON.stringify(stored)}`);

    await ui.open('/documents');
    await page.locator('[data-testid="document-row"]', { hasText: filename }).waitFor({ timeout: 60000 });
    await page.evaluate(countAddresses);
    const nativeDecoder = await page.evaluate(() => typeof Uint8Array.fromBase64 === 'function');
    const session = await page.context().newCDPSession(page);
    await session.send('HeapProfiler.collectGarbage');
    const before = (await session.send('Runtime.getHeapUsage')).usedSize;

    const opens = [];
    const peaks = [];
    let aliveWhileOpen = 0;
    for (let cycle = 0; cycle < cycles; cycle += 1) {
      const { result, peak } = await peakHeapDuring(session, () => page.evaluate(openTimed, filename));
      opens.push(result);
      peaks.push(peak() - before);
      aliveWhileOpen = Math.max(aliveWhileOpen, await page.evaluate(() => window.__benchAddresses.alive.size));
      await page.keyboard.press('Escape');
      await page.locator('iframe[src^="blob:"]').waitFor({ state: 'detached', timeout: 30000 });
    }
    await page.waitForTimeout(200);
    const counts = await page.evaluate(() => ({ made: window.__benchAddresses.made, released: window.__benchAddresses.released, alive: window.__benchAddresses.alive.size, reads: window.__benchAddresses.reads }));
    const readStep = (from, to) => counts.reads.filter((read) => read[from] !== undefined && read[to] !== undefined).map((read) => read[to] - read[from]);
    const programStarted = performance.now();
    await command('document_read_base64', { id: stored.id });
    const programRead = performance.now() - programStarted;
    await session.send('HeapProfiler.collectGarbage');
    const after = (await session.send('Runtime.getHeapUsage')).usedSize;
    await session.detach();
    await command('document_queue_resume', {});

    reportWithLoad(`The document sheet's preview of a 25 MiB PDF (${previewBytes.toLocaleString('en-US')} bytes), ${cycles} opens`, [
      ['first open: click to the frame’s address (chunk load included; target under 1 s)', opens[0]],
      ['later opens: click to the frame’s address (target under 1 s)', opens.slice(1)],
      ['  the read: sent until the answer starts (program and transfer start)', readStep('sent', 'started')],
      ['  the read: answer start until read whole (the transfer)', readStep('started', 'read')],
      ['  the read: read whole until the address is made (JSON, Base64 to bytes, Blob)', readStep('read', 'made')],
      ['  the engine decodes Base64 itself (Uint8Array.fromBase64)', nativeDecoder ? 'yes' : 'no', String],
      ['the same read from Node through the serve bridge, once', programRead],
      ['peak JS heap over the page’s before opening', peaks, mib],
      ['JS heap after the opens and closes over before (after a collection)', after - before, mib],
      ['addresses made / released', `${counts.made} / ${counts.released}`, String],
      ['addresses alive while a sheet was open (most)', aliveWhileOpen, String],
      ['addresses alive after the last close', counts.alive, String],
    ]);
    if (counts.alive !== 0) console.log(`  FAULT: ${counts.alive} preview address(es) still alive after ${cycles} closes`);
  }
}
