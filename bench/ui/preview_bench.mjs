// The document sheet's preview of a 25 MiB PDF of 100 pages (the largest file the
// program stores) on the Documents page, the pages drawn by the program's page route:
// - from the row's click until the first page's image has loaded in the sheet (target
//   400 ms), over several opens, each on a freshly loaded page with the browser's cache off,
//   so every open fetches its page from the program (the first open also reads the file in
//   the program for the first time);
// - memory while scrolling through all 100 pages, each waited for until drawn. Resident
//   memory of the page's process (Chromium's renderers) and of the program, each split into
//   anonymous (heap, stacks), file-backed (mapped files: the stored PDF when mapped, and the
//   program's own code) and shared (memory files) as /proc says, over what they held before
//   the sheet opened. Read two ways: as read (right after each page is drawn, other pages'
//   requests perhaps still under way), and kept (every 5th page, once every image in the
//   sheet has loaded and no page is being drawn by the PDF helper, after a collection and a
//   memory-pressure signal, on which Chromium drops the decoded images it merely caches).
//   Three rounds, each on a freshly loaded page. The target is on what is kept, as the median
//   of the rounds: at most 1.5x of one page's cost plus the pages drawn at once, where one
//   page's cost is what the sheet holds open at page 1 (its code, the page sizes, page 1) and
//   each further page drawn at once adds its bitmap (width x height x 4 bytes of the page's
//   image). The most page images in the DOM at once is printed beside
//   it (pages far from the view are dropped), and the PDF helper's processes (children of
//   the program: the warm one, one made ready, one per page being drawn) at their highest.
// The extraction queue is paused so the worker does not read the file while it is measured.
import { readFileSync, readdirSync } from 'node:fs';
import { pagesPdf } from '../../tests/e2e/ui_support.mjs';
import { median, mib, verdict } from './report.mjs';
import { openTimed } from './preview_timing.mjs';

export const previewBytes = 26_214_400;
const pageCount = 100;
const opens = 10;
// Rounds of the memory phase, each on a freshly loaded page; the verdict is on their median.
const memoryRounds = 3;
const filename = 'hundred-pages.pdf';
// The PDF helper's name for a process drawing a page (the warm one and the one made ready
// for the next job have names of their own).
const helperJobName = 'zorvane-pdf';

const noMemory = () => ({ anon: 0, file: 0, shared: 0 });
const totalOf = (parts) => parts.anon + parts.file + parts.shared;
const plus = (a, b) => ({ anon: a.anon + b.anon, file: a.file + b.file, shared: a.shared + b.shared });
const minus = (a, b) => ({ anon: a.anon - b.anon, file: a.file - b.file, shared: a.shared - b.shared });
// "12.3 MiB (anonymous 10.0, file-backed 2.3, shared 0.0)"
const split = (parts) =>
  `${mib(totalOf(parts))} (anonymous ${mib(parts.anon).replace(' MiB', '')}, file-backed ${mib(parts.file).replace(' MiB', '')}, shared ${mib(parts.shared).replace(' MiB', '')})`;

// Resident memory of a process in bytes from /proc, by kind; nothing for a process that
// has ended.
function residentParts(pid) {
  let status;
  try {
    status = readFileSync(`/proc/${pid}/status`, 'utf8');
  } catch {
    return noMemory();
  }
  const field = (name) => Number(status.match(new RegExp(`^${name}:\\s+(\\d+)`, 'm'))?.[1] ?? 0) * 1024;
  return { anon: field('RssAnon'), file: field('RssFile'), shared: field('RssShmem') };
}

// The program's child processes with their names (the PDF helper's).
function childrenOf(pid) {
  const children = [];
  try {
    for (const task of readdirSync(`/proc/${pid}/task`)) {
      for (const child of readFileSync(`/proc/${pid}/task/${task}/children`, 'utf8').split(' ').filter(Boolean)) {
        try {
          children.push({ pid: Number(child), name: readFileSync(`/proc/${child}/comm`, 'utf8').trim() });
        } catch {
          // ended meanwhile
        }
      }
    }
  } catch {
    // a thread ended meanwhile: the next reading sees the rest
  }
  return children;
}

