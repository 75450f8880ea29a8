// The Parse PDF page: one PDF parsed on this computer by each offline parser, its properties
// and each parser's text side by side; for scans the platform's vision model reads it instead.
// Nothing is stored. A parse or vision answer is kept only while its file is still the page's
// file: a file dropped while the vision model reads the previous one never shows that reading.
import { lazy, Suspense, useCallback, useRef, useState } from 'react';
import { FileUp, LoaderCircle, ScanEye } from 'lucide-react';
import { FileDropZone } from '../documents/file-drop-zone';
import {
  dropToParseHint,
  dropToParseTitle,
  isPdfPath,
  needsVision,
  noMarkdownText,
  noOutputText,
  noTextText,
  ocrPagesText,
  onlyPdfText,
  outputStats,
  pageList,
  type ParseTab,
  parseTabs,
  type PdfPreview,
  placeholderText,
  sizeKb,
  tabOutput,
  visionOfferText,
  visionPromptText,
  visionReadingText,
  pdfTypeText,
  visionTypeLine,
  type VisionOcrResult,
} from '../documents/parse-view';
import { RuleAgentSlot } from '../rules/rule-agent-slot';
import { invokeCommand } from '../frame/bridge';
import { type ChosenFile, chooseFiles, chosenBrowserFile, chosenPath } from '../frame/file-choice';
import { PageHeader } from '../frame/page-header';
import { useCompanies, useTallyStatus } from '../frame/tally-status';
import { bytesToBase64, errorText } from '../frame/text';

// The parse commands' arguments for the file: its path in the window; in a browser, which
// gives no path, the file's name and bytes.
async function fileArguments(file: ChosenFile): Promise<Record<string, unknown>> {
  if (file.kind === 'path') return { path: file.path };
  return { filename: file.name, dataBase64: bytesToBase64(new Uint8Array(await file.file.arrayBuffer())) };
}

const Markdown = lazy(() => import('../frame/markdown-renderer'));

