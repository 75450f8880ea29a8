// Files in and out of the page in either shell. In the window the shell's dialogs choose
// paths and the back end writes files; in a browser on `serve` the browser's own file picker
// hands the page the chosen files' bytes, and a save is the browser's download under the
// suggested name. A folder the browser cannot choose keeps its typed path (settings).
import { desktopAvailable, invokeCommand } from './bridge';
import { pathFileName } from './text';

export interface FileFilter {
  name: string;
  extensions: string[];
}

// A file the person chose: a path in the window, the file itself in a browser.
export type ChosenFile = { kind: 'path'; path: string; name: string } | { kind: 'file'; file: File; name: string };

// Where a save went: the path written (window) or the name downloaded (browser).
export type SavedFile = { kind: 'path'; path: string } | { kind: 'download'; name: string };

export const chosenPath = (path: string): ChosenFile => ({ kind: 'path', path, name: pathFileName(path) });
export const chosenBrowserFile = (file: File): ChosenFile => ({ kind: 'file', file, name: file.name });

// The `accept` list of a file input for the dialog's filters (".pdf,.png").
export function acceptList(filters: FileFilter[]): string {
  return filters.flatMap((filter) => filter.extensions.map((extension) => `.${extension.toLowerCase()}`)).join(',');
}

// The browser's file picker: the files chosen, or none when it was closed.
function pickInBrowser(filters: FileFilter[], multiple: boolean): Promise<File[]> {
  return new Promise((resolve) => {
    const input = document.createElement('input');
    input.type = 'file';
    input.multiple = multiple;
    input.accept = acceptList(filters);
    input.hidden = true;
    const done = (files: File[]) => {
      input.remove();
      resolve(files);
    };
    input.addEventListener('change', () => done(Array.from(input.files ?? [])), { once: true });
    input.addEventListener('cancel', () => done([]), { once: true });
    // Kept in the document while open: some engines fire no change on a detached input.
    document.body.append(input);
    input.click();
  });
}

// Asks for files: the shell's dialog in the window, the browser's picker on `serve`. An
// empty list when nothing was chosen.
export async function chooseFiles(options: { filters: FileFilter[]; multiple: boolean }): Promise<ChosenFile[]> {
  if (!desktopAvailable()) {
    const files = await pickInBrowser(options.filters, options.multiple);
    return (options.multiple ? files : files.slice(0, 1)).map(chosenBrowserFile);
  }
  const chosen = await invokeCommand<string | string[] | null>('plugin:dialog|open', { options: { multiple: options.multiple, filters: options.filters } });
  // One file asked for: a list answered is no choice.
  const paths = Array.isArray(chosen) ? (options.multiple ? chosen : []) : typeof chosen === 'string' ? [chosen] : [];
  return paths.filter((path) => typeof path === 'string' && path !== '').map(chosenPath);
}

// The browser saves `address` as a download named `name`.
export function downloadAddress(address: string, name: string): void {
  const link = document.createElement('a');
  link.href = address;
  link.download = name;
  link.hidden = true;
  document.body.append(link);
  link.click();
  link.remove();
}

// Saves a text: in the window where the person chooses (null when the dialog was closed),
// in a browser as a download under the suggested name.
export async function saveTextFile(input: { suggestedName: string; contents: string; mediaType: string; filters: FileFilter[] }): Promise<SavedFile | null> {
  if (!desktopAvailable()) {
    const address = URL.createObjectURL(new Blob([input.contents], { type: input.mediaType }));
    try {
      downloadAddress(address, input.suggestedName);
    } finally {
      // The download has taken its copy once the click is handled.
      setTimeout(() => URL.revokeObjectURL(address), 0);
    }
    return { kind: 'download', name: input.suggestedName };
  }
  const destPath = await invokeCommand<string | null>('plugin:dialog|save', { options: { defaultPath: input.suggestedName, filters: input.filters } });
  if (typeof destPath !== 'string' || destPath === '') return null;
  await invokeCommand('write_text_file', { destPath, contents: input.contents });
  return { kind: 'path', path: destPath };
}

// "Saved {path}" in the window, "Downloaded {name}" in a browser.
export function savedText(saved: SavedFile): string {
  return saved.kind === 'path' ? `Saved ${saved.path}` : `Downloaded ${saved.name}`;
}
