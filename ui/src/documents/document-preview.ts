// A stored file shown inside the page: which files can be shown, the bytes of a Base64
// answer, and the in-memory address the preview frame or image loads. Only PDFs and images
// are ever given an address, and the address's content type is fixed here, so a file that
// claims another type never reaches a frame as a page.

// Files the sheet can show: images and PDFs.
export function isPreviewable(mediaType: string | null | undefined): boolean {
  const type = (mediaType ?? '').trim().toLowerCase();
  return type.startsWith('image/') || type === 'application/pdf';
}

// The type the preview's Blob carries: exactly "application/pdf" for a PDF, the image's
// own type for an image, null for anything else.
export function previewBlobType(mediaType: string | null | undefined): string | null {
  const type = (mediaType ?? '').trim().toLowerCase();
  if (type === 'application/pdf') return 'application/pdf';
  if (type.startsWith('image/')) return type;
  return null;
}

// The engine's own Base64 decoder where it has one (current Chromium and WebKit): a 25 MiB
// file decodes many times faster than through atob and a loop over its characters.
type Base64Decoder = (text: string) => Uint8Array;
const nativeDecoder = (Uint8Array as unknown as { fromBase64?: Base64Decoder }).fromBase64;

// The bytes of a Base64 text; null when the text is not Base64.
export function base64ToBytes(text: string, decode: Base64Decoder | undefined = nativeDecoder): Uint8Array | null {
  if (decode) {
    try {
      return decode.call(Uint8Array, text);
    } catch {
      return null;
    }
  }
  let binary: string;
  try {
    binary = atob(text);
  } catch {
    return null;
  }
  const bytes = new Uint8Array(binary.length);
  for (let index = 0; index < binary.length; index += 1) bytes[index] = binary.charCodeAt(index);
  return bytes;
}

// A temporary address for the file's bytes, or null when they cannot be shown.
export function previewAddress(base64: string | null, mediaType: string | null | undefined): string | null {
  const type = previewBlobType(mediaType);
  if (base64 === null || type === null) return null;
  const bytes = base64ToBytes(base64);
  if (bytes === null) return null;
  return URL.createObjectURL(new Blob([bytes as BlobPart], { type }));
}

// The frame's address for a PDF: the viewer's tool bar and side panes off.
export function pdfFrameAddress(address: string): string {
  return `${address}#toolbar=0&navpanes=0`;
}
