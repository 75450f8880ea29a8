// Links inside a folder the user chose, against `zorvane serve` as a hostile page would use
// them: links to a file and a folder outside the chosen folder, and to /etc/shadow, are
// refused by the five commands that read or write the files the page names
// (document_import_paths, preview_csv, document_export_zip, write_text_file,
// tally_export_vouchers) with the grant's own message, and nothing outside changes; links
// that stay inside the chosen folder work as the files they name.
//
//   node symlink_grants.test.mjs PATH/TO/zorvane PATH/TO/fake_tally
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { check, equal, fail, freshDataHome, start, waitForOutput, waitUntil } from './e2e_support.mjs';
import { pointAtTally, startFakeTally } from './ui_support.mjs';

const zorvane = process.argv[2] && resolve(process.argv[2]);
const fakeTally = process.argv[3] && resolve(process.argv[3]);
if (!zorvane || !existsSync(zorvane) || !fakeTally) fail('usage: node symlink_grants.test.mjs PATH/TO/zorvane PATH/TO/fake_tally');

const notChosen = 'this path was not chosen in this session';
const home = freshDataHome();
const root = mkdtempSync(join(tmpdir(), 'zorvane-links-'));
const chosen = join(root, 'chosen');
const outside = join(root, 'outside');
mkdirSync(join(chosen, 'sub'), { recursive: true });
mkdirSync(outside);
const table = 'Date,Amount\n20240401,100.00\n';
const secret = 'Date,Amount\n20240402,999.00\n';
writeFileSync(join(chosen, 'real.csv'), table);
writeFileSync(join(outside, 'secret.csv'), secret);
symlinkSync(join(outside, 'secret.csv'), join(chosen, 'out-file'));
symlinkSync(outside, join(chosen, 'out-folder'));
symlinkSync('/etc/shadow', join(chosen, 'shadow'));
symlinkSync('/etc', join(chosen, 'etc'));
symlinkSync('real.csv', join(chosen, 'in-file'));
symlinkSync('sub', join(chosen, 'in-folder'));

