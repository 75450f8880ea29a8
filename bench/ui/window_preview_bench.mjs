// The document sheet's preview in the desktop window: the window program with the interface
// as built and a driver page script beside it (window_preview_page/), under Xvfb, signed in,
// with the TallyPrime double and the platform double. Six PDFs of 25 MiB and 100 pages each
// (the largest file the program stores) are stored through `zorvane call` before the window
// starts; the driver opens the Documents page from the sidebar and then one PDF after another,
// each on the page loaded afresh, timing the click on its row until the sheet's first page
// image has loaded (the browser benchmark's measure, preview_timing.mjs). The first open also loads the
// documents page's code and starts the PDF helper; the later ones each open a document not
// opened before (so no image of an earlier open is at hand in the web view's cache), and the
// verdict is on them: under 400 ms, as in the browser. Printed beside it: when the first
// page's image was put in the page after the click (its request starts then; the web view
// keeps no resource timing for its own scheme), the time from then until it had loaded, and
// the processor time of the program with its PDF helper and the web view's processes over
// the later opens.
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { freshDataHome, start, waitUntil } from '../../tests/e2e/e2e_support.mjs';
import { pagesPdf, pointAtTally, startFakePlatform, startFakeTally, writeSignedInSession } from '../../tests/e2e/ui_support.mjs';
import { cpuOfTree } from './bench_options.mjs';
import { median, report, verdict } from './report.mjs';

const opens = 6;
const company = 'ACME Traders';

// `display` is the Xvfb display (":N") the window is shown on.
export async function benchWindowPreview({ display, preview, zorvane, fakeTally, fakePlatform, fixture }) {
  for (const path of [preview, zorvane, fakeTally, fakePlatform]) {
    if (!existsSync(path)) throw new Error(`${path} is missing: build the Release tree first (scripts/bench builds it)`);
  }
  const home = freshDataHome();
  // The web view's caches, apart from the data: its processes may still write shader caches
  // while they end after the window.
  const cache = mkdtempSync(join(tmpdir(), 'zorvane-preview-cache-'));
  const tally = await startFakeTally(fakeTally, fixture);
  const platform = await startFakePlatform(fakePlatform);
  let program = null;
  try {
    pointAtTally(home.dataFolder, tally.port, { tallyCompany: company });
    await writeSignedInSession(home.dataFolder, platform);
    const env = { XDG_DATA_HOME: home.folder, XDG_CACHE_HOME: cache, ZORVANE_PLATFORM_ORIGIN: platform.origin };
    const base = pagesPdf(100, 26_214_400);
    // Stored oldest first: the documents page lists the newest first.
    for (let index = opens; index >= 1; index -= 1) {
      // Each file its own bytes (one byte of the header's comment line), so each is a
      // document of its own with pages of its own.
      const bytes = Buffer.from(base);
      bytes[20] = 0x61 + index;
      const input = JSON.stringify({ company, filename: `preview-${index}.pdf`, mediaType: 'application/pdf', dataBase64: bytes.toString('base64'), source: 'upload' });
      const answer = spawnSync(zorvane, ['call', 'document_import_bytes', '-'], { env: { ...process.env, ...env }, input, encoding: 'utf8', maxBuffer: 1 << 26 });
      if (answer.status !== 0 || answer.stdout.startsWith('error:')) throw new Error(`storing preview-${index}.pdf: ${answer.stdout}${answer.stderr}`);
    }

    program = start(preview, [], { ...env, DISPLAY: display }, home.folder);
    const log = join(home.dataFolder, 'logs', 'sablewick.log');
    const benchLines = () => (existsSync(log) ? readFileSync(log, 'utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line)).filter((line) => line.source === 'bench') : []);
    let cpuAtFirst = null;
    const lines = await waitUntil(() => {
      const seen = benchLines();
      const failed = seen.find((line) => line.message === 'preview failed');
      if (failed) throw new Error(`the driver stopped: ${failed.data.text}`);
      if (program.child.exitCode !== null) throw new Error(`the window ended early: ${program.output.stderr}`);
      if (!cpuAtFirst && seen.some((line) => line.message === 'preview open')) cpuAtFirst = cpuOfTree(program.child.pid);
      return seen.some((line) => line.message === 'preview done') && seen;
    }, 600000, 'the preview opens in the window');
    const cpuAtEnd = cpuOfTree(program.child.pid);
    const openLines = lines.filter((line) => line.message === 'preview open').map((line) => line.data);
    const later = openLines.slice(1);
    report(`The document sheet's preview of a 25 MiB, 100-page PDF in the desktop window, ${openLines.length} opens`, [
      ['first open: click to the first page drawn (the program reads the file for the first time)', openLines[0].ms],
      ['later opens, each a PDF not opened before, page loaded afresh (target 400 ms)', later.map((line) => line.ms)],
      ['  the first page\'s image put in the page after the click (its request starts)', later.map((line) => line.pageRequestStart ?? line.imageAfter ?? Number.NaN)],
      ['  from then until the image had loaded (the page drawn by the program, carried, decoded)', later.map((line) => line.ms - (line.pageRequestStart ?? line.imageAfter ?? Number.NaN))],
      ['processor time of the program, its helper and the web view, per later open', (cpuAtEnd - (cpuAtFirst ?? cpuAtEnd)) / Math.max(1, later.length)],
    ]);
    verdict('click to the first page of a 25 MiB, 100-page PDF drawn in the window\'s sheet (a PDF not opened before, page loaded afresh), under 400 ms', later.map((line) => line.ms), 400);
    return median(later.map((line) => line.ms));
  } finally {
    if (program) await program.stop();
    await tally.stop();
    await platform.stop();
    home.remove();
    // The web view's processes end a little after the window and may write there meanwhile.
    for (let attempt = 0; ; attempt += 1) {
      try {
        rmSync(cache, { recursive: true, force: true });
        break;
      } catch (failure) {
        if (attempt === 50) {
          console.log(`# the web view's cache folder ${cache} was left: ${failure.message}`);
          break;
        }
        await new Promise((done) => setTimeout(done, 200));
      }
    }
  }
}
