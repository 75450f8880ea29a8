// Document previews in the detail sheet through `zorvane serve` in headless Chromium, signed
// in, with three stored documents (the extraction queue paused so nothing reads them
// meanwhile):
// - a 25 MiB PDF of 100 pages: "100 pages", the first page drawn at once from the program's
//   page route, page 60 drawn after scrolling to it while pages far from the view hold no
//   image, zoom to 200 % and back (previews-pdf-first.png, previews-pdf-page-60.png);
// - a PDF of a few hundred bytes that declares a million pages: the sheet shows the count,
//   lays out only the pages near the view, draws page 1 and the page's commands answer;
// - 300 pages of 14,400 by 1 points: never more than three page images asked for at once,
//   and a command from the page answers while they load;
// - a PNG shown as itself from the file route (previews-image.png);
// - an HTML file: no preview, no frame; "Download" and "Open with default app" download its
//   stored bytes under its name.
// No console error and no policy violation on the way.
//
//   node ui-previews.test.mjs PATH/TO/zorvane PATH/TO/fake_tally PATH/TO/fake_platform
import { existsSync, readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { check, equal, fail, skip } from './e2e_support.mjs';
import { pagesPdf, pdfOfObjects, solidPng, startUi } from './ui_support.mjs';

const [zorvane, fakeTally, fakePlatform] = process.argv.slice(2, 5).map((path) => path && resolve(path));
if (![zorvane, fakeTally, fakePlatform].every((path) => path && existsSync(path))) fail('usage: node ui-previews.test.mjs PATH/TO/zorvane PATH/TO/fake_tally PATH/TO/fake_platform');
if (!existsSync('/usr/bin/chromium')) skip('/usr/bin/chromium is not installed');

const wait = { timeout: 90000 };
const company = 'ACME Traders';

// A million pages in a few hundred bytes: six levels of page lists, each naming the same
// list ten times, over one page.
function millionPagePdf() {
  const objects = ['<< /Type /Catalog /Pages 2 0 R >>'];
  for (let level = 0, count = 1_000_000; level < 6; level += 1, count /= 10) {
    const kid = objects.length + 2;
    objects.push(`<< /Type /Pages /Kids [${Array(10).fill(`${kid} 0 R`).join(' ')}] /Count ${count} >>`);
  }
  objects.push('<< /Type /Page /MediaBox [0 0 612 792] /Resources << >> >>');
  return pdfOfObjects(objects);
}

// `count` pages 14,400 points wide and one high.
function flatPagesPdf(count) {
  const objects = ['<< /Type /Catalog /Pages 2 0 R >>', ''];
  const kids = [];
  for (let number = 1; number <= count; number += 1) {
    kids.push(`${objects.length + 1} 0 R`);
    objects.push('<< /Type /Page /Parent 2 0 R /MediaBox [0 0 14400 1] /Resources << >> >>');
  }
  objects[1] = `<< /Type /Pages /Kids [${kids.join(' ')}] /Count ${count} >>`;
  return pdfOfObjects(objects);
}

const files = {
  pdf: { filename: 'hundred-pages.pdf', mediaType: 'application/pdf', bytes: pagesPdf(100, 26_214_400) },
  image: { filename: 'receipt.png', mediaType: 'image/png', bytes: solidPng(40, 30, [200, 40, 40]) },
  html: { filename: 'page.html', mediaType: 'text/html', bytes: Buffer.from('<!doctype html><title>t</title><script>parent.postMessage("ran", "*")</script><p>Hello</p>') },
  million: { filename: 'million-pages.pdf', mediaType: 'application/pdf', bytes: millionPagePdf() },
  flat: { filename: 'flat-pages.pdf', mediaType: 'application/pdf', bytes: flatPagesPdf(300) },
};

const ui = await startUi({ zorvane, fakeTally, fakePlatform, signedIn: true, settings: { tallyCompany: company } });
try {
  const command = async (name, args) => {
    const answer = await ui.invoke(name, args);
    if (!answer.ok) fail(`${name}: ${answer.error}`);
    return answer.value;
  };
  await command('document_queue_pause', {});
  const stored = {};
  for (const [key, file] of Object.entries(files)) {
    stored[key] = await command('document_import_bytes', { company, filename: file.filename, mediaType: file.mediaType, dataBase64: file.bytes.toString('base64'), source: 'upload' });
  }
  equal(stored.pdf.byteSize, 26_214_400, 'the 25 MiB PDF is stored whole');

  const page = await ui.open('/documents');
  const row = (name) => page.locator('[data-testid="document-row"]', { hasText: name });
  const openSheet = async (name) => {
    await row(name).waitFor(wait);
    await row(name).locator('button').first().click();
    const sheet = page.getByRole('dialog', { name });
    await sheet.waitFor(wait);
    return sheet;
  };
  const closeSheet = async (sheet) => {
    await page.keyboard.press('Escape');
    await sheet.waitFor({ state: 'detached', ...wait });
  };
  // True once the image has loaded and drawn something.
  const drawn = (image) => image.evaluate((element) => element.complete && element.naturalWidth > 0);

  // A command sent by the page itself, on the page's own connections.
  const pageCommand = (cmd) =>
    page.evaluate(async ([name, token]) => {
      const answer = await fetch('/__zorvane/invoke', { method: 'POST', headers: { 'X-Zorvane-Token': token, 'Content-Type': 'application/json' }, body: JSON.stringify({ cmd: name, args: {} }) });
      return answer.json();
    }, [cmd, ui.token]);
  const config = await command('tally_get_config', {});

  // The PDF: every page laid out, the first drawn at once.
  const sheet = await openSheet(files.pdf.filename);
  const box = sheet.getByTestId('page-box');
  await sheet.getByTestId('page-count').getByText('100 pages').waitFor(wait);
  const column = await box.evaluate((element) => ({ height: element.firstElementChild.getBoundingClientRect().height, page: element.querySelector('[data-page="1"]').getBoundingClientRect().height }));
  check(column.height >= 100 * column.page, `the column holds all 100 pages before any is drawn (${column.height} pixels)`);
  check((await box.locator('[data-page]').count()) < 10, 'only the boxes near the view are made');
  const first = sheet.getByRole('img', { name: `${files.pdf.filename}, page 1` });
  await first.waitFor(wait);
  await page.waitForFunction((element) => element.complete && element.naturalWidth > 0, await first.elementHandle(), wait);
  const firstSource = await first.getAttribute('src');
  check(new RegExp(`^/files/documents/${stored.pdf.id}/pages/1\\?width=\\d+$`).test(firstSource), `the first page comes from the page route (${firstSource})`);
  const shown = await first.evaluate((image) => {
    const area = image.closest('[data-testid="page-box"]').getBoundingClientRect();
    const own = image.getBoundingClientRect();
    return own.top >= area.top && own.top < area.bottom && own.width > 0 && own.width <= area.width;
  });
  check(shown, 'the first page is in view at the box\'s width');
  console.log(`ok - screenshot ${await ui.screenshot('previews-pdf-first')}`);

  // Scrolled to page 60: drawn; pages far above hold no image.
  // Every page has the same box: page 60 lies 59 boxes and gaps below the first.
  await box.evaluate((element) => {
    const first = element.querySelector('[data-page="1"]');
    element.scrollTop = first.offsetTop + 59 * (first.offsetHeight + 8);
  });
  const sixty = sheet.getByRole('img', { name: `${files.pdf.filename}, page 60` });
  await sixty.waitFor(wait);
  await page.waitForFunction((element) => element.complete && element.naturalWidth > 0, await sixty.elementHandle(), wait);
  check(await drawn(sixty), 'page 60 is drawn after scrolling to it');
  equal(await box.locator('[data-page="1"] img').count(), 0, 'page 1, far out of view, holds no image any more');
  const images = await box.locator('img').count();
  check(images <= 6, `only the pages around the view hold images (${images})`);
  console.log(`ok - screenshot ${await ui.screenshot('previews-pdf-page-60')}`);

  // Zoom: 200 % makes the page 2 x 612 x 96/72 CSS pixels wide; "Fit width" brings it back.
  const pageWidth = () => box.locator('[data-page]').first().evaluate((element) => element.getBoundingClientRect().width);
  const fitted = await pageWidth();
  await sheet.getByRole('button', { name: '200 %' }).click();
  equal(Math.round(await pageWidth()), 1632, '200 % is twice the page\'s size');
  await sheet.getByRole('button', { name: 'Fit width' }).click();
  equal(await pageWidth(), fitted, '"Fit width" fits the box again');
  equal(await sheet.locator('iframe').count(), 0, 'no frame');
  await closeSheet(sheet);

  // A million declared pages: the count, page 1 drawn, the page still answering.
  const millionSheet = await openSheet(files.million.filename);
  await millionSheet.getByTestId('page-count').getByText('1000000 pages, the first 10000 shown').waitFor(wait);
  const millionFirst = millionSheet.getByRole('img', { name: `${files.million.filename}, page 1` });
  await millionFirst.waitFor(wait);
  await page.waitForFunction((element) => element.complete && element.naturalWidth > 0, await millionFirst.elementHandle(), wait);
  equal(await pageCommand('tally_get_config'), { ok: true, value: config }, 'with a million pages declared, the page lays out, draws page 1 and answers a command');
  check((await millionSheet.getByTestId('page-box').locator('[data-page]').count()) < 10, 'only the boxes near the view are made');
  await closeSheet(millionSheet);

  // Flat pages: many in view, three images asked for at a time, a command answered meanwhile.
  await page.evaluate(() => {
    window.__mostLoading = 0;
    const count = () => {
      const loading = [...document.querySelectorAll('[data-testid="page-box"] img')].filter((image) => !image.complete).length;
      window.__mostLoading = Math.max(window.__mostLoading, loading);
    };
    window.__loadingWatch = new MutationObserver(count);
    window.__loadingWatch.observe(document.body, { childList: true, subtree: true, attributes: true, attributeFilter: ['src'] });
  });
  const flatSheet = await openSheet(files.flat.filename);
  await flatSheet.getByTestId('page-count').getByText('300 pages').waitFor(wait);
  equal(await pageCommand('tally_get_config'), { ok: true, value: config }, 'a command from the page answers while the flat pages load');
  const flatBox = flatSheet.getByTestId('page-box');
  const flatFirst = flatSheet.getByRole('img', { name: `${files.flat.filename}, page 1` });
  await flatFirst.waitFor(wait);
  await page.waitForFunction((element) => element.complete, await flatFirst.elementHandle(), wait);
  const heights = await flatBox.locator('[data-page]').evaluateAll((boxes) => boxes.map((element) => element.getBoundingClientRect().height));
  check(heights.length > 3 && heights.every((height) => height >= 8), `flat pages are drawn at least 8 pixels high (${heights.length} near the view)`);
  const mostLoading = await page.evaluate(() => {
    window.__loadingWatch.disconnect();
    return window.__mostLoading;
  });
  check(mostLoading >= 1 && mostLoading <= 3, `at most three page images are asked for at once (${mostLoading})`);
  await closeSheet(flatSheet);

  // The image, as itself.
  const imageSheet = await openSheet(files.image.filename);
  const picture = imageSheet.getByRole('img', { name: files.image.filename });
  await picture.waitFor(wait);
  await page.waitForFunction((element) => element.complete && element.naturalWidth > 0, await picture.elementHandle(), wait);
  equal(await picture.getAttribute('src'), `/files/documents/${stored.image.id}`, 'the image comes from the file route');
  equal(await picture.evaluate((element) => [element.naturalWidth, element.naturalHeight]), [40, 30], 'and is the stored picture');
  console.log(`ok - screenshot ${await ui.screenshot('previews-image')}`);
  await closeSheet(imageSheet);

  // The HTML file: no preview, only its bytes to download.
  let ran = false;
  await page.exposeFunction('__htmlRan', () => (ran = true));
  await page.evaluate(() => window.addEventListener('message', (event) => event.data === 'ran' && window.__htmlRan()));
  const htmlSheet = await openSheet(files.html.filename);
  await htmlSheet.getByText('Preview not available for this file type').waitFor(wait);
  equal(await htmlSheet.locator('iframe, img, object, embed').count(), 0, 'the HTML file is never shown');
  const [download] = await Promise.all([page.waitForEvent('download', wait), htmlSheet.getByRole('link', { name: 'Download' }).click()]);
  equal(download.suggestedFilename(), files.html.filename, '"Download" names the file');
  equal(readFileSync(await download.path()).equals(files.html.bytes), true, 'and carries its stored bytes');
  const [opened] = await Promise.all([page.waitForEvent('download', wait), htmlSheet.getByRole('button', { name: 'Open with default app' }).click()]);
  equal(readFileSync(await opened.path()).equals(files.html.bytes), true, '"Open with default app" downloads the same bytes in a browser');
  equal(ran, false, 'the HTML file ran no script in the page');
  await closeSheet(htmlSheet);

  await command('document_queue_resume', {});
  ui.checkClean('document previews');
} finally {
  await ui.stop();
}
