// `zorvane serve` under a crowd of local connections, as a hostile local program would make:
//   - the capture relay (the loopback forwarder to TallyPrime, listening once the first
//     TallyPrime call ran) takes 3,000 connections that send nothing and two requests that
//     announce 1.5 GB bodies and go on sending them: serve's thread count stays bounded,
//     every one of those connections is closed, the bodies are refused from their heads
//     (far less than 1.5 GB is ever taken), commands and TallyPrime calls go on answering,
//     and (Release program) serve's peak resident memory stays under 64 MB;
//   - 1,000 connections to serve at once, each sending a request: every one is answered
//     (200, or 503 with Retry-After), none reset.
//
//   node serve_crowd.test.mjs PATH/TO/zorvane debug|release PATH/TO/fake_tally
import { connect } from 'node:net';
import { existsSync, readFileSync, readdirSync, readlinkSync } from 'node:fs';
import { resolve } from 'node:path';
import { check, equal, fail, freshDataHome, invokeServe, start, waitUntil } from './e2e_support.mjs';
import { pointAtTally, startFakeTally } from './ui_support.mjs';

const zorvane = process.argv[2] && resolve(process.argv[2]);
const build = process.argv[3];
const fakeTally = process.argv[4] && resolve(process.argv[4]);
if (!zorvane || !existsSync(zorvane) || !fakeTally) fail('usage: node serve_crowd.test.mjs PATH/TO/zorvane debug|release PATH/TO/fake_tally');

