// The working pages through `zorvane serve` in headless Chromium at a small window (1024x700)
// and a large one (1440x900), signed in, with the TallyPrime double (the posting company) and
// the platform double (ACME's organization with tasks, rules and e-mailed files, long titles
// and names among them), two documents stored (one with a long name) and a PDF opened on the
// Parse PDF page. For each of documents, parse, inbox, vouchers, expenses, tasks and rules at
// each size (inbox, vouchers and expenses also at 1024x768 and at 150 %, a 1440x900 screen
// zoomed: 960x600 CSS pixels): the page is no wider than the window, the page header holds its
// title and buttons, no button, field or link lies outside the window unless it scrolls inside
// a box of its own, no text is wider than its box (a word run over its neighbour or cut), and
// every column of a table lies inside the box that holds the table (none reached only by
// scrolling sideways); a screenshot of each (layout-{page}-{width}x{height}.png) to look at.
//
//   node ui-layout.test.mjs PATH/TO/zorvane PATH/TO/fake_tally PATH/TO/fake_platform
import { existsSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { check, equal, fail, skip } from './e2e_support.mjs';
import { layoutProblems, startUi, textPdf } from './ui_support.mjs';

const [zorvane, fakeTally, fakePlatform] = process.argv.slice(2, 5).map((path) => path && resolve(path));
if (![zorvane, fakeTally, fakePlatform].every((path) => path && existsSync(path))) fail('usage: node ui-layout.test.mjs PATH/TO/zorvane PATH/TO/fake_tally PATH/TO/fake_platform');
if (!existsSync('/usr/bin/chromium')) skip('/usr/bin/chromium is not installed');

const wait = { timeout: 90000 };
const company = 'ACME Traders';
const scratch = join(dirname(zorvane), 'e2e-artifacts', 'layout-pages');
rmSync(scratch, { recursive: true, force: true });
mkdirSync(scratch, { recursive: true });
const opened = join(scratch, 'Invoice 42 from Initech Supplies for the April office supplies.pdf');
// The extraction and the parse read a PDF's text only past 200 characters a page.
const filler = ['Received with thanks from ACME Traders of Bengaluru the sum of rupees', 'one thousand one hundred and eighty only by bank transfer towards stationery,', 'for the month of April 2024. Signed for Initech Supplies, Bengaluru.'];
writeFileSync(opened, textPdf(['Invoice 42 from Initech Supplies', ...filler, 'Total 1180.00']));
const fixture = join(dirname(fileURLToPath(import.meta.url)), '..', 'fakes', 'fixtures', 'posting_company.json');
const organization = { id: 'org-acme', name: 'ACME Traders', booksSource: 'tally', tallyCompanyGuid: '5f2c1a7e-0000-4000-8000-acme00000001', tallyBooksFrom: '2024-04-01' };
const longTitle = 'Invoice from Initech Supplies Private Limited for stationery, printer cartridges and office chairs, April 2024';
const tasks = [
  { id: 'layout-1', type: 'review_document', title: longTitle },
  { id: 'layout-2', type: 'review_document', title: 'Invoice from Globex' },
  { id: 'layout-3', type: 'review_statement', title: 'HDFC Bank statement, May 2024' },
];
const rules = [
  { id: 'r1', title: 'Freight bills', body: 'Book freight to **Freight Inward** and the GST on it to **Input IGST**.', enabled: true, updatedAt: '2026-03-04T10:15:00Z', updatedByName: 'Asha Rao' },
  { id: 'r2', title: `${longTitle}: always to Office Expenses`, body: '', enabled: false, updatedAt: '2026-02-01T08:00:00Z' },
];

const ui = await startUi({ zorvane, fakeTally, fakePlatform, signedIn: true, tallyFixture: fixture, settings: { tallyCompany: company }, env: { ZORVANE_TEST_DIALOG_ANSWER: JSON.stringify(opened) } });

async function command(name, args) {
  const answer = await ui.invoke(name, args);
  if (!answer.ok) fail(`${name}: ${answer.error}`);
  return answer.value;
}
const importPdf = (filename, lines) => command('document_import_bytes', { company, filename, mediaType: 'application/pdf', dataBase64: textPdf([...lines, ...filler]).toString('base64'), source: 'drag_drop' });

// Buttons, fields and links that lie (partly) outside the window, leaving out those inside
// a box that scrolls by itself (the box holds them; scrolling reaches them).
const controlsOutside = (page) =>
  page.evaluate(() => {
    const scrollsItself = (element) => {
      for (let box = element.parentElement; box && box !== document.body; box = box.parentElement) {
        if (box.hasAttribute('data-scrolls')) return true;
        const style = getComputedStyle(box);
        if (['auto', 'scroll'].includes(style.overflowX) || ['auto', 'scroll'].includes(style.overflowY)) return true;
      }
      return false;
    };
    const outside = [];
    for (const element of document.querySelectorAll('main button, main input, main select, main textarea, main a[href], main [role="tab"]')) {
      const box = element.getBoundingClientRect();
      if (box.width === 0 || box.height === 0 || getComputedStyle(element).visibility === 'hidden' || scrollsItself(element)) continue;
      if (box.left < -1 || box.right > window.innerWidth + 1) {
        outside.push(`${element.tagName.toLowerCase()} "${(element.getAttribute('aria-label') ?? element.textContent ?? '').trim().slice(0, 30)}" (${Math.round(box.left)}..${Math.round(box.right)} in ${window.innerWidth})`);
      }
    }
    return outside;
  });

// Elements whose own text is wider than their box: it runs over a neighbour, or is cut in
// the middle of a word. An ellipsis cuts on purpose, and a box that scrolls holds its text.
const textSpills = (page) =>
  page.evaluate(() => {
    const spills = [];
    for (const element of document.querySelectorAll('main *')) {
      if (element.clientWidth === 0 || ![...element.childNodes].some((node) => node.nodeType === Node.TEXT_NODE && node.textContent.trim() !== '')) continue;
      const style = getComputedStyle(element);
      if (style.textOverflow === 'ellipsis' || ['auto', 'scroll'].includes(style.overflowX)) continue;
      if (element.scrollWidth > element.clientWidth + 1) spills.push(`${element.tagName.toLowerCase()} "${element.textContent.trim().slice(0, 30)}" (${element.scrollWidth} px of text in ${element.clientWidth})`);
    }
    return spills;
  });

// The columns of each table that lie (partly) right of the box holding the table: a column
// reached only by scrolling sideways is as good as lost.
const columnsOutside = (page) =>
  page.evaluate(() => {
    const outside = [];
    for (const table of document.querySelectorAll('main table, main [role="table"]')) {
      const box = (table.parentElement ?? table).getBoundingClientRect();
      for (const header of table.querySelectorAll('th, [role="columnheader"]')) {
        const edge = header.getBoundingClientRect();
        if (edge.width > 0 && edge.right > box.right + 1) outside.push(`"${header.textContent.trim() || header.getAttribute('aria-label')}" (${Math.round(edge.left)}..${Math.round(edge.right)} beyond ${Math.round(box.right)})`);
      }
    }
    return outside;
  });

const smallSizes = [
  [1024, 700],
  [1440, 900],
];
const tableSizes = [...smallSizes, [1024, 768], [960, 600]];
const inboxItems = [
  { id: 'layout-mail-1', receivedAt: '2026-12-16T09:30:00Z', sender: 'accounts.receivable@initech-supplies-private-limited.example', subject: longTitle, filename: `${longTitle}.pdf`, mime: 'application/pdf', base64: textPdf(['Invoice', ...filler]).toString('base64') },
  { id: 'layout-mail-2', receivedAt: '2026-12-16T10:00:00Z', sender: 'scans@globex.example', subject: 'Receipt', filename: 'receipt.pdf', mime: 'application/pdf', base64: textPdf(['Receipt', ...filler]).toString('base64') },
];

const pages = [
  { name: 'documents', route: '/documents', ready: (page) => page.getByText('Invoice from Initech Supplies Private Limited', { exact: false }).first().waitFor(wait) },
  {
    name: 'parse',
    route: '/parse',
    ready: async (page) => {
      // In a browser the PDF is chosen in the browser's own file picker.
      if (!(await page.getByTestId('parse-filename').isVisible())) {
        const [chooser] = await Promise.all([page.waitForEvent('filechooser', wait), page.getByRole('button', { name: 'Choose PDF' }).click()]);
        await chooser.setFiles(opened);
      }
      await page.getByTestId('parse-output').getByText('Invoice 42 from Initech Supplies').waitFor(wait);
    },
  },
  { name: 'inbox', route: '/inbox', sizes: tableSizes, ready: (page) => page.getByTestId('inbox-row').first().waitFor(wait) },
  {
    name: 'vouchers',
    route: '/vouchers',
    sizes: tableSizes,
    ready: async (page) => {
      await page.getByRole('heading', { name: 'Vouchers' }).waitFor(wait);
      await page.getByText('Loading vouchers…').waitFor({ state: 'detached', ...wait });
    },
  },
  {
    name: 'expenses',
    route: '/expenses',
    sizes: tableSizes,
    // The posting company's vouchers are of 2024-25; "Unvouched only" off lists them all.
    ready: async (page) => {
      await page.getByRole('heading', { name: 'Expenses' }).waitFor(wait);
      if ((await page.getByLabel('From date').inputValue()) !== '01-04-2024') {
        await page.getByLabel('Unvouched only').uncheck();
        await page.getByLabel('From date').fill('01-04-2024');
        await page.getByLabel('To date').fill('31-03-2025');
        await page.getByLabel('To date').press('Tab');
      }
      await page.locator('main').getByText('Payment P-1', { exact: true }).waitFor(wait);
    },
  },
  { name: 'tasks', route: '/tasks', ready: (page) => page.getByText(longTitle).first().waitFor(wait) },
  { name: 'rules', route: '/rules', ready: (page) => page.locator('main button[aria-expanded]', { hasText: 'Freight bills' }).waitFor(wait) },
];

try {
  await ui.platform.control('organizations', { answer: 'normal', organizations: [organization] });
  await ui.platform.control('tasks', { org: organization.id, tasks });
  await ui.platform.control('rules', { organization: organization.id, rules });
  await ui.platform.control('inbox', { org: organization.id, items: inboxItems });
  await importPdf(`${longTitle}.pdf`, ['Invoice from Initech Supplies Private Limited']);
  await importPdf('bank.pdf', ['HDFC Bank statement for May 2024']);

  const page = await ui.open('/');
  await page.getByRole('button', { name: 'Check Tally status' }).click();
  await page.locator('button[data-status="Online"]').waitFor(wait);
  for (const { name, route, ready, sizes = smallSizes } of pages) {
    for (const [width, height] of sizes) {
      await page.setViewportSize({ width, height });
      if (new URL(page.url()).pathname !== route) await ui.open(route);
      await ready(page);
      await page.waitForTimeout(300);
      equal(await layoutProblems(page, 'main header'), [], `${name} at ${width}x${height}: the page fits the window and its header holds its title and buttons`);
      equal(await controlsOutside(page), [], `${name} at ${width}x${height}: every control lies inside the window`);
      equal(await textSpills(page), [], `${name} at ${width}x${height}: no text runs out of its box`);
      equal(await columnsOutside(page), [], `${name} at ${width}x${height}: every column lies inside its table's box`);
      console.log(`ok - screenshot ${await ui.screenshot(`layout-${name}-${width}x${height}`)}`);
    }
  }
  check(true, 'every page at both sizes');
  ui.checkClean('the pages at both sizes');
} finally {
  await ui.stop();
}
