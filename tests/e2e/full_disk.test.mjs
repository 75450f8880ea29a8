// `zorvane serve` and `zorvane call` on a full disk: the data folder lives on a small tmpfs
// (mounted in a mount namespace of the test's own, so nothing outlives it) that was used
// before and is then filled to the last byte. serve starts, lists the documents and
// deletes one; `call` lists too; a write that needs room answers "The disk is full" in
// plain words.
//
// Mounting needs root or an unprivileged user namespace; without either the test is
// skipped.
//
//   node full_disk.test.mjs PATH/TO/zorvane
import { spawnSync } from 'node:child_process';
import { closeSync, existsSync, mkdtempSync, openSync, rmSync, writeFileSync, writeSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { call, check, equal, fail, invokeServe, skip, start, waitForOutput } from './e2e_support.mjs';

const zorvane = process.argv[2] && resolve(process.argv[2]);
if (!zorvane || !existsSync(zorvane)) fail('usage: node full_disk.test.mjs PATH/TO/zorvane');

const inside = 'ZORVANE_E2E_IN_MOUNT_NAMESPACE';
if (process.env[inside] !== '1') {
  // Again, in a mount namespace of its own: root needs only that; anyone else maps
  // themselves to root in a new user namespace first.
  const asRoot = process.getuid() === 0 ? [] : ['--map-root-user'];
  const probe = spawnSync('unshare', [...asRoot, '--mount', 'true']);
  if (probe.status !== 0) skip(`no mount namespace for the test (${String(probe.stderr).trim() || probe.error?.message})`);
  const run = spawnSync('unshare', [...asRoot, '--mount', '--propagation', 'private', process.execPath, fileURLToPath(import.meta.url), ...process.argv.slice(2)], {
    stdio: 'inherit',
    env: { ...process.env, [inside]: '1' },
  });
  process.exit(run.status ?? 1);
}

const folder = mkdtempSync(join(tmpdir(), 'zorvane-e2e-full-'));
const mounted = spawnSync('mount', ['-t', 'tmpfs', '-o', 'size=8m,mode=0700', 'tmpfs', folder], { encoding: 'utf8' });
if (mounted.status !== 0) {
  rmSync(folder, { recursive: true, force: true });
  skip(`a tmpfs cannot be mounted here (${mounted.stderr.trim()})`);
}
const env = { XDG_DATA_HOME: folder };
const serveAddress = /Zorvane serves on http:\/\/127\.0\.0\.1:(\d+)\/\?token=([0-9a-f]+)/;

// Fills the file system to its last byte; answers how much was written.
function fillDisk(path) {
  const descriptor = openSync(path, 'w');
  const block = Buffer.alloc(64 * 1024, 0x5a);
  let written = 0;
  try {
    for (let size = block.length; size > 0;) {
      try {
        written += writeSync(descriptor, block, 0, size);
      } catch (error) {
        if (error.code !== 'ENOSPC') throw error;
        size = Math.floor(size / 2);
      }
    }
  } finally {
    closeSync(descriptor);
  }
  return written;
}

const note = (text) => ({ company: 'ACME', filename: `${text}.txt`, mediaType: 'text/plain', dataBase64: Buffer.from(`${text}\n`).toString('base64'), source: 'e2e' });
let server;
try {
  // A session as usual: serve opens both databases, documents come in.
  server = start(zorvane, ['serve'], env);
  const [, firstPort, firstToken] = await waitForOutput(server, serveAddress, 'the serve address');
  const ids = [];
  for (const name of ['keep', 'remove']) {
    const stored = await invokeServe(`http://127.0.0.1:${firstPort}`, firstToken, 'document_import_bytes', note(name));
    check(stored.ok, `the document "${name}" is stored (${JSON.stringify(stored)})`);
    ids.push(stored.value.id);
  }
  equal((await server.stop()).code, 0, 'the first serve ends cleanly');

  const filled = fillDisk(join(folder, 'filler'));
  check(filled > 0, `the disk is filled (${filled} bytes more)`);
  let probe = 'written';
  try {
    writeFileSync(join(folder, 'probe'), 'x');
  } catch (error) {
    probe = error.code;
  }
  equal(probe, 'ENOSPC', 'not a byte more fits');

  server = start(zorvane, ['serve'], env);
  const [, port, token] = await waitForOutput(server, serveAddress, `serve starting on the full disk (${server.output.stderr})`);
  const origin = `http://127.0.0.1:${port}`;
  check(!server.output.stderr.includes('could not be opened'), `serve starts on the full disk with both databases open (${server.output.stderr.trim()})`);
  const listed = await invokeServe(origin, token, 'document_list', { company: 'ACME' });
  equal(listed.ok && listed.value.map((document) => document.id).sort(), [...ids].sort(), `serve lists the documents (${JSON.stringify(listed).slice(0, 200)})`);
  const listedByCall = call(zorvane, env, 'document_list', { company: 'ACME' });
  equal([listedByCall.code, listedByCall.stderr], [0, ''], '`zorvane call document_list` answers beside it');
  const deleted = await invokeServe(origin, token, 'document_delete', { id: ids[1] });
  check(deleted.ok, `a document is deleted on the full disk (${JSON.stringify(deleted)})`);
  const after = await invokeServe(origin, token, 'document_list', { company: 'ACME' });
  equal(after.ok && after.value.map((document) => document.id), [ids[0]], 'the list no longer holds it');

  // A write that needs room: a document far larger than what deleting freed (64 KiB, which
  // also fits on `call`'s command line).
  const large = { ...note('large'), filename: 'large.bin', mediaType: 'application/octet-stream', dataBase64: Buffer.alloc(64 * 1024, 7).toString('base64') };
  const refused = await invokeServe(origin, token, 'document_import_bytes', large);
  check(!refused.ok && String(refused.error).includes('The disk is full'), `a write that does not fit says so in plain words (${JSON.stringify(refused)})`);
  const byCall = call(zorvane, env, 'document_import_bytes', large);
  check(byCall.code === 1 && byCall.stderr.includes('The disk is full'), `so does \`zorvane call\` (${byCall.stderr})`);
  equal((await server.stop()).code, 0, 'serve ends cleanly on the full disk');
  server = undefined;
} finally {
  if (server) await server.stop();
  spawnSync('umount', [folder]);
  rmSync(folder, { recursive: true, force: true });
}
