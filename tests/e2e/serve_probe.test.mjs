// `zorvane serve` probed as a hostile local program would, from outside the process:
//   - a Range header asking for bytes far past a command's answer or past the page gets the
//     whole body with 200 and no Content-Range (nothing beyond the body is ever sent);
//   - a 36 MB answer to a client that stops reading it for 7 s (longer than the HTTP
//     library's own 5 s wait for a reader) arrives whole;
//   - a refusal that says "Connection: close" closes the connection, and the refused
//     request's unread body is never answered as a request of its own;
//   - a connection serves request after request, and its Keep-Alive header promises no
//     request count;
//   - a reader that stops inside a large answer does not hold up the stop;
//   - 200 connections that send their request head one line a second, no token needed,
//     leave commands answered at once, and each is closed once its head has taken 5 s.
// Run against the sanitizer build and the Release program.
//
//   node serve_probe.test.mjs PATH/TO/zorvane
import { connect } from 'node:net';
import { existsSync } from 'node:fs';
import { resolve } from 'node:path';
import { check, equal, fail, freshDataHome, sleep, start, waitForOutput, waitUntil } from './e2e_support.mjs';

const zorvane = process.argv[2] && resolve(process.argv[2]);
if (!zorvane || !existsSync(zorvane)) fail('usage: node serve_probe.test.mjs PATH/TO/zorvane');