// The resident memory of Chromium's renderer processes, summed, by kind.
async function rendererParts(browserSession) {
  const { processInfo } = await browserSession.send('SystemInfo.getProcessInfo');
  return processInfo.filter((info) => info.type === 'renderer').reduce((sum, info) => plus(sum, residentParts(info.id)), noMemory());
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

// Resolves once every page image in the sheet has loaded (or failed), with their count and
// the bytes of their bitmaps (width x height x 4).
function imagesSettled() {
  return new Promise((done) => {
    const check = () => {
      const images = Array.from(document.querySelectorAll('[data-testid="page-box"] img'));
      if (images.every((image) => image.complete)) {
        done({ count: images.length, bitmapBytes: images.reduce((sum, image) => sum + image.naturalWidth * image.naturalHeight * 4, 0) });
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

  // Memory: before the sheet, with page 1 shown, and through all pages: as read after each
  // page is drawn, and kept (settled, collected, after the pressure signal) every 5th page.
  const memory = async () => {
    const helpers = childrenOf(programPid);
    return {
      page: await rendererParts(browserSession),
      program: residentParts(programPid),
      helpers: helpers.reduce((sum, child) => plus(sum, residentParts(child.pid)), noMemory()),
      drawing: helpers.filter((child) => child.name === helperJobName).length,
    };
  };
  const settled = async () => {
    const images = await page.evaluate(imagesSettled);
    // A page the sheet dropped while it was being drawn is still drawn by the program.
    const until = Date.now() + 60000;
    while (childrenOf(programPid).some((child) => child.name === helperJobName)) {
      if (Date.now() > until) throw new Error('the PDF helper kept drawing pages for a minute after the sheet had them all');
      await new Promise((done) => setTimeout(done, 20));
    }
    return images;
  };
  const kept = async () => {
    const images = await settled();
    await session.send('HeapProfiler.collectGarbage');
    await session.send('Memory.simulatePressureNotification', { level: 'critical' });
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    return { ...(await memory()), images };
  };
  const highest = (a, b) => (totalOf(b) > totalOf(a) ? b : a);
  // What the page and the program keep over before the sheet: with page 1 shown (one page's
  // cost), and at the highest through all pages; the reference adds to one page's cost the
  // bitmaps of the further pages drawn at once. The target is on the memory that is the
  // processes' own (anonymous and shared); file-backed pages are the programs' code and
  // fonts touched for the first time (clean, shared with every process that maps them, and
  // given back by the kernel at need), printed beside it.
  const own = (parts) => parts.anon + parts.shared;
  const ownOf = (sample) => own(sample.page) + own(sample.program);
  const allOf = (sample) => totalOf(sample.page) + totalOf(sample.program);
  // One round on a freshly loaded page: the sheet opened, then scrolled through every page.
  const memoryRound = async () => {
    await ui.open('/documents');
    await page.locator('[data-testid="document-row"]', { hasText: filename }).waitFor({ timeout: 60000 });
    const closed = await kept();
    await page.evaluate(openTimed, filename);
    const atFirst = await kept();
    const peak = { page: atFirst.page, program: atFirst.program, helpers: atFirst.helpers, drawing: 0 };
    // Every 5th page: what is kept then, over before the sheet.
    const samples = [];
    let mostImages = atFirst.images.count;
    const scrollStart = Date.now();
    for (let number = 1; number <= pageCount; number += 1) {
      mostImages = Math.max(mostImages, await page.evaluate(scrollToPage, number));
      const now = await memory();
      peak.page = highest(peak.page, now.page);
      peak.program = highest(peak.program, now.program);
      peak.helpers = highest(peak.helpers, now.helpers);
      peak.drawing = Math.max(peak.drawing, now.drawing);
      if (number % 5 === 0) {
        const held = await kept();
        samples.push({ number, page: minus(held.page, closed.page), program: minus(held.program, closed.program), images: held.images });
      }
    }
    const scrollMs = Date.now() - scrollStart;
    await page.keyboard.press('Escape');
    const first = { page: minus(atFirst.page, closed.page), program: minus(atFirst.program, closed.program), images: atFirst.images };
    const keptPeak = samples.reduce((best, sample) => (ownOf(sample) > ownOf(best) ? sample : best), samples[0]);
    const keptPeakAll = samples.reduce((best, sample) => (allOf(sample) > allOf(best) ? sample : best), samples[0]);
    const furtherPages = Math.max(0, ...samples.map((sample) => sample.images.bitmapBytes - atFirst.images.bitmapBytes));
    const reference = ownOf(first) + furtherPages;
    return {
      first,
      peak: { page: minus(peak.page, closed.page), program: minus(peak.program, closed.program), helpers: peak.helpers, drawing: peak.drawing },
      samples,
      keptPeak,
      mostImages,
      furtherPages,
      reference,
      // A round in which page 1 shown reads as costing nothing or less (a collection gave
      // back more than the sheet took, as on a loaded machine) has no reference to judge by.
      judged: ownOf(first) > 0 && ownOf(keptPeak) >= 0,
      ratio: ownOf(keptPeak) / Math.max(1, reference),
      ratioAll: allOf(keptPeakAll) / Math.max(1, allOf(first) + furtherPages),
      scrollMs,
    };
  };
  const rounds = [];
  for (let round = 0; round < memoryRounds; round += 1) rounds.push(await memoryRound());
  await session.send('Network.setCacheDisabled', { cacheDisabled: false });
  await session.detach();
  await command('document_queue_resume', {});

  // The round of the median ratio is the one printed in full.
  const byRatio = (rounds.some((round) => round.judged) ? rounds.filter((round) => round.judged) : [...rounds]).sort((a, b) => a.ratio - b.ratio);
  const shown = byRatio[Math.floor(byRatio.length / 2)];
  const pageBitmap = shown.first.images.count > 0 ? shown.first.images.bitmapBytes / shown.first.images.count : 0;
  const series = shown.samples
    .filter((sample) => [5, 25, 50, 75, 100].includes(sample.number))
    .map((sample) => `${sample.number}: ${mib(own(sample.page)).replace(' MiB', '')}+${mib(sample.page.file).replace(' MiB', '')}/${mib(own(sample.program)).replace(' MiB', '')}+${mib(sample.program.file).replace(' MiB', '')} (${sample.images.count} images)`)
    .join(', ');
  reportWithLoad(`The document sheet's preview of a 25 MiB PDF of ${pageCount} pages (${previewBytes.toLocaleString('en-US')} bytes)`, [
    ['first open: click to the first page drawn (the sheet\'s chunk, the program\'s first read of the file)', times[0]],
    ['  its page request: started after the click / took', `${pageRequests[0].start.toFixed(1)} ms / ${pageRequests[0].duration.toFixed(1)} ms`, String],
    [`later opens: click to the first page drawn, page reloaded, browser cache off (target 400 ms)`, times.slice(1)],
    ['  their page requests: started after the click', pageRequests.slice(1).map((request) => request.start)],
    ['  their page requests: took', pageRequests.slice(1).map((request) => request.duration)],
    [`page process with page 1 shown (${shown.first.images.count} page images, one page's bitmap ${mib(pageBitmap)}), kept over before the sheet`, split(shown.first.page), String],
    ['program with page 1 shown, kept over before the sheet', split(shown.first.program), String],
    [`page process through all ${pageCount} pages at its highest over before: as read`, split(shown.peak.page), String],
    ['  kept (every 5th page, settled, after the pressure signal), at the highest own memory', split(shown.keptPeak.page), String],
    [`program through all ${pageCount} pages at its highest over before: as read`, split(shown.peak.program), String],
    ['  kept (every 5th page, settled), at the highest own memory', split(shown.keptPeak.program), String],
    ['kept at page N, MiB: page own+file-backed / program own+file-backed', series, String],
    ['PDF helper processes at their highest (not in the program\'s figures): resident', split(shown.peak.helpers), String],
    ['  pages being drawn at once at most', shown.peak.drawing, String],
    ['page images in the DOM at most', shown.mostImages, String],
    [`  their bitmaps at most (kept samples), over page 1's`, shown.furtherPages, mib],
    [`scrolling through all ${pageCount} pages, each drawn`, rounds.map((round) => round.scrollMs)],
    [`memory ratio of each round (own; with file-backed pages)`, rounds.map((round) => `${round.ratio.toFixed(2)}x; ${round.ratioAll.toFixed(2)}x`).join(', '), String],
  ]);
  verdict('click to the first page of a 25 MiB, 100-page PDF drawn in the sheet (page reloaded between opens), under 400 ms', times.slice(1), 400);
  const ratios = rounds.filter((round) => round.judged).map((round) => round.ratio);
  const middle = ratios.length > 0 ? median(ratios) : NaN;
  const judgedText = ratios.length === rounds.length ? `${rounds.length} rounds` : `the ${ratios.length} of ${rounds.length} rounds whose page 1 read as costing memory`;
  console.log(`  the same with file-backed pages counted: ${median(rounds.map((round) => round.ratioAll)).toFixed(2)}x (median of ${rounds.length} rounds)`);
  console.log(
    `target memory the page and the program keep as their own (anonymous and shared) through all ${pageCount} pages within 1.5x of one page's cost plus the further pages drawn at once: ${ratios.length === 0 ? `no round had a reference (page 1 read as costing ${mib(ownOf(shown.first))}): not measured` : `${Math.min(...ratios).toFixed(2)}x / ${middle.toFixed(2)}x / ${Math.max(...ratios).toFixed(2)}x (min / median / max over ${judgedText}; the median round ${mib(ownOf(shown.keptPeak))} at page ${shown.keptPeak.number} against ${mib(ownOf(shown.first))} + ${mib(shown.furtherPages)} = ${mib(shown.reference)}): ${middle <= 1.5 ? 'met' : 'short'}`}`,
  );
}
