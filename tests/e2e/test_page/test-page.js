// Exercises the bridge the way the application's pages do, and shows every outcome. Each
// result is also written to the application log (source "e2e"), so a test of the desktop
// window can read what the page saw.
(async function () {
  'use strict';
  const bridge = window.__zorvaneBridge;
  const show = (id, value) => {
    document.getElementById(id).textContent = value;
  };
  const text = (value) => (typeof value === 'string' ? value : JSON.stringify(value));
  const results = {};
  const record = async (id, step) => {
    let value;
    try {
      value = text(await step());
    } catch (error) {
      value = 'error: ' + text(error);
    }
    results[id] = value;
    show(id, value);
  };
  const waitFor = (predicate, millis) =>
    new Promise((resolve) => {
      const started = Date.now();
      const tick = () => (predicate() || Date.now() - started > millis ? resolve() : setTimeout(tick, 20));
      tick();
    });

  show('transport', 'transport: ' + bridge.transport);
  await bridge.ready;

  await record('config', () => bridge.invoke('tally_get_config'));

  await record('event', async () => {
    const seen = [];
    const stop = await bridge.listen('e2e-event', (event) => seen.push(event.payload.n));
    for (const n of [1, 2, 3]) await bridge.emit('e2e-event', { n });
    await waitFor(() => seen.length >= 3, 5000);
    stop();
    return seen;
  });

  await record('progress', async () => {
    const steps = [];
    const channel = new bridge.Channel((message) => steps.push(message.step));
    const answer = await bridge.invoke('plugin:e2e|progress', { onProgress: channel });
    await waitFor(() => steps.length >= 3, 5000);
    channel.close();
    return { answer, steps };
  });

  await record('sql', async () => {
    const db = await bridge.invoke('plugin:sql|load', { db: 'sqlite:chats.db' });
    const id = crypto.randomUUID();
    const now = new Date().toISOString();
    const changed = await bridge.invoke('plugin:sql|execute', {
      db,
      query: 'INSERT INTO chats (id, title, company, created_at, updated_at) VALUES ($1, $2, $3, $4, $5)',
      values: [id, 'Test chat', 'Acme', now, now],
    });
    const rows = await bridge.invoke('plugin:sql|select', {
      db,
      query: 'SELECT title, company FROM chats WHERE id = $1',
      values: [id],
    });
    return { rowsAffected: changed[0], rows };
  });

  // Texts come back as they were stored, whatever they hold: characters beyond ASCII (one
  // outside the 16-bit range), escapes, a NUL, and a large one.
  await record('sql-text', async () => {
    const db = await bridge.invoke('plugin:sql|load', { db: 'sqlite:chats.db' });
    const mixed = 'Rs ₹ 1,234.56 — नमस्ते 😀 "quoted" \\ back\nslash\ttab \u0000 end';
    const large = JSON.stringify({ steps: Array.from({ length: 20000 }, (_, index) => ({ party: `Supplier "${index}" ₹`, note: 'line\nnext' })) });
    const differing = [];
    for (const [name, sent] of [['ascii', 'plain text'], ['mixed', mixed], ['large', large]]) {
      const [row] = await bridge.invoke('plugin:sql|select', { db, query: 'SELECT $1 AS t', values: [sent] });
      if (row.t !== sent) differing.push(name);
    }
    return differing.length === 0 ? 'same' : 'differs: ' + differing.join(', ');
  });

  await record('sql-refused', () => bridge.invoke('plugin:sql|load', { db: 'sqlite:documents.db' }));

  await record('store', async () => {
    const rid = await bridge.invoke('plugin:store|load', { path: 'settings.json' });
    await bridge.invoke('plugin:store|set', {
      rid,
      key: 'settings',
      value: { tallyHost: ' tally-pc ', tallyPort: 9999, tallyCompany: 'Acme Ltd' },
    });
    return (await bridge.invoke('plugin:store|get', { rid, key: 'settings' }))[0];
  });

  await record('version', () => bridge.invoke('plugin:app|version'));

  // The page's own files come with the content-security policy, and the policy holds:
  // eval is refused, only the platform is reachable.
  await record('policy', async () => {
    const headers = {};
    for (const path of ['/index.html', '/test-page.js', '/test-page.css', '/documents']) {
      headers[path] = (await fetch(path)).headers.get('content-security-policy');
    }
    let evaluated;
    try {
      evaluated = (0, eval)('"ran"');
    } catch (error) {
      evaluated = 'refused: ' + error.name;
    }
    // Only the platform's API origin lies outside the page's own that it may reach.
    const { apiOrigin } = await bridge.invoke('plugin:app|platform_origins');
    const reach = (address) => fetch(address).then((answer) => answer.text(), () => 'refused');
    const platform = await reach(apiOrigin + '/probe');
    const elsewhere = await reach('http://127.0.0.1:9/elsewhere');
    return { headers, evaluated, platform, elsewhere };
  });

  // Web storage lives in the profile folder and survives a restart of the program.
  await record('starts', async () => {
    const starts = Number(localStorage.getItem('zorvane.e2e.starts') || '0') + 1;
    localStorage.setItem('zorvane.e2e.starts', String(starts));
    return starts;
  });

  // A stored document's bytes and a page of it drawn, read from the program's own origin
  // (the window's scheme or serve's address) without the bridge.
  await record('files', async () => {
    const pdf =
      '%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n' +
      '2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n' +
      '3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] >> endobj\n' +
      'trailer << /Root 1 0 R >>\n%%EOF\n';
    const stored = await bridge.invoke('document_import_bytes', {
      company: 'E2E', filename: 'drawn "page".pdf', mediaType: 'application/pdf', dataBase64: btoa(pdf), source: 'upload',
    });
    const path = '/files/documents/' + stored.id;
    const headers = (answer) => ({
      status: answer.status,
      type: answer.headers.get('content-type'),
      nosniff: answer.headers.get('x-content-type-options'),
      policy: answer.headers.get('content-security-policy'),
    });
    const bytes = await fetch(path + '?download=1');
    const drawn = await fetch(path + '/pages/1?width=100');
    const png = new DataView(await drawn.arrayBuffer());
    const missing = await fetch('/files/documents/nope');
    return {
      bytes: { ...headers(bytes), disposition: bytes.headers.get('content-disposition'), same: (await bytes.text()) === pdf },
      page: { ...headers(drawn), width: png.getUint32(16), height: png.getUint32(20) },
      missing: missing.status,
    };
  });

  try {
    await bridge.invoke('app_log', { level: 'info', source: 'e2e', message: 'test page results', data: results });
  } catch (error) {
    console.error('[e2e] could not log the results', error);
  }
  document.getElementById('done').hidden = false;

  // A file the page writes must be one the user chose in a dialog of this run.
  const dialog = {};
  try {
    dialog.refused = await bridge
      .invoke('write_text_file', { destPath: '/tmp/zorvane-e2e-not-chosen.csv', contents: 'x' })
      .then(() => 'written', (error) => 'error: ' + text(error));
    dialog.chosen = await bridge.invoke('plugin:dialog|save', {
      options: { defaultPath: 'table.csv', filters: [{ name: 'CSV', extensions: ['csv'] }] },
    });
    if (typeof dialog.chosen === 'string') {
      await bridge.invoke('write_text_file', { destPath: dialog.chosen, contents: 'Date,Amount\n20250401,100.00\n' });
      dialog.written = true;
    }
  } catch (error) {
    dialog.error = text(error);
  }
  await bridge.invoke('app_log', { level: 'info', source: 'e2e', message: 'dialog results', data: dialog });

  // The window keeps its view on our own page: a navigation elsewhere is refused, so this
  // page is still here to say so. (A browser on `serve` is an ordinary browser.)
  if (bridge.transport === 'window') {
    window.location.href = 'data:text/html,<p>elsewhere</p>';
    await new Promise((resolve) => setTimeout(resolve, 500));
    await bridge.invoke('app_log', { level: 'info', source: 'e2e', message: 'still on our page', data: null });
    // The page names itself as the interface's pages do; the window takes the title.
    document.title = 'Chat · ACME Traders · Zorvane';

    // A stored document's own address is no page of ours: the window refuses to go there
    // (and logs it), so this page stays and keeps its title. The test then drops the same
    // address onto the view.
    const svg = '<svg xmlns="http://www.w3.org/2000/svg"><title>Shown document</title><rect width="10" height="10"/></svg>';
    const drawing = await bridge.invoke('document_import_bytes', {
      company: 'E2E', filename: 'drawing.svg', mediaType: 'image/svg+xml', dataBase64: btoa(svg), source: 'upload',
    });
    const address = new URL('/files/documents/' + drawing.id, window.location.href).href;
    await bridge.invoke('app_log', { level: 'info', source: 'e2e', message: 'file route address', data: { address } });
    window.location.href = address;
  }
})();
