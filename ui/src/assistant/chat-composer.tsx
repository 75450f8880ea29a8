// Where the user writes a message and adds files (PDFs and images) for the assistant. Files
// larger than the document store takes are refused at once, before they are read.
import { type ClipboardEvent, type DragEvent, type KeyboardEvent, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { ArrowUp, Building2, LoaderCircle, Paperclip, Square, X, Zap } from 'lucide-react';
import { maxAttachmentBytes, oversizeText } from '../frame/text';

// The document store's limit for one file, and its refusal.
export { maxAttachmentBytes, oversizeText };

export type ComposerStatus = 'ready' | 'submitted' | 'streaming';

export interface ComposerFile {
  name: string;
  type: string;
  // A data address of the file's bytes.
  url: string;
}

export function acceptedFile(file: { type: string }): boolean {
  return file.type === 'application/pdf' || file.type.startsWith('image/');
}

export function notAcceptedText(name: string): string {
  return `${name}: only PDF and image files can be attached`;
}

function dataUrl(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error(`could not read ${file.name}`));
    reader.readAsDataURL(file);
  });
}

export interface ChatComposerProps {
  company: string;
  draft: string;
  status: ComposerStatus;
  disabled: boolean;
  autoMode: boolean;
  onAutoModeChange(on: boolean): void;
  onDraftChange(text: string): void;
  onSubmit(message: { text: string; files: ComposerFile[] }): void;
  onStop(): void;
  // Raised by the page to move the keyboard into the box (a new or opened chat).
  focusRequest?: number;
}

