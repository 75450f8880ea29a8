// The dialog that uploads PDFs and images of the selected company as documents that wait
// in "Not run yet" until the person runs them. Files are chosen in the file dialog (the
// browser's file picker on `serve`) or dropped on the window; each is uploaded on its own, in
// order, and fails on its own.
import { FileUp, X } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { type DocumentRecord, importBrowserFile, importDocumentPaths } from '../documents/document-client';
import { appLog } from '../frame/app-log';
import { desktopAvailable, invokeCommand } from '../frame/bridge';
import { type ChosenFile, chooseFiles, chosenBrowserFile, chosenPath } from '../frame/file-choice';
import { Modal } from '../frame/modal';
import { errorText, pathFileName } from '../frame/text';
import { useEventListener } from '../frame/use-event-listener';
import { documentsWithTasks } from './task-store';

export const uploadExtensions = ['pdf', 'png', 'jpg', 'jpeg', 'webp', 'heic', 'heif'];

// The lower-cased extension after the last "." of the base name, or "" without one.
export function uploadExtension(path: string): string {
  const base = pathFileName(path);
  const dot = base.lastIndexOf('.');
  return dot < 0 ? '' : base.slice(dot + 1).toLowerCase();
}

export function isUploadable(path: string): boolean {
  return uploadExtensions.includes(uploadExtension(path));
}

export interface UploadResult {
  name: string;
  ok: boolean;
  note: string;
}

const uploadedNote = 'Uploaded. It shows in Not run yet once read.';

// Stores a chosen file: by its path in the window, by its bytes in a browser.
async function storeChosen(company: string, chosen: ChosenFile): Promise<DocumentRecord | undefined> {
  if (chosen.kind === 'file') return importBrowserFile({ company, file: chosen.file, source: 'task_upload' });
  const [stored] = await importDocumentPaths({ company, paths: [chosen.path], source: 'task_upload' });
  return stored;
}

// Uploads one file for a task of `company` and says how it went.
export async function uploadForTask(company: string, chosen: ChosenFile | string): Promise<UploadResult> {
  const file = typeof chosen === 'string' ? chosenPath(chosen) : chosen;
  const name = file.name;
  try {
    const stored = await storeChosen(company, file);
    if (!stored) {
      appLog('warn', 'task-upload', 'upload failed: no document came back', { filename: name });
      return { name, ok: false, note: 'The upload failed.' };
    }
    const held = await documentsWithTasks([{ id: stored.id, company }]);
    if (held.has(stored.id)) {
      appLog('info', 'task-upload', 'file already has a task', { filename: name, documentId: stored.id });
      return { name, ok: false, note: 'Already has a task.' };
    }
    if (stored.source !== 'task_upload') await invokeCommand('document_request_task', { id: stored.id });
    appLog('info', 'task-upload', 'file uploaded: waits in Not run yet', { filename: name, documentId: stored.id, status: stored.status });
    return { name, ok: true, note: uploadedNote };
  } catch (failure) {
    const message = errorText(failure);
    appLog('error', 'task-upload', 'upload failed', { filename: name, error: message });
    return { name, ok: false, note: message.includes('exceeds 25 MB') ? 'Larger than 25 MB.' : message };
  }
}

// The same file chosen twice: the same path, or the same browser file.
function sameChoice(left: ChosenFile, right: ChosenFile): boolean {
  if (left.kind === 'path' && right.kind === 'path') return left.path === right.path;
  if (left.kind === 'file' && right.kind === 'file') return left.file === right.file || (left.name === right.name && left.file.size === right.file.size && left.file.lastModified === right.file.lastModified);
  return false;
}

export function CreateTasksDialog({ open, onOpenChange, company, onUploaded }: { open: boolean; onOpenChange: (open: boolean) => void; company: string; onUploaded?: () => void }) {
  if (!open) return null;
  return <CreateTasksBody onClose={() => onOpenChange(false)} company={company} onUploaded={onUploaded} />;
}

