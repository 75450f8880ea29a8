// The assistant's TDL reference documents against the TallyPrime double: each document's
// shape (its one title, its size, the skill's metadata, the cookbook's recipes), and every
// XML example, well-formed, sent through `tally_send_xml` to a fresh double per document.
//   ```xml         a request the text says works: Exports answer STATUS 1 (a report, which
//                  TallyPrime answers without a status, its lines) and no LINEERROR; Imports
//                  answer ERRORS 0 with something created, altered or deleted.
//   ```xml fails   a request the text says TallyPrime refuses: STATUS 0, a LINEERROR, or only
//                  the CMPINFO counters.
//   ```xml shape   a sample answer or an Execute request: parsed only.
//
//   node tdl-reference.test.mjs PATH/TO/zorvane PATH/TO/fake_tally
import { existsSync, readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { call, check, equal, fail, freshDataHome } from './e2e_support.mjs';
import { pointAtTally, startFakeTally } from './ui_support.mjs';

const zorvane = process.argv[2] && resolve(process.argv[2]);
const fakeTally = process.argv[3] && resolve(process.argv[3]);
if (![zorvane, fakeTally].every((path) => path && existsSync(path))) fail('usage: node tdl-reference.test.mjs PATH/TO/zorvane PATH/TO/fake_tally');

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
const folder = join(root, 'ui', 'src', 'assistant', 'tdl-reference');
const fixture = join(root, 'tests', 'fakes', 'fixtures', 'tdl_reference_company.json');
const companies = JSON.parse(readFileSync(fixture, 'utf8')).companies.map((company) => company.name);

// Key, title, and the size the document is meant to have (characters).
const documents = [
  ['skill', 'TDL — Tally Definition Language & XML Gateway', 10_800],
  ['collections-cookbook', 'Inline-TDL Collection cookbook', 13_000],
  ['xml-protocol', 'Tally XML/HTTP gateway — full protocol', 9_200],
  ['tdl-language', 'TDL — the language (complete reference)', 13_900],
  ['functions', 'TDL built-in function (`$$`) catalogue', 4_900],
  ['objects-and-methods', 'Common internal objects & their methods', 4_000],
];

// A well-formedness check of the XML the documents use: one root, tags nested and closed,
// attributes quoted, references named or numeric, no raw "<" or "&" in text. The failure
// names what is wrong.
export function xmlProblem(text) {
  const stack = [];
  let roots = 0;
  const token = /<!--[\s\S]*?-->|<\?[\s\S]*?\?>|<(\/?)([A-Za-z_][\w.:-]*)((?:\s+[A-Za-z_][\w.:-]*\s*=\s*(?:"[^"<]*"|'[^'<]*'))*)\s*(\/?)>|<|&(?:[A-Za-z]+|#\d+|#x[0-9A-Fa-f]+);|&/g;
  for (const match of text.matchAll(token)) {
    const [whole, closing, name, , selfClosing] = match;
    if (whole === '<') return `a "<" that starts no tag at ${match.index}`;
    if (whole === '&') return `a raw "&" at ${match.index}`;
    if (whole.startsWith('&')) {
      if (/^&[A-Za-z]+;$/.test(whole) && !['&amp;', '&lt;', '&gt;', '&quot;', '&apos;'].includes(whole)) return `the undeclared entity ${whole}`;
      continue;
    }
    if (!name) continue;
    if (closing) {
      const open = stack.pop();
      if (open !== name) return `</${name}> closes <${open ?? 'nothing'}>`;
    } else if (!selfClosing) {
      if (stack.length === 0) roots += 1;
      stack.push(name);
    } else if (stack.length === 0) roots += 1;
  }
  if (stack.length) return `<${stack.at(-1)}> is never closed`;
  if (roots !== 1) return `${roots} root elements`;
  const outside = text.replace(/<[\s\S]*>/, '').trim();
  return outside ? 'text outside the root element' : null;
}

const brief = (answer) => answer.replace(/\s+/g, ' ').slice(0, 200);
const first = (text, tag) => new RegExp(`<${tag}(?:\\s[^>]*)?>([^<]*)<`, 'i').exec(text)?.[1]?.trim() ?? null;
const count = (text, tag) => Number(first(text, tag) ?? '0');

function judge(kind, request, answer, where) {
  const tallyRequest = first(request, 'TALLYREQUEST') ?? '';
  const hasLineError = /<LINEERROR>/.test(answer);
  if (kind === 'xml fails') {
    const onlyCounters = /<CMPINFO>/.test(answer) && !/<DATA>/.test(answer);
    check(first(answer, 'STATUS') === '0' || hasLineError || onlyCounters, `${where}: TallyPrime refuses it (${brief(answer)})`);
    return;
  }
  if (/^import/i.test(tallyRequest)) {
    check(!hasLineError && first(answer, 'ERRORS') === '0', `${where}: the Import answers ERRORS 0 without a LINEERROR (${brief(answer)})`);
    check(count(answer, 'CREATED') + count(answer, 'ALTERED') + count(answer, 'DELETED') > 0, `${where}: the Import creates, alters or deletes something (${brief(answer)})`);
    return;
  }
  check(/^export/i.test(tallyRequest), `${where}: an \`xml\` block is an Export or an Import (${tallyRequest})`);
  check(!hasLineError, `${where}: the Export answers without a LINEERROR (${brief(answer)})`);
  const report = /^data$/i.test(first(request, 'TYPE') ?? '') && first(answer, 'STATUS') === null;
  if (report) check(/<DSPACCNAME>|<BSAMT>|<PLAMT>/.test(answer), `${where}: the report answers its lines (${brief(answer)})`);
  else check(first(answer, 'STATUS') === '1', `${where}: the Export answers STATUS 1 (${brief(answer)})`);
}

let blocksSent = 0;
for (const [key, title, size] of documents) {
  const text = readFileSync(join(folder, `${key}.md`), 'utf8');
  const body = key === 'skill' ? text.replace(/^---\n[\s\S]*?\n---\n/, '') : text;
  const headings = [...body.matchAll(/^# (.*)$/gm)].map((match) => match[1]);
  equal(headings, [title], `${key}: its title is its only first-level heading`);
  check(body.trimStart().startsWith(`# ${title}`), `${key}: the title comes first`);
  check(text.length > size * 0.75 && text.length < size * 1.3, `${key}: about ${size} characters (${text.length})`);
  if (key === 'skill') {
    const meta = /^---\n([\s\S]*?)\n---\n/.exec(text)?.[1] ?? '';
    for (const line of [/^name: tdl$/m, /^description: \S/m, /^compatibility: \S/m, /^version: 1\.1\.0$/m]) check(line.test(meta), `skill: the metadata holds ${line}`);
  }
  if (key === 'collections-cookbook') {
    const recipes = [...text.matchAll(/^## (\d+)\. /gm)].map((match) => Number(match[1]));
    equal(recipes, [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13], 'collections-cookbook: the thirteen recipes in order');
  }

  const home = freshDataHome();
  const tally = await startFakeTally(fakeTally, fixture);
  try {
    pointAtTally(home.dataFolder, tally.port);
    const env = { XDG_DATA_HOME: home.folder };
    const fences = [...text.matchAll(/^```(xml(?: fails| shape)?)\n([\s\S]*?)^```$/gm)];
    check(fences.length > 0 || key === 'tdl-language', `${key}: has XML examples`);
    for (const [, kind, block] of fences) {
      const line = text.slice(0, text.indexOf(block)).split('\n').length;
      const where = `${key}.md line ${line}`;
      const problem = xmlProblem(block);
      check(problem === null, `${where}: well-formed XML (${problem})`);
      if (kind === 'xml shape') continue;
      if (kind === 'xml') {
        check(/^<ENVELOPE>/.test(block.trim()) && /<HEADER>[\s\S]*<TALLYREQUEST>/.test(block), `${where}: a complete ENVELOPE with HEADER/TALLYREQUEST`);
        check(companies.includes(first(block, 'SVCURRENTCOMPANY')), `${where}: names a company of the fixture (${first(block, 'SVCURRENTCOMPANY')})`);
      }
      const sent = call(zorvane, env, 'tally_send_xml', { envelope: block.trim(), purpose: 'tdl_tool' });
      check(sent.code === 0, `${where}: tally_send_xml answers (${sent.stderr.slice(0, 300)})`);
      judge(kind, block, JSON.parse(sent.stdout), where);
      blocksSent += 1;
    }
  } finally {
    await tally.stop();
    home.remove();
  }
}
console.log(`tdl reference: ${blocksSent} examples sent, all as the documents say`);
