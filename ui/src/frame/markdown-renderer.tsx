// The assistant's answers as Markdown: headings, lists, tables, code, mathematical notation
// and text in Chinese, Japanese or Korean. Model output and document text are never HTML:
// raw HTML in an answer is dropped, links open only after the user confirms and only for
// https and mailto addresses (the ones the opener may open), and remote images are not
// loaded. Code is coloured by the lazily loaded highlighter. Math is drawn as MathML, which
// needs no style attributes (the page's policy refuses them). The text is rendered block by
// block, each block memoised by its text, so a streamed answer renders only its growing end
// again. This module is loaded on first use, so the page starts without it.
import 'katex/dist/katex.min.css';
import { type ComponentProps, type CSSProperties, Fragment, isValidElement, memo, type ReactNode, useEffect, useMemo, useRef, useState } from 'react';
import type { ThemedToken } from 'shiki/core';
import ReactMarkdown, { type Components } from 'react-markdown';
import rehypeKatex from 'rehype-katex';
import remarkCjkFriendly from 'remark-cjk-friendly';
import remarkGfm from 'remark-gfm';
import remarkMath from 'remark-math';
import { Check, Copy, Download, ImageOff } from 'lucide-react';
import { invokeCommand } from './bridge';
import { highlightCode, languageOf } from './code-highlighter';
import { type CellAlign, type ColumnWidth, columnAligns, columnWidths, markdownBlocks, plainRowCells, rowGroups, sharedMinimum, tableOfBlock } from './markdown-blocks';
import { downloadTable, type TableFormat, tableCells, tableToMarkdown } from './table-download';

const openableLink = /^(https:|mailto:)/i;

// Only addresses the opener may open survive; anything else becomes plain text.
function linkOnly(url: string): string {
  return openableLink.test(url.trim()) ? url.trim() : '';
}

function ExternalLink({ href, children }: ComponentProps<'a'>) {
  const [asking, setAsking] = useState(false);
  if (!href) return <span>{children}</span>;
  return (
    <>
      <a
        href={href}
        className="text-emerald-800 underline"
        onClick={(event) => {
          event.preventDefault();
          setAsking(true);
        }}
      >
        {children}
      </a>
      {asking && (
        <span role="dialog" aria-modal="true" aria-labelledby="external-link-title" className="fixed inset-0 z-50 flex items-center justify-center bg-black/30">
          <span className="flex w-96 flex-col gap-3 rounded-lg bg-white p-4 shadow-lg">
            <span id="external-link-title" className="font-semibold">
              Open external link?
            </span>
            <span className="text-sm text-slate-600">You're about to visit an external website.</span>
            <span className="text-sm break-all text-slate-800">{href}</span>
            <span className="flex justify-end gap-2">
              <button type="button" className="rounded-md border border-slate-300 px-3 py-1.5 text-sm" onClick={() => setAsking(false)}>
                Cancel
              </button>
              <button
                type="button"
                className="rounded-md bg-emerald-800 px-3 py-1.5 text-sm font-medium text-white"
                onClick={() => {
                  setAsking(false);
                  void invokeCommand('plugin:opener|open_url', { url: href }).catch((failure: unknown) => console.error('[chat] could not open the link', failure));
                }}
              >
                Open link
              </button>
            </span>
          </span>
        </span>
      )}
    </>
  );
}

// A remote image is never fetched; its description stands in for it.
function NoImage({ alt }: ComponentProps<'img'>) {
  return (
    <span className="inline-flex items-center gap-1 rounded bg-slate-100 px-1.5 text-sm text-slate-600">
      <ImageOff className="size-3.5" aria-hidden="true" />
      {alt || 'image'}
    </span>
  );
}

function CopyButton({ text, label }: { text: () => string; label: string }) {
  const [copied, setCopied] = useState(false);
  return (
    <button
      type="button"
      title={label}
      aria-label={label}
      className="rounded p-1 text-slate-500 hover:bg-slate-100"
      onClick={() =>
        void navigator.clipboard.writeText(text()).then(
          () => {
            setCopied(true);
            setTimeout(() => setCopied(false), 1500);
          },
          (failure: unknown) => console.warn('[chat] copy failed', failure),
        )
      }
    >
      {copied ? <Check className="size-3.5" aria-hidden="true" /> : <Copy className="size-3.5" aria-hidden="true" />}
    </button>
  );
}

// A table with its copy and download controls; the downloads go through the save dialog. A
// long table scrolls in its own box with its header row kept in view. Given its columns'
// widths, the table lays out by them alone ("table-layout: fixed"): a row added then costs
// only that row's layout, where measuring every cell again would cost the whole table's on
// every streamed fragment. Shared columns split what the others leave by their widths (the
// percentages weigh them); the table grows past its box before one gets narrower than its
// minimum.
function columnStyle({ ch, shared }: ColumnWidth, columns: ColumnWidth[]): CSSProperties {
  const sharedTotal = columns.reduce((total, column) => total + (column.shared ? column.ch : 0), 0);
  return { width: shared ? `${((ch / sharedTotal) * 100).toFixed(2)}%` : `calc(${ch}ch + 1rem)` };
}