function CreateTasksBody({ onClose, company, onUploaded }: { onClose: () => void; company: string; onUploaded?: () => void }) {
  const [files, setFiles] = useState<ChosenFile[]>([]);
  const [results, setResults] = useState<UploadResult[]>([]);
  const [uploading, setUploading] = useState(false);
  const [dragOver, setDragOver] = useState(false);
  const uploadingNow = useRef(false);

  const addFiles = (chosen: ChosenFile[]) => {
    if (uploadingNow.current) return;
    const refused = chosen.filter((file) => !isUploadable(file.name));
    setFiles((current) => {
      const next = [...current];
      for (const file of chosen) if (isUploadable(file.name) && !next.some((item) => sameChoice(item, file))) next.push(file);
      return next;
    });
    if (refused.length > 0) setResults((current) => [...current, ...refused.map((file) => ({ name: file.name, ok: false, note: 'Not a PDF or image.' }))]);
  };
  const addPaths = (paths: string[]) => addFiles(paths.map(chosenPath));
  const addFilesRef = useRef(addFiles);
  addFilesRef.current = addFiles;

  useEventListener<{ paths?: unknown }>('drag-drop', (event) => {
    setDragOver(false);
    const paths = Array.isArray(event.payload?.paths) ? event.payload.paths.filter((path): path is string => typeof path === 'string') : [];
    addPaths(paths);
  });

  // The window's drag events tell that files are over it; the paths come with "drag-drop".
  useEffect(() => {
    let depth = 0;
    const enter = (event: DragEvent) => {
      if (!event.dataTransfer?.types.includes('Files')) return;
      depth += 1;
      setDragOver(true);
    };
    const leave = () => {
      depth = Math.max(0, depth - 1);
      if (depth === 0) setDragOver(false);
    };
    const over = (event: DragEvent) => event.preventDefault();
    const drop = (event: DragEvent) => {
      event.preventDefault();
      depth = 0;
      setDragOver(false);
      // A browser hands the dropped files themselves; the window's come as paths.
      if (!desktopAvailable()) addFilesRef.current(Array.from(event.dataTransfer?.files ?? []).map(chosenBrowserFile));
    };
    window.addEventListener('dragenter', enter);
    window.addEventListener('dragleave', leave);
    window.addEventListener('dragover', over);
    window.addEventListener('drop', drop);
    return () => {
      window.removeEventListener('dragenter', enter);
      window.removeEventListener('dragleave', leave);
      window.removeEventListener('dragover', over);
      window.removeEventListener('drop', drop);
    };
  }, []);

  const choose = async () => {
    if (uploadingNow.current) return;
    try {
      addFiles(await chooseFiles({ multiple: true, filters: [{ name: 'Documents', extensions: uploadExtensions }] }));
    } catch (failure) {
      console.warn('[tasks] the file chooser failed', errorText(failure));
    }
  };

  const upload = async () => {
    const forCompany = company;
    const chosen = files;
    uploadingNow.current = true;
    setUploading(true);
    appLog('info', 'task-upload', 'upload started', { company: forCompany, files: chosen.length });
    try {
      for (const file of chosen) {
        const result = await uploadForTask(forCompany, file);
        setResults((current) => [...current, result]);
      }
    } finally {
      uploadingNow.current = false;
      setUploading(false);
      setFiles([]);
      onUploaded?.();
    }
  };

  const canClose = results.length > 0 && files.length === 0;
  return (
    <Modal
      title="Create tasks from documents"
      busy={uploading}
      onClose={onClose}
      description={
        <>
          {`Choose one or more invoices or other documents for ${company}. Each one becomes a task. It shows in `}
          &ldquo;Not run yet&rdquo;
          {' once it is read, and runs when you click Run.'}
        </>
      }
    >
      <button
        type="button"
        disabled={uploading}
        onClick={() => void choose()}
        className={`flex w-full flex-col items-center gap-1 rounded-lg border-2 border-dashed px-4 py-6 text-sm ${dragOver ? 'border-blue-400 bg-blue-50' : 'border-slate-300 hover:bg-slate-50'} disabled:opacity-60`}
      >
        <FileUp className="size-6 text-slate-500" aria-hidden="true" />
        <span className="font-medium">{dragOver ? 'Drop to add' : 'Drop files here or click to choose'}</span>
        <span className="text-xs text-slate-500">PDFs and images up to 25 MB</span>
      </button>
      {files.length > 0 && (
        <ul className="mt-3 flex max-h-40 flex-col gap-1 overflow-y-auto" aria-label="Chosen files">
          {files.map((file) => {
            const name = file.name;
            const key = file.kind === 'path' ? file.path : `${file.name}:${file.file.size}:${file.file.lastModified}`;
            return (
              <li key={key} className="flex items-center gap-2 rounded-md bg-slate-50 px-2 py-1 text-sm">
                <span className="min-w-0 flex-1 truncate" title={file.kind === 'path' ? file.path : name}>
                  {name}
                </span>
                <button
                  type="button"
                  aria-label={`Remove ${name}`}
                  title={`Remove ${name}`}
                  disabled={uploading}
                  className="rounded p-1 text-slate-500 hover:bg-slate-200 disabled:opacity-50"
                  onClick={() => setFiles((current) => current.filter((item) => item !== file))}
                >
                  <X className="size-3.5" aria-hidden="true" />
                </button>
              </li>
            );
          })}
        </ul>
      )}
      {results.length > 0 && (
        <ul className="mt-3 flex max-h-48 flex-col gap-1 overflow-y-auto text-sm" aria-label="Upload results" aria-live="polite">
          {results.map((result, index) => (
            <li key={index} className="flex gap-2">
              <span className="min-w-0 shrink truncate font-medium">{result.name}</span>
              <span className={result.ok ? 'text-slate-600' : 'text-red-600'}>{result.note}</span>
            </li>
          ))}
        </ul>
      )}
      <div className="mt-5 flex justify-end gap-2">
        <button type="button" disabled={uploading} onClick={onClose} className="rounded-md border border-slate-300 px-3 py-1.5 text-sm hover:bg-slate-50 disabled:opacity-50">
          {canClose ? 'Close' : 'Cancel'}
        </button>
        <button
          type="button"
          disabled={uploading || files.length === 0}
          onClick={() => void upload()}
          className="rounded-md bg-slate-900 px-3 py-1.5 text-sm font-medium text-white hover:bg-slate-800 disabled:opacity-50"
        >
          {uploading ? 'Uploading…' : `Upload ${files.length}`}
        </button>
      </div>
    </Modal>
  );
}