const statusBytes = (pid, name) => Number(readFileSync(`/proc/${pid}/status`, 'utf8').match(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm'))[1]) * 1024;
const threadCount = (pid) => readdirSync(`/proc/${pid}/task`).length;

// The loopback ports the process listens on, from its socket descriptors.
function listeningPorts(pid) {
  const inodes = new Set();
  for (const fd of readdirSync(`/proc/${pid}/fd`)) {
    try {
      const target = readlinkSync(`/proc/${pid}/fd/${fd}`);
      const inode = target.match(/^socket:\[(\d+)\]$/);
      if (inode) inodes.add(inode[1]);
    } catch { /* closed meanwhile */ }
  }
  const ports = [];
  for (const line of readFileSync(`/proc/${pid}/net/tcp`, 'utf8').split('\n').slice(1)) {
    const fields = line.trim().split(/\s+/);
    if (fields.length > 9 && fields[3] === '0A' && inodes.has(fields[9])) ports.push(parseInt(fields[1].split(':')[1], 16));
  }
  return ports;
}

const home = freshDataHome();
const tally = await startFakeTally(fakeTally);
pointAtTally(home.dataFolder, tally.port);
const server = start(zorvane, ['serve'], { XDG_DATA_HOME: home.folder });
const sockets = [];
try {
  const [, port, token] = await waitUntil(() => server.output.stdout.match(/Zorvane serves on http:\/\/127\.0\.0\.1:(\d+)\/\?token=([0-9a-f]+)/), 20000, 'the serve address');
  const pid = server.child.pid;
  const invoke = (cmd, args = {}) => invokeServe(`http://127.0.0.1:${port}`, token, cmd, args, 60000);
  // A client operation of the TallyPrime client: it goes through the relay, which starts
  // with the first such call.
  const throughRelay = () => invoke('tally_get_groups', { company: 'ACME Traders' });
  await invoke('tally_check_status');
  const groups = await throughRelay();
  check(groups.ok === true, `a TallyPrime call through the relay works (${JSON.stringify(groups).slice(0, 200)})`);
  const relayPorts = listeningPorts(pid).filter((listening) => listening !== Number(port));
  equal(relayPorts.length, 1, 'serve listens on one more loopback port: the relay');
  const relayPort = relayPorts[0];
  const threadsBefore = threadCount(pid);
  let mostThreads = threadsBefore;
  const noteThreads = () => { mostThreads = Math.max(mostThreads, threadCount(pid)); };

  // 3,000 connections that send nothing.
  const idle = [];
  for (let n = 0; n < 3000; n += 1) {
    const entry = { socket: connect(relayPort, '127.0.0.1'), closed: false };
    entry.socket.on('close', () => { entry.closed = true; });
    entry.socket.on('error', () => {});
    idle.push(entry);
    sockets.push(entry.socket);
    if (n % 250 === 0) noteThreads();
  }
  // Two requests announcing 1.5 GB bodies, written as fast as the relay takes them.
  const bodySize = 1_500_000_000;
  const chunk = Buffer.alloc(1 << 20, 0x41);
  const senders = [0, 1].map(() => new Promise((done) => {
    const socket = connect(relayPort, '127.0.0.1');
    sockets.push(socket);
    const seen = { sent: 0, answer: '', ended: false, error: null };
    const finish = () => { if (!seen.ended) { seen.ended = true; done(seen); } };
    socket.on('data', (data) => { seen.answer += data; });
    socket.on('error', (error) => { seen.error = error.code; finish(); });
    socket.on('close', finish);
    const pump = () => {
      while (!seen.ended && seen.sent < bodySize) {
        seen.sent += chunk.length;
        if (!socket.write(chunk)) { socket.once('drain', pump); return; }
      }
      if (seen.sent >= bodySize) socket.end();
    };
    socket.on('connect', () => {
      socket.write(`POST / HTTP/1.1\r\nHost: 127.0.0.1:${relayPort}\r\nContent-Length: ${bodySize}\r\n\r\n`);
      pump();
    });
  }));
  const config = await invoke('tally_get_config');
  check(config.ok === true, 'serve answers a command beside the crowd at the relay');
  const bodies = await Promise.all(senders);
  noteThreads();
  for (const [index, body] of bodies.entries()) {
    // The refusal comes from the head alone; the relay then closes with the rest unread, so
    // the sender may see the reset before it reads the 403.
    check(body.answer.startsWith('HTTP/1.1 403') || body.error !== null, `1.5 GB body ${index + 1}: refused (${JSON.stringify(body.answer.slice(0, 40))}, ${body.error})`);
    check(body.sent < bodySize / 100, `1.5 GB body ${index + 1}: the relay stopped taking it (${body.sent} bytes written)`);
  }
  await waitUntil(() => { noteThreads(); return idle.every((entry) => entry.closed); }, 60000, 'every idle connection to the relay to be closed');
  console.log('ok - every one of the 3,000 idle connections to the relay was closed');
  // The relay's own are at most 8 more; serve's command threads may add a few.
  check(mostThreads <= threadsBefore + 16, `serve's threads stay bounded (${threadsBefore} before, at most ${mostThreads})`);
  const again = await throughRelay();
  check(again.ok === true, 'a TallyPrime call through the relay works after the crowd');
  if (build === 'release') {
    const peak = statusBytes(pid, 'VmHWM');
    check(peak < 64 * 1024 * 1024, `serve's peak resident memory stays under 64 MB (${(peak / 1048576).toFixed(1)} MB)`);
  }

  // 1,000 connections to serve at once, each with a request.
  const body = JSON.stringify({ cmd: 'tally_get_config', args: {} });
  const request = `POST /__zorvane/invoke HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nX-Zorvane-Token: ${token}\r\nContent-Length: ${body.length}\r\nConnection: close\r\n\r\n${body}`;
  const outcomes = await Promise.all(Array.from({ length: 1000 }, () => new Promise((done) => {
    const socket = connect(Number(port), '127.0.0.1');
    sockets.push(socket);
    let text = '';
    let reset = false;
    socket.write(request);  // sent as soon as the connection is made
    socket.on('data', (data) => { text += data; });
    socket.on('error', (error) => { reset = error.code; });
    socket.on('close', () => done({ text, reset }));
  })));
  const answered = outcomes.filter(({ text }) => /^HTTP\/1\.1 200 /.test(text)).length;
  const busy = outcomes.filter(({ text }) => /^HTTP\/1\.1 503 /.test(text) && /\r\nRetry-After: \d+\r\n/i.test(text)).length;
  const others = outcomes.filter(({ text }) => !/^HTTP\/1\.1 (200|503) /.test(text));
  equal(others.map(({ text, reset }) => reset || text.slice(0, 30)).slice(0, 5), [], '1,000 connections at once: none reset or unanswered');
  console.log(`ok - 1,000 connections at once: ${answered} answered, ${busy} told to come back`);
  const ended = await server.stop();
  equal([ended.code, ended.signal], [0, null], 'serve ends cleanly on SIGTERM');
} catch (error) {
  if (process.exitCode !== 1) {
    console.error(error);
    process.exitCode = 1;
  }
  console.error(server.output.stderr.slice(-4000));
} finally {
  for (const socket of sockets) socket.destroy();
  await server.stop();
  await tally.stop();
  home.remove();
}