const home = freshDataHome();
const server = start(zorvane, ['serve'], { XDG_DATA_HOME: home.folder });
const drips = [];
let dripTimer;
try {
  const [, , port, token] = await waitForOutput(
    server, /Zorvane serves on (http:\/\/127\.0\.0\.1:(\d+)\/\?token=([0-9a-f]+))/, 'the serve address');
  const origin = `http://127.0.0.1:${port}`;
  const invoke = (headers = {}) => fetch(`${origin}/__zorvane/invoke`, {
    method: 'POST',
    headers: { 'X-Zorvane-Token': token, 'Content-Type': 'application/json', ...headers },
    body: JSON.stringify({ cmd: 'tally_get_config', args: {} }),
    signal: AbortSignal.timeout(20000),
  });
  const page = (headers = {}) => fetch(`${origin}/?token=${token}`, { headers, signal: AbortSignal.timeout(20000) });

  // Ranges far past the end of the body.
  const wholeAnswer = await (await invoke()).text();
  const wholePage = await (await page()).text();
  check(wholePage.length > 0 && wholeAnswer.startsWith('{"ok":true'), 'the answer and the page without a range');
  for (const [what, ask, whole] of [
    ['a command asking bytes=0-200000', () => invoke({ Range: 'bytes=0-200000' }), wholeAnswer],
    ['the page asking bytes=0-2000000000', () => page({ Range: 'bytes=0-2000000000' }), wholePage],
    ['the page asking two ranges', () => page({ Range: 'bytes=0-1,100000-200000' }), wholePage],
  ]) {
    const response = await ask();
    const body = await response.text();
    equal(response.status, 200, `${what}: status`);
    equal(response.headers.get('content-range'), null, `${what}: no Content-Range`);
    equal(Number(response.headers.get('content-length')), Buffer.byteLength(body), `${what}: Content-Length is the body's`);
    check(body === whole, `${what}: the whole body, nothing past it`);
  }

  // A large answer to a client whose event loop is busy for 7 s before it reads.
  const bigSize = 36_000_000;
  const sqlCall = (command, args) => fetch(`${origin}/__zorvane/invoke`, {
    method: 'POST',
    headers: { 'X-Zorvane-Token': token, 'Content-Type': 'application/json' },
    body: JSON.stringify({ cmd: command, args }),
    signal: AbortSignal.timeout(120000),
  });
  equal(await (await sqlCall('plugin:sql|load', { db: 'sqlite:chats.db' })).json(), { ok: true, value: 'sqlite:chats.db' }, 'the chat database opens');
  const big = await sqlCall('plugin:sql|select', { db: 'sqlite:chats.db', query: 'select printf(\'%.*c\', ?, \'x\') as big', values: [bigSize] });
  equal(big.status, 200, 'a 36 MB answer: status');
  const busyUntil = Date.now() + 7000;
  while (Date.now() < busyUntil) { /* the client is busy: nothing is read */ }
  const bigText = await big.text().catch((error) => fail(`a 36 MB answer read after a 7 s stall: ${error.message} (${error.cause?.message})`));
  equal(Buffer.byteLength(bigText), Number(big.headers.get('content-length')), 'a 36 MB answer read after a 7 s stall: every byte');
  check(JSON.parse(bigText).value[0].big.length === bigSize, 'a 36 MB answer read after a 7 s stall: the whole value');

  // Requests written on one connection, each after the answer to the one before.
  const rawExchange = async (requests) => {
    const socket = connect(Number(port), '127.0.0.1');
    const seen = { socket, text: '', closed: false };
    socket.on('data', (chunk) => { seen.text += chunk; });
    socket.on('close', () => { seen.closed = true; });
    socket.on('error', () => {});
    for (const request of requests) {
      const answersBefore = seen.text.split('HTTP/1.1 ').length;
      socket.write(request);
      await waitUntil(() => seen.closed || seen.text.split('HTTP/1.1 ').length > answersBefore, 10000, 'an answer or the close');
    }
    return seen;
  };
  const configBody = JSON.stringify({ cmd: 'tally_get_config', args: {} });
  const configRequest = `POST /__zorvane/invoke HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nX-Zorvane-Token: ${token}\r\nContent-Length: ${configBody.length}\r\n\r\n${configBody}`;
  const reused = await rawExchange(Array(12).fill(configRequest));
  equal(reused.text.split('HTTP/1.1 200').length - 1, 12, 'twelve requests on one connection: twelve answers');
  check(!reused.closed, 'twelve requests on one connection: it stays open');
  equal([...new Set(reused.text.match(/^Keep-Alive: .*$/gmi))], ['Keep-Alive: timeout=3'], 'the Keep-Alive header names the idle time only');
  reused.socket.destroy();

  const smuggled = `GET /?token=${token} HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n\r\n`;
  const refusal = await rawExchange([`POST /__zorvane/invoke HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nContent-Length: ${smuggled.length}\r\n\r\n${smuggled}`]);
  await waitUntil(() => refusal.closed, 10000, 'the refused connection to be closed');
  equal(refusal.text.match(/^HTTP\/1\.1 \d+/gm), ['HTTP/1.1 403'], 'a refused request with a body: one answer, its body never answered');
  check(/^Connection: close\r$/mi.test(refusal.text) && !/^Keep-Alive:/mi.test(refusal.text), 'a refused request with a body: the answer says close and promises nothing else');

  // Slow-drip connections, without the token.
  for (let n = 0; n < 200; n += 1) {
    const drip = { socket: connect(Number(port), '127.0.0.1'), closed: false };
    drip.socket.on('close', () => { drip.closed = true; });
    drip.socket.on('error', () => {});
    drip.socket.write(`GET / HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n`);
    drips.push(drip);
  }
  const dripStart = Date.now();
  let line = 0;
  dripTimer = setInterval(() => {
    line += 1;
    for (const drip of drips) if (!drip.closed) drip.socket.write(`X-Drip-${line}: 1\r\n`);
  }, 1000);
  await sleep(2500);
  check(drips.filter((drip) => drip.closed).length === 0, 'the dripping connections are still open after 2.5 s');
  const asked = Date.now();
  const answer = await invoke();
  const waited = Date.now() - asked;
  equal(answer.status, 200, 'tally_get_config beside 200 dripping connections: status');
  equal(await answer.text(), wholeAnswer, 'tally_get_config beside 200 dripping connections: its answer');
  check(waited < 1000, `tally_get_config answers within 1 s beside 200 dripping connections (${waited} ms)`);
  await waitUntil(() => drips.every((drip) => drip.closed), 9000 - (Date.now() - dripStart), 'every dripping connection to be closed');
  check(Date.now() - dripStart < 9000, `every dripping connection is closed once its head has taken 5 s (${Date.now() - dripStart} ms)`);

  // A reader that stops taking a large answer does not hold up the stop.
  const bigBody = JSON.stringify({ cmd: 'plugin:sql|select', args: { db: 'sqlite:chats.db', query: 'select printf(\'%.*c\', ?, \'x\') as big', values: [bigSize] } });
  const stalled = connect(Number(port), '127.0.0.1');
  stalled.on('error', () => {});
  const firstBytes = new Promise((arrived) => stalled.once('data', (chunk) => { stalled.pause(); arrived(String(chunk)); }));
  stalled.write(`POST /__zorvane/invoke HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nX-Zorvane-Token: ${token}\r\nContent-Length: ${bigBody.length}\r\n\r\n${bigBody}`);
  check((await firstBytes).startsWith('HTTP/1.1 200'), 'a reader that stops after the first bytes of a 36 MB answer');

  const ended = await server.stop();
  equal([ended.code, ended.signal], [0, null], 'serve ends cleanly on SIGTERM');
  stalled.destroy();
} catch (error) {
  if (process.exitCode !== 1) {
    console.error(error);
    process.exitCode = 1;
  }
  console.error(server.output.stderr.slice(-4000));
} finally {
  clearInterval(dripTimer);
  for (const drip of drips) drip.socket.destroy();
  await server.stop();
  home.remove();
}
