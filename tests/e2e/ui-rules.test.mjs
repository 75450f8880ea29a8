// The Rules page through `zorvane serve` in headless Chromium, signed in, with the TallyPrime
// double (ACME Traders and Beta Industries open) and the platform double (ACME's
// organization with three rules: one off, one with an empty body, one whose Markdown holds
// raw HTML and a javascript: link):
// - "/rules" shows the title, the note and the organization's badge; the first rule is open,
//   "On"/"Off" mark them; opening the second with Tab and Enter closes the first; the empty
//   body reads "Nothing written yet." in italics; no image and no javascript: link reach
//   the page; "Last updated … by …" (rules.png);
// - "Edit rules in Zorvane" asks the opener for "{platform origin}/dashboard/Sablewick/
//   agent-rules" and its refusal of the http test origin shows under the button;
// - Beta Industries (no organization): the connect form, and no further rules request;
// - the organization lookup failing: "Could not load rules: Request failed (500)" and
//   "Try again", which finds the organization once the platform answers;
// - the rules read failing: "Could not load rules: …".
//
//   node ui-rules.test.mjs PATH/TO/zorvane PATH/TO/fake_tally PATH/TO/fake_platform
import { existsSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { check, equal, fail, skip } from './e2e_support.mjs';
import { startUi, twoCompanyFixture } from './ui_support.mjs';

const [zorvane, fakeTally, fakePlatform] = process.argv.slice(2, 5).map((path) => path && resolve(path));
if (![zorvane, fakeTally, fakePlatform].every((path) => path && existsSync(path))) fail('usage: node ui-rules.test.mjs PATH/TO/zorvane PATH/TO/fake_tally PATH/TO/fake_platform');
if (!existsSync('/usr/bin/chromium')) skip('/usr/bin/chromium is not installed');

const wait = { timeout: 60000 };
const organization = { id: 'org-acme', name: 'ACME Traders Org', booksSource: 'tally', tallyCompanyGuid: '5f2c1a7e-0000-4000-8000-acme00000001', tallyBooksFrom: '2024-04-01' };
const rules = [
  { id: 'r1', title: 'Freight bills', body: 'Book freight to **Freight Inward**.', enabled: true, updatedAt: '2026-03-04T10:15:00Z', updatedByName: 'Asha Rao' },
  { id: 'r2', title: 'Old rent rule', body: '', enabled: false, updatedAt: '2026-02-01T08:00:00Z' },
  { id: 'r3', title: 'Risky rule', body: 'See <img src=x onerror="window.__hit=1"> and [this](javascript:alert(1)).', enabled: true, updatedAt: '2026-01-01T00:00:00Z' },
];
const tallyFixture = twoCompanyFixture(join(dirname(zorvane), 'e2e-artifacts'));
const ui = await startUi({ zorvane, fakeTally, fakePlatform, signedIn: true, tallyFixture, settings: { tallyCompany: 'ACME Traders' } });
const header = (page, title) => page.locator('main button[aria-expanded]', { hasText: title });
const rulesRequests = async () => (await ui.platform.requests('rules')).length;

// Waits until "Try again" shows and no organization lookup has been made for a second and a half.
async function settledOnFailure(page) {
  const deadline = Date.now() + 20000;
  let count = -1;
  let since = Date.now();
  while (Date.now() < deadline) {
    const now = (await ui.platform.requests('organizations')).length;
    if (now !== count) {
      count = now;
      since = Date.now();
    } else if (Date.now() - since >= 1500 && (await page.getByRole('button', { name: 'Try again' }).count()) === 1) {
      return;
    }
    await new Promise((resolve) => setTimeout(resolve, 250));
  }
  throw new Error('the organization lookups did not settle on the failure');
}

try {
  await ui.platform.control('organizations', { answer: 'normal', organizations: [organization] });
  await ui.platform.control('rules', { organization: organization.id, rules });
  const page = await ui.open('/rules');
  await page.getByRole('heading', { name: 'Rules' }).waitFor(wait);
  await page.getByText('How emailed documents get recorded in Tally. Rules are managed in Zorvane.').waitFor(wait);
  await page.locator('[data-testid="organization-badge"]', { hasText: 'ACME Traders Org' }).waitFor(wait);
  await header(page, 'Freight bills').waitFor(wait);
  equal(await header(page, 'Freight bills').getAttribute('aria-expanded'), 'true', 'the first rule is open');
  equal(await header(page, 'Old rent rule').getAttribute('aria-expanded'), 'false', 'the second is closed');
  equal(await header(page, 'Freight bills').locator('span', { hasText: /^On$/ }).count(), 1, 'the first rule is "On"');
  equal(await header(page, 'Old rent rule').locator('span', { hasText: /^Off$/ }).count(), 1, 'the disabled rule is "Off"');
  await page.locator('strong', { hasText: 'Freight Inward' }).waitFor(wait);
  await page.getByText(/^Last updated .+ by Asha Rao$/).waitFor(wait);
  check(true, 'the body as Markdown and "Last updated … by Asha Rao"');

  await header(page, 'Freight bills').focus();
  await page.keyboard.press('Tab');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.querySelectorAll('main button[aria-expanded="true"]').length === 1 && document.querySelector('main button[aria-expanded="true"]')?.textContent?.includes('Old rent rule'), null, wait);
  check(true, 'Tab and Enter open the second rule and close the first');
  await page.locator('em', { hasText: 'Nothing written yet.' }).waitFor(wait);
  check(true, 'the empty body reads "Nothing written yet." in italics');

  await header(page, 'Risky rule').click();
  await page.getByText('See').first().waitFor(wait);
  await page.getByText('this', { exact: true }).waitFor(wait);
  equal(await page.locator('main img').count(), 0, 'no image element in the page');
  equal(await page.locator('a[href^="javascript:"]').count(), 0, 'no javascript: link');
  equal(await page.evaluate(() => window.__hit), undefined, 'no handler of the rule ran');
  await header(page, 'Freight bills').click();
  await page.locator('strong', { hasText: 'Freight Inward' }).waitFor(wait);
  const shot = await ui.screenshot('rules');
  console.log(`ok - screenshot ${shot}`);

  // The opener refuses the http test origin; its message shows under the button.
  const editUrl = `${ui.platform.origin}/dashboard/Sablewick/agent-rules`;
  await page.getByRole('button', { name: 'Edit rules in Zorvane' }).click();
  const refusal = page.getByRole('alert');
  await refusal.waitFor(wait);
  const refusalText = await refusal.textContent();
  check(refusalText.includes(editUrl), `the opener's refusal names ${editUrl}: ${refusalText}`);
  equal(await rulesRequests(), 1, 'the rules were read once');

  // Beta Industries has no organization: the connect form, no rules request.
  await page.getByRole('button', { name: 'Check Tally status' }).click();
  await page.waitForFunction(() => document.querySelector('[data-testid="switcher-state"]')?.textContent === 'Connected', null, wait);
  await page.getByRole('button', { name: 'Companies', exact: true }).click();
  await page.getByRole('menu', { name: 'Companies' }).getByRole('menuitem', { name: 'Beta Industries' }).click();
  await page.getByRole('form', { name: 'Connect company' }).waitFor(wait);
  await page.getByText('Rules live in Zorvane, and this company is not connected to an organization yet.', { exact: false }).waitFor(wait);
  equal(await rulesRequests(), 1, 'Beta Industries made no rules request');

  // The organization lookup fails: the message and "Try again".
  await ui.platform.control('organizations', { answer: 'server_error_empty' });
  await ui.open('/rules');
  await page.getByRole('button', { name: 'Companies', exact: true }).waitFor(wait);
  await page.getByRole('button', { name: 'Check Tally status' }).click();
  await page.getByRole('button', { name: 'Companies', exact: true }).click();
  await page.getByRole('menu', { name: 'Companies' }).getByRole('menuitem', { name: 'ACME Traders' }).click();
  await page.getByText('Could not load rules: Request failed (500)').waitFor(wait);
  // The status check started above can change the company store once more, which looks the
  // organization up again: wait until the lookups have settled on the failure.
  await settledOnFailure(page);
  await ui.platform.control('organizations', { answer: 'normal', organizations: [organization] });
  await page.getByRole('button', { name: 'Try again' }).click();
  await header(page, 'Freight bills').waitFor(wait);
  check(true, '"Try again" finds the organization and shows its rules');

  // The rules read fails.
  await ui.platform.control('rules', { organization: organization.id, answer: 'server_error_empty' });
  await ui.open('/rules');
  await page.getByText('Could not load rules: Request failed (500)').waitFor(wait);
  equal(await page.getByRole('button', { name: 'Try again' }).count(), 0, 'a failed rules read offers no "Try again"');
  console.log('ok - ui-rules');
} finally {
  await ui.stop();
}