const tally = await startFakeTally(fakeTally);
pointAtTally(home.dataFolder, tally.port);
const server = start(zorvane, ['serve'], { XDG_DATA_HOME: home.folder, ZORVANE_TEST_DIALOG_ANSWER: JSON.stringify(chosen) });
try {
  const [, port, token] = await waitForOutput(server, /Zorvane serves on http:\/\/127\.0\.0\.1:(\d+)\/\?token=([0-9a-f]+)/, 'the serve address');
  const invoke = async (cmd, args) => {
    const response = await fetch(`http://127.0.0.1:${port}/__zorvane/invoke`, { method: 'POST', headers: { 'X-Zorvane-Token': token }, body: JSON.stringify({ cmd, args }) });
    return response.json();
  };
  const refused = async (cmd, args, what) => {
    const answer = await invoke(cmd, args);
    check(answer.ok === false && String(answer.error).includes(notChosen), `${cmd} through ${what} is refused with the grant's message (${JSON.stringify(answer).slice(0, 200)})`);
  };
  const allowed = async (cmd, args, what) => {
    const answer = await invoke(cmd, args);
    check(answer.ok === true, `${cmd} through ${what} works (${JSON.stringify(answer).slice(0, 200)})`);
    return answer.value;
  };
  equal(await invoke('plugin:dialog|open', { options: { directory: true } }), { ok: true, value: chosen }, 'the user chose the folder');

  // document_import_paths
  const importPaths = (path) => ({ company: '', paths: [path], source: 'upload' });
  await refused('document_import_paths', importPaths(join(chosen, 'out-file')), 'a link to a file outside');
  await refused('document_import_paths', importPaths(join(chosen, 'shadow')), 'a link to /etc/shadow');
  await refused('document_import_paths', importPaths(join(chosen, 'etc', 'passwd')), 'a link to /etc');
  await refused('document_import_paths', importPaths(join(chosen, 'out-folder', 'secret.csv')), 'a link to a folder outside');
  const [imported] = await allowed('document_import_paths', importPaths(join(chosen, 'in-file')), 'a link inside');
  equal(imported.filename, 'in-file', 'the document imported through the inside link');

  // preview_csv
  await refused('preview_csv', { path: join(chosen, 'out-file') }, 'a link to a file outside');
  await refused('preview_csv', { path: join(chosen, 'shadow') }, 'a link to /etc/shadow');
  await refused('preview_csv', { path: join(chosen, 'out-folder', 'secret.csv') }, 'a link to a folder outside');
  // Written out: join() would take the ".." away before the program sees it.
  await refused('preview_csv', { path: `${chosen}/out-folder/../outside/secret.csv` }, 'a link to a folder outside and back up');
  await allowed('preview_csv', { path: join(chosen, 'in-file') }, 'a link inside');
  await allowed('preview_csv', { path: `${chosen}/in-folder/../real.csv` }, 'a link inside and back up');

  // document_export_zip
  await refused('document_export_zip', { ids: [imported.id], destPath: join(chosen, 'out-folder', 'docs.zip') }, 'a link to a folder outside');
  await refused('document_export_zip', { ids: [imported.id], destPath: join(chosen, 'out-folder', 'new', 'docs.zip') }, 'a link to a folder outside, into a new folder');
  await refused('document_export_zip', { ids: [imported.id], destPath: join(chosen, 'out-file') }, 'a link to a file outside');
  const zip = await allowed('document_export_zip', { ids: [imported.id], destPath: join(chosen, 'in-folder', 'docs.zip') }, 'a link inside');
  equal(zip.fileCount, 1, 'the archive holds the document');
  check(existsSync(join(chosen, 'sub', 'docs.zip')), 'the archive was written inside the chosen folder');

  // write_text_file
  await refused('write_text_file', { destPath: join(chosen, 'out-folder', 'new.csv'), contents: 'x' }, 'a link to a folder outside');
  await refused('write_text_file', { destPath: join(chosen, 'out-file'), contents: 'x' }, 'a link to a file outside');
  await refused('write_text_file', { destPath: join(chosen, 'etc', 'zorvane-probe'), contents: 'x' }, 'a link to /etc');
  await allowed('write_text_file', { destPath: join(chosen, 'in-folder', 'new.csv'), contents: 'a,b\n' }, 'a link inside');
  equal(readFileSync(join(chosen, 'sub', 'new.csv'), 'utf8'), 'a,b\n', 'the file was written inside the chosen folder');

  // tally_export_vouchers
  const exportVouchers = (destPath) => ({ params: { from: '20240401', to: '20240630', company: 'ACME Traders', destPath } });
  await refused('tally_export_vouchers', exportVouchers(join(chosen, 'out-folder', 'vouchers.csv')), 'a link to a folder outside');
  await refused('tally_export_vouchers', exportVouchers(join(chosen, 'out-file')), 'a link to a file outside');
  const exported = await allowed('tally_export_vouchers', exportVouchers(join(chosen, 'in-folder', 'vouchers.csv')), 'a link inside');
  check(exported.rowCount > 0 && existsSync(join(chosen, 'sub', 'vouchers.csv')), `the vouchers were written inside the chosen folder (${exported.rowCount} rows)`);

  equal(readdirSync(outside), ['secret.csv'], 'nothing was created outside the chosen folder');
  equal(readFileSync(join(outside, 'secret.csv'), 'utf8'), secret, 'the file outside is unchanged');
  check(!existsSync('/etc/zorvane-probe'), 'nothing was written in /etc');
} finally {
  await server.stop();
  await tally.stop();
  if (server.output.stderr.trim()) console.log(`serve's standard error:\n${server.output.stderr}`);
  home.remove();
  rmSync(root, { recursive: true, force: true });
}
