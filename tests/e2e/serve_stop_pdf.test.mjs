// `zorvane serve` stopped while PDF previews run: three `pdf_parse_preview` jobs on a PDF
// whose page tree holds 300,000 pages (each job would run for minutes), SIGTERM once their
// PDF helpers run. The helpers are killed, the program exits 0 and no helper is left behind,
// nor the warm helper ("zorvane-pdf-wm") that started them, nor the process it made ready for
// the next job ("zorvane-pdf-rdy"). How long the stop takes is printed ("serve stopped in N
// ms"); its target (2 s for the Release program) is bench/startup/serve_stop_bench.mjs's,
// which runs this test, since a loaded test machine stretches it.
//
//   node serve_stop_pdf.test.mjs PATH/TO/zorvane
import { readdirSync, readFileSync, writeFileSync, existsSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { check, equal, fail, freshDataHome, start, waitForOutput, waitUntil } from './e2e_support.mjs';

const zorvane = process.argv[2] && resolve(process.argv[2]);
if (!zorvane || !existsSync(zorvane)) fail('usage: node serve_stop_pdf.test.mjs PATH/TO/zorvane');

// A well-formed PDF whose one Pages node has `count` kids, each an empty page (about 21 MB
// for 300,000, under the 25 MiB a preview reads).
function hugePageTreePdf(count) {
  const parts = ['%PDF-1.7\n'];
  const offsets = [];
  let size = parts[0].length;
  const add = (number, body) => {
    offsets[number] = size;
    const text = `${number} 0 obj${body}endobj\n`;
    parts.push(text);
    size += text.length;
  };
  add(1, '<< /Type /Catalog /Pages 2 0 R >>');
  const kids = [];
  for (let page = 0; page < count; page++) kids.push(`${page + 3} 0 R`);
  add(2, `<</Type/Pages/MediaBox[0 0 612 792]/Count ${count}/Kids[${kids.join(' ')}]>>`);
  for (let page = 0; page < count; page++) add(page + 3, '<</Type/Page/Parent 2 0 R>>');
  const objects = count + 3;
  const xref = [`xref\n0 ${objects}\n`, '0000000000 65535 f \n'];
  for (let number = 1; number < objects; number++) xref.push(`${String(offsets[number]).padStart(10, '0')} 00000 n \n`);
  parts.push(xref.join(''), `trailer\n<< /Size ${objects} /Root 1 0 R >>\nstartxref\n${size}\n%%EOF\n`);
  return parts.join('');
}

// The ids of the running processes whose parent is `parent` and whose name is `name`.
function children(parent, name) {
  const found = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const command = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
      if (Number(fields[1]) === parent && command === name && fields[0] !== 'Z') found.push(Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  return found;
}

const home = freshDataHome();
const pdf = join(home.folder, 'huge-page-tree.pdf');
writeFileSync(pdf, hugePageTreePdf(300_000));
const server = start(zorvane, ['serve'], { XDG_DATA_HOME: home.folder, ZORVANE_TEST_DIALOG_ANSWER: JSON.stringify(pdf) });
let stopped = false;
try {
  const [, port, token] = await waitForOutput(server, /Zorvane serves on http:\/\/127\.0\.0\.1:(\d+)\/\?token=([0-9a-f]+)/, 'the serve address');
  const invoke = (cmd, args) =>
    fetch(`http://127.0.0.1:${port}/__zorvane/invoke`, { method: 'POST', headers: { 'X-Zorvane-Token': token }, body: JSON.stringify({ cmd, args }) }).then((response) => response.json());
  // The user picks the file, as the page would have them do.
  equal(await invoke('plugin:dialog|open', { options: {} }), { ok: true, value: pdf }, 'the PDF is chosen');

  const jobs = [1, 2, 3].map(() => invoke('pdf_parse_preview', { path: pdf }).catch((error) => ({ dropped: String(error) })));
  const helpers = await waitUntil(() => {
    const running = children(server.child.pid, 'zorvane-pdf');
    return running.length === 3 && running;
  }, 30000, 'three PDF helpers');
  // Each helper has the PDF and works on it.
  await new Promise((done) => setTimeout(done, 1000));
  equal(children(server.child.pid, 'zorvane-pdf').length, 3, 'three PDF helpers are still at work a second later');
  const warm = children(server.child.pid, 'zorvane-pdf-wm');
  equal(warm.length, 1, 'one warm PDF helper started the three');
  const ready = children(server.child.pid, 'zorvane-pdf-rdy');
  equal(ready.length, 1, 'one process waits ready for the next job');

  const signalled = Date.now();
  server.child.kill('SIGTERM');
  const ended = await server.exited;
  const took = Date.now() - signalled;
  stopped = true;
  equal(ended.code, 0, 'serve exits with 0');
  console.log(`serve stopped in ${took} ms`);
  const gone = (pid) => !existsSync(`/proc/${pid}`) || readFileSync(`/proc/${pid}/stat`, 'utf8').includes(') Z ');
  check(helpers.every(gone), 'no PDF helper is left running');
  check(warm.every(gone), 'the warm PDF helper is not left running');
  check(ready.every(gone), 'the process ready for the next job is not left running');
  // A job that still got its answer out reports the stop.
  for (const answer of await Promise.all(jobs)) {
    if (answer.ok) check(answer.value.errors.some((error) => error.endsWith('stopped')), `a preview answered during the stop names it: ${JSON.stringify(answer.value.errors)}`);
  }
} finally {
  if (!stopped) await server.stop('SIGKILL');
  if (server.output.stderr.trim()) console.log(`serve's standard error:\n${server.output.stderr}`);
  home.remove();
}
