// What the assistant's filing suites share: the platform double's scripted model answers, the
// tool result the model heard last, documents seeded through the extraction worker after
// their scripted answer, and the chat page opened with auto mode on.
import { equal, waitUntil } from './e2e_support.mjs';

export const onePixelPng = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64');

export const text = (content) => ({ delta: { content } });
export const callTool = (id, name, input) => ({ stream: [{ delta: { tool_calls: [{ index: 0, id, type: 'function', function: { name, arguments: JSON.stringify(input) } }] } }, { finish: 'tool_calls' }] });
export const answer = (content) => ({ stream: [text(content), { finish: 'stop' }] });

// The worker's scripted extraction of one file.
export function extraction({ docType, fullText, fields = {} }) {
  const empty = { vendorName: null, vendorGstin: null, documentNumber: null, documentDate: null, dueDate: null, currency: null, subtotal: null, taxAmount: null, totalAmount: null, taxBreakup: [], hsnOrSac: [], periodFrom: null, periodTo: null };
  return { message: { role: 'assistant', content: JSON.stringify({ docType, fullText, pageCount: 1, confidence: 0.9, fields: { ...empty, ...fields } }) }, finish: 'stop' };
}

export function assistantModel(ui) {
  const script = (...answers) => ui.platform.control('model-script', { answers });
  const textRequests = async () => (await ui.platform.requests('model-text')).map((request) => JSON.parse(request.body));
  const lastToolOutput = async () => JSON.parse((await textRequests()).at(-1).messages.filter((entry) => entry.role === 'tool').at(-1).content);
  return { script, textRequests, lastToolOutput };
}

// Stores one file of ACME Traders (the worker reads it after `worker`, its scripted answer,
// when given) and answers its id once the worker is done with it, in status `expected`.
export async function seedDocument(ui, { filename, mediaType, bytes, worker = null, expected = 'ready' }) {
  if (worker) await assistantModel(ui).script(worker);
  const imported = await ui.invoke('document_import_bytes', { company: 'ACME Traders', filename, mediaType, dataBase64: bytes.toString('base64'), source: 'upload' });
  equal(imported.ok, true, `${filename} is stored`);
  const id = imported.value.id;
  const done = await waitUntil(async () => {
    const read = await ui.invoke('document_get', { id });
    return ['ready', 'failed', 'unsupported'].includes(read.value?.status) ? read.value : null;
  }, 60000, `${filename} read`);
  equal(done.status, expected, `${filename} is ${expected}`);
  return id;
}

// A one-pixel PNG made distinct by its name, so the store keeps each file.
export const pngNamed = (filename) => Buffer.concat([onePixelPng, Buffer.from(filename)]);

// The chat page with auto mode on; `send` types a message, `turnEnded` waits for the turn.
export async function openChat(ui, wait) {
  const page = await ui.open('/chat');
  const box = page.getByRole('textbox');
  await page.waitForFunction(() => document.querySelector('textarea[name="message"]')?.disabled === false, null, wait);
  await page.getByRole('button', { name: 'Auto', exact: true }).click();
  return {
    page,
    async send(message) {
      await box.fill(message);
      await box.press('Enter');
    },
    turnEnded: () => page.waitForFunction(() => !document.querySelector('button[aria-label="Stop"]'), null, wait),
  };
}
