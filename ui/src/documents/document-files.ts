// A stored document's bytes and its rendered pages, read from the program on the page's own
// origin (the window's scheme, or serve's address with its cookie): plain relative URLs for
// <img src>, <a href download> and fetch, with no token in them and no Base64 on the way.
// The pages' count and sizes, and many documents' fields at once, come over commands.
import type { DocumentRecord } from './document-client';
import { invokeCommand } from '../frame/bridge';

// The widths the program renders a page at; asked widths are clamped to these.
export const smallestPageWidth = 64;
export const largestPageWidth = 4096;

// The most documents one documentsFields call answers.
export const mostDocumentsPerFieldsCall = 5000;

function documentPath(documentId: string): string {
  return `/files/documents/${encodeURIComponent(documentId)}`;
}

// The document's stored bytes. Served inline (PDFs and images with their own type,
// anything else as application/octet-stream), or as an attachment under its stored name
// with `download`.
export function documentFileUrl(documentId: string, options: { download?: boolean } = {}): string {
  const path = documentPath(documentId);
  return options.download ? `${path}?download=1` : path;
}

// Page `page` (1-based) of a PDF document as a PNG `widthPx` device pixels wide (rounded,
// clamped to 64..4096). Pass the CSS width times devicePixelRatio for a sharp image.
export function documentPageUrl(documentId: string, page: number, widthPx: number): string {
  const width = Math.min(largestPageWidth, Math.max(smallestPageWidth, Math.round(widthPx)));
  const number = Math.max(1, Math.floor(page));
  return `${documentPath(documentId)}/pages/${number}?width=${width}`;
}

export interface DocumentPageSize {
  // In PDF points (1/72 inch), as the page is shown (its rotation applied).
  widthPt: number;
  heightPt: number;
}

export interface DocumentPages {
  pageCount: number;
  pages: DocumentPageSize[];
}

// A PDF document's page count and page sizes, so that every page can be laid out before
// any is rendered. Rejects (with the program's text) for a document that is not a PDF or
// that the PDF reader cannot open.
export function readDocumentPages(documentId: string): Promise<DocumentPages> {
  return invokeCommand<DocumentPages>('document_pages', { id: documentId });
}

export interface DocumentExtraction {
  fieldsJson: string;
  confidence: number | null;
}

// One document of documentsFields: its record and its extracted fields (null before
// extraction); no text, no links.
export type DocumentFieldsRecord = DocumentRecord & { extraction: DocumentExtraction | null };

export interface DocumentsFieldsOptions {
  // Only these documents of the company (at most 5,000); others' ids are left out of the
  // answer. Without: the company's documents passing `filter`, newest first, at most 5,000.
  documentIds?: string[];
  filter?: {
    docType?: string | null;
    status?: string | null;
    linked?: boolean | null;
    createdFrom?: string | null;
    createdTo?: string | null;
  };
}

// Many documents' records and fields in one call (the attach dialogs).
export function readDocumentsFields(company: string, options: DocumentsFieldsOptions = {}): Promise<DocumentFieldsRecord[]> {
  return invokeCommand<DocumentFieldsRecord[]>('documents_fields', {
    company,
    documentIds: options.documentIds ?? null,
    filter: options.filter
      ? {
          docType: options.filter.docType ?? null,
          status: options.filter.status ?? null,
          linked: options.filter.linked ?? null,
          createdFrom: options.filter.createdFrom ?? null,
          createdTo: options.filter.createdTo ?? null,
        }
      : null,
  });
}