export default function ParsePdfPage() {
  const { status } = useTallyStatus();
  const { company } = useCompanies(status.running);
  const [parsed, setParsed] = useState<{ preview: PdfPreview; file: ChosenFile } | null>(null);
  const [parsing, setParsing] = useState(false);
  const [parseError, setParseError] = useState<string | null>(null);
  const [tab, setTab] = useState<ParseTab>('layout');
  const [source, setSource] = useState(false);
  const [vision, setVision] = useState<VisionOcrResult | null>(null);
  const [visionRunning, setVisionRunning] = useState(false);
  const [visionError, setVisionError] = useState<string | null>(null);
  // The page's file: the newest one a parse was asked for.
  const file = useRef<ChosenFile | null>(null);
  const parses = useRef(0);
  const readings = useRef(0);

  const parseFile = useCallback(async (chosen: ChosenFile) => {
    if (!isPdfPath(chosen.name)) {
      setParseError(onlyPdfText);
      return;
    }
    const mine = ++parses.current;
    readings.current += 1;
    file.current = chosen;
    setParsing(true);
    setParseError(null);
    setVision(null);
    setVisionError(null);
    setVisionRunning(false);
    try {
      const preview = await invokeCommand<PdfPreview>('pdf_parse_preview', await fileArguments(chosen));
      if (mine !== parses.current) return;
      setParsed({ preview, file: chosen });
      setTab(needsVision(preview) ? 'vision' : 'layout');
    } catch (failure) {
      if (mine === parses.current) setParseError(errorText(failure));
    } finally {
      if (mine === parses.current) setParsing(false);
    }
  }, []);

  const choose = useCallback(async () => {
    try {
      const [chosen] = await chooseFiles({ multiple: false, filters: [{ name: 'PDF', extensions: ['pdf'] }] });
      if (chosen) await parseFile(chosen);
    } catch (failure) {
      setParseError(errorText(failure));
    }
  }, [parseFile]);

  const readWithVision = useCallback(async () => {
    if (!parsed || visionRunning) return;
    const chosen = parsed.file;
    const mine = ++readings.current;
    const stillOurs = () => mine === readings.current && file.current === chosen;
    setVisionRunning(true);
    setVisionError(null);
    setTab('vision');
    try {
      const result = await invokeCommand<VisionOcrResult>('pdf_vision_ocr', await fileArguments(chosen));
      if (stillOurs()) setVision(result);
    } catch (failure) {
      if (stillOurs()) setVisionError(errorText(failure));
    } finally {
      if (mine === readings.current) setVisionRunning(false);
    }
  }, [parsed, visionRunning]);

  const preview = parsed?.preview ?? null;
  const wantsVision = preview !== null && needsVision(preview);
  const visionLabel = visionRunning ? 'Reading…' : vision ? 'Read again' : 'Read with vision model';
  const visionButton = (
    <button
      type="button"
      className="flex items-center gap-1.5 self-start rounded-md bg-emerald-700 px-3 py-1.5 text-sm text-white disabled:opacity-50"
      disabled={visionRunning || preview === null}
      onClick={() => void readWithVision()}
    >
      {visionRunning ? <LoaderCircle className="size-4 animate-spin" aria-hidden="true" /> : <ScanEye className="size-4" aria-hidden="true" />}
      {visionLabel}
    </button>
  );

  const output = preview ? tabOutput(tab, preview, vision) : null;
  const showsVisionPrompt = tab === 'vision' && vision === null;
  const renderText = () => {
    if (!preview || !output) return <p className="text-sm text-slate-500">{placeholderText}</p>;
    if (showsVisionPrompt) {
      return (
        <div className="flex flex-col gap-3 text-sm text-slate-700">
          <p>{visionRunning ? visionReadingText : visionPromptText}</p>
          {visionButton}
          {visionError && (
            <p className="text-red-700" role="alert">
              {visionError}
            </p>
          )}
        </div>
      );
    }
    if (tab === 'vision' && source && vision) {
      return (
        <div className="flex flex-col gap-2 text-sm">
          <p className="font-medium" data-testid="vision-type">
            {visionTypeLine(vision)}
          </p>
          <pre className="overflow-auto rounded-md bg-slate-50 p-3 text-xs whitespace-pre-wrap">{JSON.stringify(vision.fields ?? null, null, 2)}</pre>
        </div>
      );
    }
    if (!source && tab !== 'current') {
      if (output.text === '') return <p className="text-sm text-slate-500">{noMarkdownText}</p>;
      return (
        <div className="markdown text-sm" data-testid="parse-markdown">
          <Suspense fallback={<p className="text-sm text-slate-500">Loading…</p>}>
            <Markdown text={output.text} />
          </Suspense>
        </div>
      );
    }
    return (
      <pre className="overflow-auto text-xs whitespace-pre-wrap" data-testid="parse-source">
        {output.text === '' ? noOutputText : output.text}
      </pre>
    );
  };

  const property = (label: string, value: string | number) => (
    <div className="contents">
      <dt className="text-slate-500">{label}</dt>
      <dd>{value}</dd>
    </div>
  );

  return (
    <div className="flex h-full min-h-0 flex-col">
      <PageHeader title="Parse PDF">
        {vision && <span className="rounded-full border border-emerald-200 bg-emerald-50 px-2 py-0.5 text-xs text-emerald-800">Vision model used</span>}
        <button type="button" className="ml-auto flex items-center gap-1.5 rounded-md border border-slate-300 px-3 py-1.5 text-sm disabled:opacity-50" disabled={parsing} onClick={() => void choose()}>
          <FileUp className="size-4" aria-hidden="true" />
          Choose PDF
        </button>
      </PageHeader>
      <FileDropZone
        enabled={!parsing}
        title={dropToParseTitle}
        hint={dropToParseHint}
        onPaths={(paths) => paths[0] !== undefined && void parseFile(chosenPath(paths[0]))}
        onFiles={(files) => files[0] !== undefined && void parseFile(chosenBrowserFile(files[0]))}
        className="flex min-h-0 flex-1"
      >
        <div className="flex min-h-0 flex-1 gap-4 overflow-auto p-4 max-md:flex-col">
          <aside className="flex w-80 shrink-0 flex-col gap-3 max-md:w-full">
            <button
              type="button"
              className="flex flex-col items-center gap-1 rounded-lg border-2 border-dashed border-slate-300 px-4 py-8 text-center text-sm text-slate-600 hover:bg-slate-50 disabled:opacity-60"
              disabled={parsing}
              onClick={() => void choose()}
            >
              {parsing ? (
                <>
                  <LoaderCircle className="size-6 animate-spin" aria-hidden="true" />
                  <span>Parsing…</span>
                </>
              ) : (
                <>
                  <FileUp className="size-6" aria-hidden="true" />
                  <span className="font-medium">Drop a PDF anywhere</span>
                  <span className="text-xs text-slate-500">or click to choose a file</span>
                </>
              )}
            </button>
            {parseError && (
              <p className="text-sm text-red-700" role="alert" data-testid="parse-error">
                {parseError}
              </p>
            )}
            {parsed && <RuleAgentSlot pdf={parsed.file.kind === 'path' ? parsed.file.path : parsed.file.file} company={company} />}
            {preview && (
              <section className="flex flex-col gap-2 text-sm" aria-label="Properties">
                <h2 className="truncate font-medium" title={preview.filename} data-testid="parse-filename">
                  {preview.filename}
                </h2>
                <dl className="grid grid-cols-[auto_1fr] gap-x-4 gap-y-0.5" data-testid="parse-properties">
                  {property('Type', pdfTypeText(preview.pdfType))}
                  {property('Pages', preview.pageCount)}
                  {property('Size', sizeKb(preview.byteSize))}
                  {property('Complex layout', preview.isComplex ? 'yes' : 'no')}
                  {property('Pages with tables', pageList(preview.pagesWithTables))}
                  {property('Pages with columns', pageList(preview.pagesWithColumns))}
                  {property('Pages needing OCR', pageList(preview.pagesNeedingOcr))}
                  {property('Encoding issues', preview.hasEncodingIssues ? 'yes' : 'no')}
                </dl>
                {wantsVision && (
                  <div className="flex flex-col gap-2 rounded-md border border-amber-200 bg-amber-50 p-3 text-amber-900" data-testid="vision-explanation">
                    <p>
                      {preview.pagesNeedingOcr.length > 0 ? ocrPagesText : noTextText} {visionOfferText}
                    </p>
                    {visionButton}
                  </div>
                )}
                {preview.errors.map((text, index) => (
                  <p key={index} className="text-red-700">
                    {text}
                  </p>
                ))}
              </section>
            )}
          </aside>
          <section className="flex min-h-0 min-w-0 flex-1 flex-col gap-2">
            <div className="flex flex-wrap items-center gap-2">
              <div role="tablist" aria-label="Parser output" className="flex flex-wrap gap-1">
                {parseTabs.map((entry) => (
                  <button
                    key={entry.tab}
                    type="button"
                    role="tab"
                    aria-selected={tab === entry.tab}
                    className={`rounded-md px-2.5 py-1 text-sm ${tab === entry.tab ? 'bg-slate-900 text-white' : 'text-slate-700 hover:bg-slate-100'}`}
                    onClick={() => setTab(entry.tab)}
                  >
                    {entry.label}
                  </button>
                ))}
              </div>
              {tab !== 'current' && (
                <button type="button" aria-pressed={source} className="rounded-md border border-slate-300 px-2.5 py-1 text-sm aria-pressed:bg-slate-100" onClick={() => setSource((value) => !value)}>
                  {tab === 'vision' ? 'Fields' : 'Source'}
                </button>
              )}
              {preview && output && !showsVisionPrompt && (
                <span className="ml-auto text-xs text-slate-500" data-testid="parse-stats">
                  {outputStats(output.text, output.ms)}
                </span>
              )}
            </div>
            <div role="tabpanel" className="min-h-0 flex-1 overflow-auto rounded-lg border border-slate-200 bg-white p-4" data-scrolls data-testid="parse-output">
              {renderText()}
            </div>
          </section>
        </div>
      </FileDropZone>
    </div>
  );
}