export function ChatComposer({ company, draft, status, disabled, autoMode, onAutoModeChange, onDraftChange, onSubmit, onStop, focusRequest = 0 }: ChatComposerProps) {
  const [files, setFiles] = useState<File[]>([]);
  const [refusal, setRefusal] = useState<string | null>(null);
  const picker = useRef<HTMLInputElement>(null);
  const box = useRef<HTMLTextAreaElement>(null);
  const running = status !== 'ready';
  const noCompany = company.trim() === '' || company === 'No company';

  // The box grows with its text up to its maximum height.
  useLayoutEffect(() => {
    const element = box.current;
    if (!element) return;
    element.style.height = 'auto';
    element.style.height = `${Math.min(element.scrollHeight, 200)}px`;
  }, [draft]);

  // A new or opened chat puts the keyboard in the box once it can take text.
  const boxUsable = !disabled && !running;
  useEffect(() => {
    if (boxUsable) box.current?.focus({ preventScroll: true });
  }, [focusRequest, boxUsable]);

  const add = (incoming: Iterable<File>) => {
    if (disabled) return;
    const kept: File[] = [];
    const refused: string[] = [];
    for (const file of incoming) {
      if (!acceptedFile(file)) refused.push(notAcceptedText(file.name || 'file'));
      else if (file.size > maxAttachmentBytes) refused.push(oversizeText(file.size));
      else kept.push(file);
    }
    setRefusal(refused.length > 0 ? refused.join(' · ') : null);
    if (kept.length > 0) setFiles((current) => [...current, ...kept]);
  };

  const canSubmit = !disabled && !running && (draft.trim() !== '' || files.length > 0);
  const submit = async () => {
    if (!canSubmit) return;
    const chosen = files;
    setFiles([]);
    setRefusal(null);
    const read = await Promise.all(chosen.map(async (file) => ({ name: file.name, type: file.type, url: await dataUrl(file) })));
    onSubmit({ text: draft, files: read });
  };

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key === 'Enter' && !event.shiftKey && !event.nativeEvent.isComposing) {
      event.preventDefault();
      if (canSubmit) void submit();
    } else if (event.key === 'Backspace' && draft === '' && files.length > 0) {
      setFiles((current) => current.slice(0, -1));
    }
  };
  const onPaste = (event: ClipboardEvent<HTMLTextAreaElement>) => {
    const pasted = Array.from(event.clipboardData.files);
    if (pasted.length > 0) {
      event.preventDefault();
      add(pasted);
    }
  };
  const onDrop = (event: DragEvent<HTMLFormElement>) => {
    event.preventDefault();
    add(Array.from(event.dataTransfer.files));
  };

  return (
    <form
      aria-label="Message"
      className="mx-auto mb-4 flex w-full max-w-3xl flex-col gap-2 rounded-2xl border border-slate-300 bg-white p-3 shadow-sm focus-within:border-emerald-600 focus-within:ring-2 focus-within:ring-emerald-600/30"
      onSubmit={(event) => {
        event.preventDefault();
        void submit();
      }}
      onDragOver={(event) => event.preventDefault()}
      onDrop={onDrop}
    >
      {files.length > 0 && (
        <ul className="flex flex-wrap gap-1" aria-label="Attached files">
          {files.map((file, index) => {
            const name = file.name || 'file';
            return (
              <li key={`${name}-${index}`} className="inline-flex items-center gap-1 rounded-md border border-slate-200 bg-slate-50 px-2 py-1 text-xs">
                <span className="max-w-48 truncate">{name}</span>
                <button type="button" aria-label={`Remove ${name}`} className="rounded p-0.5 hover:bg-slate-200" onClick={() => setFiles((current) => current.filter((_, at) => at !== index))}>
                  <X className="size-3" aria-hidden="true" />
                </button>
              </li>
            );
          })}
        </ul>
      )}
      <textarea
        ref={box}
        name="message"
        aria-label="Message to the assistant"
        rows={1}
        value={draft}
        disabled={disabled || running}
        placeholder={disabled ? 'Select a company to start chatting…' : 'Message… or attach a bank/credit card statement PDF'}
        className="max-h-[200px] resize-none bg-transparent px-1 text-sm outline-none disabled:opacity-60"
        onChange={(event) => onDraftChange(event.target.value)}
        onKeyDown={onKeyDown}
        onPaste={onPaste}
      />
      {refusal && (
        <p className="text-xs text-red-700" role="alert">
          {refusal}
        </p>
      )}
      <div className="flex items-center gap-2">
        <input
          ref={picker}
          type="file"
          multiple
          accept="application/pdf,image/*"
          className="hidden"
          data-testid="attach-input"
          onChange={(event) => {
            add(Array.from(event.target.files ?? []));
            event.target.value = '';
          }}
        />
        <button type="button" aria-label="Attach PDF or image" title="Attach PDF or image" className="rounded-md p-1.5 text-slate-600 hover:bg-slate-100 disabled:opacity-50" disabled={disabled || running} onClick={() => picker.current?.click()}>
          <Paperclip className="size-4" aria-hidden="true" />
        </button>
        <button
          type="button"
          aria-pressed={autoMode}
          title={autoMode ? 'Auto mode on — read-only tools run without approval' : 'Auto mode — skip approval for read-only tools'}
          className={`inline-flex items-center gap-1 rounded-md px-2 py-1 text-xs font-medium disabled:opacity-50 ${autoMode ? 'bg-amber-100 text-amber-900' : 'text-slate-600 hover:bg-slate-100'}`}
          disabled={disabled || running}
          onClick={() => onAutoModeChange(!autoMode)}
        >
          <Zap className="size-3.5" aria-hidden="true" />
          Auto
        </button>
        <button
          type="button"
          title={noCompany ? 'Pick a company for book queries, or create one from a folder' : 'Company locked for this chat'}
          className="inline-flex max-w-64 items-center gap-1 rounded-md px-2 py-1 text-xs text-slate-600"
          data-testid="composer-company"
        >
          <Building2 className="size-3.5 shrink-0" aria-hidden="true" />
          <span className="truncate">{company}</span>
        </button>
        <span className="flex-1" />
        {running ? (
          <button type="button" aria-label="Stop" title="Stop" className="rounded-full bg-slate-900 p-2 text-white" onClick={onStop}>
            {status === 'submitted' ? <LoaderCircle className="size-4 animate-spin" aria-hidden="true" /> : <Square className="size-4" aria-hidden="true" />}
          </button>
        ) : (
          <button type="submit" aria-label="Submit" title="Submit" className="rounded-full bg-emerald-800 p-2 text-white disabled:opacity-40" disabled={!canSubmit}>
            <ArrowUp className="size-4" aria-hidden="true" />
          </button>
        )}
      </div>
    </form>
  );
}
