// The document detail sheet's preview of a 25 MiB PDF of 100 pages (the largest file the
// program stores) on the Documents page, the pages drawn by the program's page route:
// - from the row's click until the first page's image has loaded in the sheet (target
//   400 ms), over several opens, each on a freshly loaded page with the browser's cache off,
//   so every open fetches its page from the program (the first open also reads the file in
//   the program for the first time);
// - memory while scrolling through all 100 pages, each waited for until drawn: the resident
//   memory of the page's process and of the program at their highest, over what they held
//   before the sheet opened, as read and as held (after a memory-pressure signal, on which
//   Chromium drops the decoded images it merely caches), against what they hold with the
//   sheet open at page 1 (one page's cost plus the pages in view): target within 1.5x, on
//   what is held. The most page images in the DOM at once is printed beside it (pages far
//   from the view are dropped).
// The extraction queue is paused so the worker does not read the file while it is measured.
import { readFileSync } from 'node:fs';
import { pagesPdf } from '../../tests/e2e/ui_support.mjs';
import { mib, verdict } from './report.mjs';

export const previewBytes = 26_214_400;
const pageCount = 100;
const opens = 10;
const filename = 'hundred-pages.pdf';

// Resident memory of a process in bytes, from /proc.
function residentBytes(pid) {
  const line = readFileSync(`/proc/${pid}/status`, 'utf8').split('\n').find((text) => text.startsWith('VmRSS:'));
  return Number(line.split(/\s+/)[1]) * 1024;
}

// The resident memory of Chromium's renderer processes, summed.
async function rendererBytes(browserSession) {
  const { processInfo } = await browserSession.send('SystemInfo.getProcessInfo');
  return processInfo.filter((info) => info.type === 'renderer').reduce((sum, info) => sum + residentBytes(info.id), 0);
}

// Clicks the file's row and resolves, in the page, with the milliseconds until the first
// page's image has loaded.
function openTimed(name) {
  return new Promise((done, failed) => {
    const row = Array.from(document.querySelectorAll('[data-testid="document-row"]')).find((item) => item.textContent.includes(name));
    if (!row) {
      failed(new Error(`no row for ${name}`));
      return;
    }
    const started = performance.now();
    window.__openStarted = started;
    const image = () => document.querySelector('[data-testid="page-box"] [data-page="1"] img');
    const check = () => {
      const shown = image();
      if (shown && shown.complete && shown.naturalWidth > 0) {
        done(performance.now() - started);
        return true;
      }
      shown?.addEventListener('load', check, { once: true });
      return false;
    };
    const observer = new MutationObserver(() => {
      if (check()) observer.disconnect();
    });
    observer.observe(document.body, { childList: true, subtree: true });
    row.querySelector('button').click();
  });
}

// Scrolls the page box to page `number` and resolves once its image has loaded; answers the
// count of page images in the DOM then.
function scrollToPage(number) {
  return new Promise((done) => {
    const box = document.querySelector('[data-testid="page-box"]');
    box.scrollTop = box.querySelector(`[data-page="${number}"]`).offsetTop;
    const check = () => {
      const image = box.querySelector(`[data-page="${number}"] img`);
      if (image && image.complete && image.naturalWidth > 0) {
        done(box.querySelectorAll('img').length);
        return;
      }
      requestAnimationFrame(check);
    };
    check();
  });
}