function tableStyle(columns: ColumnWidth[]): CSSProperties {
  const least = columns.reduce((total, column) => total + (column.shared ? sharedMinimum : column.ch), 0);
  return { minWidth: `calc(${least}ch + ${columns.length}rem)` };
}

function Table({ children, columns }: ComponentProps<'table'> & { columns?: ColumnWidth[] }) {
  const table = useRef<HTMLTableElement>(null);
  const download = (format: TableFormat) => {
    if (!table.current) return;
    void downloadTable(table.current, format).catch((failure: unknown) => console.error('[chat] table download failed', failure));
  };
  const control = (title: string, format: TableFormat) => (
    <button type="button" title={title} aria-label={title} className="inline-flex items-center gap-1 rounded px-1.5 py-1 text-xs text-slate-600 hover:bg-slate-100" onClick={() => download(format)}>
      <Download className="size-3.5" aria-hidden="true" />
      {format.toUpperCase()}
    </button>
  );
  return (
    <div className="my-2 rounded-md border border-slate-200">
      <div className="flex justify-end gap-1 border-b border-slate-100 px-1">
        <CopyButton label="Copy table" text={() => (table.current ? tableToMarkdown(tableCells(table.current)) : '')} />
        {control('Download table as CSV', 'csv')}
        {control('Download table as Markdown', 'md')}
      </div>
      <div className="max-h-[32rem] overflow-auto" data-testid="table-scroll" data-scrolls>
        <table ref={table} style={columns && tableStyle(columns)} className={`w-full text-sm ${columns ? 'table-fixed [&_td]:break-words [&_th]:break-words' : ''} [&_td]:border-t [&_td]:border-slate-100 [&_td]:px-2 [&_td]:py-1 [&_th]:sticky [&_th]:top-0 [&_th]:bg-white [&_th]:px-2 [&_th]:py-1 [&_th]:text-left [&_th]:shadow-[inset_0_-1px_0_var(--color-slate-200)]`}>
          {columns && (
            <colgroup>
              {columns.map((width, index) => (
                <col key={index} style={columnStyle(width, columns)} />
              ))}
            </colgroup>
          )}
          {children}
        </table>
      </div>
    </div>
  );
}

// A code block, coloured once its language's grammar has loaded; plain until then and for
// languages the highlighter does not know.
function CodeBlock({ children }: ComponentProps<'pre'>) {
  const block = useRef<HTMLPreElement>(null);
  const code = isValidElement(children) ? (children.props as { className?: string; children?: ReactNode }) : null;
  const language = /language-(\S+)/.exec(code?.className ?? '')?.[1];
  const text = typeof code?.children === 'string' ? code.children.replace(/\n$/, '') : null;
  const [tokens, setTokens] = useState<ThemedToken[][] | null>(null);
  useEffect(() => {
    setTokens(null);
    if (text === null || languageOf(language) === null) return;
    let current = true;
    highlightCode(text, language).then(
      (lines) => current && setTokens(lines),
      (failure: unknown) => console.warn('[chat] could not colour the code', failure),
    );
    return () => {
      current = false;
    };
  }, [text, language]);
  return (
    <div className="group relative my-2">
      <div className="absolute top-1 right-1">
        <CopyButton label="Copy code" text={() => block.current?.textContent ?? ''} />
      </div>
      <pre ref={block} className="overflow-x-auto rounded-md bg-slate-50 p-3 text-xs leading-relaxed" data-language={language ?? ''} data-coloured={tokens !== null}>
        {tokens ? (
          <code>
            {tokens.map((line, row) => (
              <span key={row}>
                {line.map((token, at) => (
                  <span key={at} style={{ color: token.color }}>
                    {token.content}
                  </span>
                ))}
                {row < tokens.length - 1 && '\n'}
              </span>
            ))}
          </code>
        ) : (
          children
        )}
      </pre>
    </div>
  );
}

const components: Components = {
  a: ExternalLink,
  img: NoImage,
  table: Table,
  pre: CodeBlock,
  h1: ({ children }) => <h2 className="mt-3 mb-2 text-lg font-semibold">{children}</h2>,
  h2: ({ children }) => <h3 className="mt-3 mb-2 text-base font-semibold">{children}</h3>,
  h3: ({ children }) => <h4 className="mt-2 mb-1 font-semibold">{children}</h4>,
  ul: ({ children }) => <ul className="my-2 list-disc pl-5">{children}</ul>,
  ol: ({ children }) => <ol className="my-2 list-decimal pl-5">{children}</ol>,
  p: ({ children }) => <p className="my-2 leading-relaxed">{children}</p>,
  code: ({ children, className }) => <code className={`${className ?? ''} rounded bg-slate-100 px-1 text-[0.85em]`}>{children}</code>,
};

const remarkPlugins = [remarkGfm, remarkMath, remarkCjkFriendly];
const rehypePlugins: NonNullable<ComponentProps<typeof ReactMarkdown>['rehypePlugins']> = [[rehypeKatex, { output: 'mathml' }]];

