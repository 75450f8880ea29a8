// What the Parse PDF page shows of a parse and a vision reading, apart from its view.
import { countText } from '../frame/money';

export interface PdfPreview {
  filename: string;
  byteSize: number;
  pdfType: string;
  pageCount: number;
  pagesNeedingOcr: number[];
  isComplex: boolean;
  pagesWithTables: number[];
  pagesWithColumns: number[];
  hasEncodingIssues: boolean;
  markdown: string | null;
  markdownMs: number;
  layoutMarkdown: string | null;
  layoutMs: number;
  currentText: string | null;
  currentMs: number;
  errors: string[];
}

export interface VisionOcrResult {
  filename: string;
  docType: string | null;
  fullText: string | null;
  fields: unknown;
  confidence: number | null;
  ms: number;
}

export type ParseTab = 'layout' | 'analyser' | 'current' | 'vision';

export const parseTabs: { tab: ParseTab; label: string }[] = [
  { tab: 'layout', label: 'Layout markdown' },
  { tab: 'analyser', label: 'PDF analyser markdown' },
  { tab: 'current', label: 'Current extractor' },
  { tab: 'vision', label: 'Vision model (OCR)' },
];

export const onlyPdfText = 'Only PDF files are supported here.';
export const dropToParseTitle = 'Drop to parse';
export const dropToParseHint = 'PDF only. Parsed on this computer; nothing is uploaded or saved.';
export const noMarkdownText = 'No markdown: this PDF has no usable text layer.';
export const noOutputText = 'No output.';
export const placeholderText = 'The parsed output appears here.';
export const visionPromptText = 'Read this PDF with the vision model: printed text, handwriting and stamps. The file is sent to the model; nothing is saved.';
export const visionReadingText = 'The vision model is reading the document…';
export const ocrPagesText = 'Pages needing OCR have no usable text layer, so offline parsing cannot read them.';
export const noTextText = 'The offline parsers found no text in this PDF.';
export const visionOfferText = 'The vision model reads scans and handwriting, as email intake does. It sends this file to the model.';

export const isPdfPath = (path: string) => path.toLowerCase().endsWith('.pdf');

export function needsVision(preview: Pick<PdfPreview, 'pagesNeedingOcr' | 'layoutMarkdown'>): boolean {
  return preview.pagesNeedingOcr.length > 0 || (preview.layoutMarkdown ?? '').trim() === '';
}

// The text a tab shows and the time it took.
export function tabOutput(tab: ParseTab, preview: PdfPreview, vision: VisionOcrResult | null): { text: string; ms: number } {
  switch (tab) {
    case 'layout':
      return { text: preview.layoutMarkdown ?? '', ms: preview.layoutMs };
    case 'analyser':
      return { text: preview.markdown ?? '', ms: preview.markdownMs };
    case 'current':
      return { text: preview.currentText ?? '', ms: preview.currentMs };
    case 'vision':
      return { text: vision?.fullText ?? '', ms: vision?.ms ?? 0 };
  }
}

// "{characters} chars · {ms} ms", characters counted as code points.
export function outputStats(text: string, ms: number): string {
  return `${countText([...text].length)} chars · ${countText(ms)} ms`;
}

export const pageList = (pages: readonly number[]) => (pages.length > 0 ? pages.join(', ') : 'none');
export const sizeKb = (bytes: number) => `${Math.round(bytes / 1024)} KB`;

// "Type: invoice · confidence 75%".
// The PDF's kind as the page's "Type" reads it; a kind not named here with its underscores
// as spaces.
const pdfTypeNames: Record<string, string> = {
  text_based: 'Text on every page',
  mixed: 'Text and scanned pages',
  scanned: 'Scanned',
  image_based: 'Images only',
};

export function pdfTypeText(type: string): string {
  return pdfTypeNames[type] ?? type.replaceAll('_', ' ');
}

export function visionTypeLine(vision: Pick<VisionOcrResult, 'docType' | 'confidence'>): string {
  const type = `Type: ${vision.docType ? vision.docType.replaceAll('_', ' ') : 'unknown'}`;
  if (typeof vision.confidence !== 'number' || !Number.isFinite(vision.confidence)) return type;
  return `${type} · confidence ${Math.round(vision.confidence * 100)}%`;
}