export async function benchPreview(ui, { page, browserSession, programPid, reportWithLoad }) {
  const command = async (name, args) => {
    const answer = await ui.invoke(name, args);
    if (!answer.ok) throw new Error(`${name}: ${answer.error}`);
    return answer.value;
  };
  await command('document_queue_pause', {});
  const stored = await command('document_import_bytes', { company: 'ACME Traders', filename, mediaType: 'application/pdf', dataBase64: pagesPdf(pageCount, previewBytes).toString('base64'), source: 'upload' });
  if (!stored || stored.byteSize !== previewBytes) throw new Error(`the file was not stored whole: ${JSON.stringify(stored)}`);

  await ui.open('/documents');
  await page.locator('[data-testid="document-row"]', { hasText: filename }).waitFor({ timeout: 60000 });
  const session = await page.context().newCDPSession(page);
  await session.send('Network.enable');
  await session.send('Network.setCacheDisabled', { cacheDisabled: true });

  const times = [];
  // Where the first page's request started and how long it took, from the click.
  const pageRequests = [];
  for (let open = 0; open < opens; open += 1) {
    // A fresh page each time, so no image of an earlier open is at hand in its memory.
    if (open > 0) {
      await ui.open('/documents');
      await page.locator('[data-testid="document-row"]', { hasText: filename }).waitFor({ timeout: 60000 });
    }
    await page.evaluate(() => performance.clearResourceTimings());
    times.push(await page.evaluate(openTimed, filename));
    pageRequests.push(
      await page.evaluate(() => {
        const entry = performance.getEntriesByType('resource').find((item) => item.name.includes('/pages/1?'));
        return entry ? { start: entry.startTime - window.__openStarted, duration: entry.responseEnd - entry.startTime } : { start: Number.NaN, duration: Number.NaN };
      }),
    );
    await page.keyboard.press('Escape');
    await page.getByTestId('page-box').waitFor({ state: 'detached', timeout: 30000 });
  }

  // Memory: before the sheet, with page 1 shown, and at its highest while scrolling, each
  // read twice: as it is, and after a memory-pressure signal, on which Chromium drops what it
  // only caches (decoded images of pages no longer shown), leaving what the page holds.
  const memory = async () => ({ page: await rendererBytes(browserSession), program: residentBytes(programPid) });
  const held = async () => {
    await session.send('HeapProfiler.collectGarbage');
    await session.send('Memory.simulatePressureNotification', { level: 'critical' });
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    return memory();
  };
  const closed = await held();
  await page.evaluate(openTimed, filename);
  const atFirst = await held();
  const imagesAtFirst = await page.evaluate(() => document.querySelectorAll('[data-testid="page-box"] img').length);
  const peak = { ...atFirst };
  const peakHeld = { ...atFirst };
  let mostImages = 0;
  const scrollStart = Date.now();
  for (let number = 1; number <= pageCount; number += 1) {
    mostImages = Math.max(mostImages, await page.evaluate(scrollToPage, number));
    const now = await memory();
    peak.page = Math.max(peak.page, now.page);
    peak.program = Math.max(peak.program, now.program);
    if (number % 5 === 0) {
      const kept = await held();
      peakHeld.page = Math.max(peakHeld.page, kept.page);
      peakHeld.program = Math.max(peakHeld.program, kept.program);
    }
  }
  const scrollMs = Date.now() - scrollStart;
  await page.keyboard.press('Escape');
  await session.send('Network.setCacheDisabled', { cacheDisabled: false });
  await session.detach();
  await command('document_queue_resume', {});

  const growth = (at) => at.page - closed.page + (at.program - closed.program);
  const firstCost = growth(atFirst);
  const peakCost = growth(peakHeld);
  reportWithLoad(`The document sheet's preview of a 25 MiB PDF of ${pageCount} pages (${previewBytes.toLocaleString('en-US')} bytes)`, [
    ['first open: click to the first page drawn (the sheet\'s chunk, the program\'s first read of the file)', times[0]],
    ['  its page request: started after the click / took', `${pageRequests[0].start.toFixed(1)} ms / ${pageRequests[0].duration.toFixed(1)} ms`, String],
    [`later opens: click to the first page drawn, page reloaded, browser cache off (target 400 ms)`, times.slice(1)],
    ['  their page requests: started after the click', pageRequests.slice(1).map((request) => request.start)],
    ['  their page requests: took', pageRequests.slice(1).map((request) => request.duration)],
    ['page process memory with page 1 shown, over before the sheet (held)', atFirst.page - closed.page, mib],
    ['program memory with page 1 shown, over before the sheet (held)', atFirst.program - closed.program, mib],
    [`page process memory through all ${pageCount} pages at its highest, over before: as read`, peak.page - closed.page, mib],
    ['  held (every 5th page, after the pressure signal)', peakHeld.page - closed.page, mib],
    [`program memory through all ${pageCount} pages at its highest, over before: as read`, peak.program - closed.program, mib],
    ['  held (every 5th page, after the pressure signal)', peakHeld.program - closed.program, mib],
    ['page images in the DOM at most', mostImages, String],
    [`scrolling through all ${pageCount} pages, each drawn`, scrollMs],
  ]);
  verdict('click to the first page of a 25 MiB, 100-page PDF drawn in the sheet (page reloaded between opens), under 400 ms', times.slice(1), 400);
  // One page's cost from the sheet at page 1, times the most pages drawn at once.
  const reference = (firstCost / Math.max(1, imagesAtFirst)) * Math.max(mostImages, imagesAtFirst);
  const ratio = peakCost / Math.max(1, reference);
  console.log(
    `target memory the page and the program hold through all ${pageCount} pages within 1.5x of one page's cost times the pages drawn at once: ${mib(peakCost)} against ${mib(firstCost)} / ${imagesAtFirst} x ${mostImages} = ${mib(reference)}, ${ratio.toFixed(2)}x (1 run): ${ratio <= 1.5 ? 'met' : 'short'}`,
  );
}