// What a block renders to, kept by its text for each set of parts (the most recently used
// ones), so a chat opened again, or a stored answer that replaces a streamed one, does not
// parse its finished blocks again. The last block of a text may still be growing: only its
// latest form is held (each fragment's would only fill the memory the collector sweeps), and
// kept once the block is finished.
const keptBlocks = 400;
const renderedBlocks = new Map<Components, Map<string, ReactNode>>();
const growingBlocks = new Map<Components, { text: string; rendered: ReactNode }>();

// A text parsed whole, in one piece: what the block-by-block rendering must come to.
export function parsedMarkdown(text: string, parts: Components = components): ReactNode {
  // ReactMarkdown holds no state: called as a function, it answers the rendered tree.
  return ReactMarkdown({ children: text, skipHtml: true, remarkPlugins, rehypePlugins, components: parts, urlTransform: linkOnly });
}

function renderedBlock(text: string, parts: Components, keep = true): ReactNode {
  let kept = renderedBlocks.get(parts);
  if (!kept) {
    kept = new Map();
    renderedBlocks.set(parts, kept);
  }
  const known = kept.get(text);
  if (known !== undefined) {
    kept.delete(text);
    kept.set(text, known);
    return known;
  }
  const growing = growingBlocks.get(parts);
  const rendered = growing?.text === text ? growing.rendered : parsedMarkdown(text, parts);
  if (!keep) {
    growingBlocks.set(parts, { text, rendered });
    return rendered;
  }
  kept.set(text, rendered);
  if (kept.size > keptBlocks) kept.delete(kept.keys().next().value!);
  return rendered;
}

// A first parse is several times slower than later ones (the parser's code is not yet
// compiled): done once while the page is idle, it is not paid by the first answer's fragments.
const warmUpText = 'Warm *up* with `code`, a [link](https://example.com) and $x^2$.\n\n| a | b |\n| --- | ---: |\n| 1 | 2 |\n\n- item';

export function warmUpRenderer(): void {
  renderedBlock(warmUpText, components);
}

const Block = memo(function Block({ text, parts = components, last = false }: { text: string; parts?: Components; last?: boolean }) {
  return <>{renderedBlock(text, parts, !last)}</>;
});

// A table is rendered as its header, then groups of rows each rendered as a table section
// inside the shared table, so a growing table renders only its last group again. A group of
// rows holding no inline syntax (most rows of figures and names) is drawn straight from its
// cells, as the parser would draw it; any other group is parsed with the header before it.
const headerParts: Components = { ...components, table: ({ children }) => <>{children}</> };
const groupParts: Components = { ...headerParts, thead: () => null };

const RowGroup = memo(function RowGroup({ header, aligns, rows, last }: { header: string; aligns: CellAlign[]; rows: string; last: boolean }) {
  const plain = useMemo(() => {
    const lines = rows.split('\n').map(plainRowCells);
    return lines.every((cells) => cells !== null) ? (lines as string[][]) : null;
  }, [rows]);
  if (rows === '') return null;
  if (!plain) return <Block text={`${header}\n${rows}`} parts={groupParts} last={last} />;
  return (
    <tbody>
      {plain.map((cells, row) => (
        <tr key={row}>
          {aligns.map((align, column) => (
            <td key={column} style={align ? { textAlign: align } : undefined}>
              {cells[column] || null}
            </td>
          ))}
        </tr>
      ))}
    </tbody>
  );
});

// A table of more than one group takes its column widths from its text; a table of one group
// (most tables) is laid out by its cells.
function LongTable({ header, rows, last }: { header: string; rows: string[]; last: boolean }) {
  const groups = rowGroups(rows);
  const aligns = useMemo(() => columnAligns(header), [header]);
  const widths = groups.length > 1 ? columnWidths(header, rows) : undefined;
  return (
    <Table columns={widths}>
      <Block text={header} parts={headerParts} />
      {groups.map((group, index) => (
        <RowGroup key={index} header={header} aligns={aligns} rows={group.join('\n')} last={last && index === groups.length - 1} />
      ))}
    </Table>
  );
}

const TableBlockView = memo(function TableBlockView({ text, last }: { text: string; last: boolean }) {
  const table = useMemo(() => tableOfBlock(text), [text]);
  if (!table) return <Block text={text} last={last} />;
  return (
    <>
      {table.before !== '' && <Block text={table.before} />}
      <LongTable header={table.header} rows={table.rows} last={last && table.after === ''} />
      {table.after !== '' && <Block text={table.after} last={last} />}
    </>
  );
});

function MarkdownText({ text }: { text: string }) {
  const blocks = useMemo(() => markdownBlocks(text), [text]);
  return (
    <>
      {blocks.map((block, index) => (
        <Fragment key={index}>{block.includes('|') ? <TableBlockView text={block} last={index === blocks.length - 1} /> : <Block text={block} last={index === blocks.length - 1} />}</Fragment>
      ))}
    </>
  );
}

// Rendered again only when its text changes; then only the blocks whose text changed.
export default memo(MarkdownText);
