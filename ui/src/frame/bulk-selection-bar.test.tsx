import { act, useState } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { buttonNamed, click, deferred, render, settle, unmountAll, waitFor } from '../testing/render';
import { BulkSelectionBar, useBulkSelection } from './bulk-selection-bar';

afterEach(() => unmountAll());

function Owner({ listed, onDelete }: { listed: string[]; onDelete: (ids: string[]) => Promise<void> }) {
  const selection = useBulkSelection();
  const [deleted, setDeleted] = useState<string[] | null>(null);
  return (
    <div>
      <button type="button">Before</button>
      <BulkSelectionBar
        selection={selection}
        listedIds={listed}
        noun={{ one: 'file', many: 'files' }}
        warning="Files go."
        onDelete={async (ids) => {
          await onDelete(ids);
          setDeleted(ids);
        }}
      />
      {listed.map((id) => (
        <input key={id} type="checkbox" aria-label={id} checked={selection.ids.has(id)} onChange={(event) => selection.toggle(id, event.currentTarget.checked)} />
      ))}
      <output>{`${selection.active ? 'on' : 'off'} ${selection.chosen(listed).join(',')} ${deleted?.join(',') ?? ''}`}</output>
    </div>
  );
}

const output = () => document.querySelector('output')!.textContent;
const box = (label: string) => document.querySelector<HTMLInputElement>(`input[aria-label="${label}"]`)!;
const allBox = () => Array.from(document.querySelectorAll('label')).find((label) => label.textContent?.startsWith('Select all'))!.querySelector('input')!;
const key = async (target: Element, name: string, shiftKey = false) => {
  await act(async () => {
    target.dispatchEvent(new KeyboardEvent('keydown', { key: name, shiftKey, bubbles: true }));
  });
};

describe('the bulk selection bar', () => {
  it('"Select" is off with nothing to select; "Cancel" leaves and clears the choice', async () => {
    const view = await render(<Owner listed={[]} onDelete={async () => {}} />);
    expect(buttonNamed('Select')!.disabled).toBe(true);
    await view.unmount();
    await render(<Owner listed={['a', 'b', 'c']} onDelete={async () => {}} />);
    await click(buttonNamed('Select'));
    expect(buttonNamed('Delete 0')!.disabled).toBe(true);
    await click(box('b'));
    expect(allBox().checked).toBe(false);
    expect(allBox().indeterminate).toBe(true);
    expect(allBox().getAttribute('aria-checked')).toBe('mixed');
    expect(buttonNamed('Delete 1')!.disabled).toBe(false);
    await click(allBox());
    expect(allBox().checked).toBe(true);
    expect(output()).toBe('on a,b,c ');
    await click(buttonNamed('Cancel'));
    expect(output()).toBe('off  ');
  });

  it('the confirmation names the count, holds the focus, cannot close while deleting, then ends selection', async () => {
    const run = deferred<void>();
    await render(<Owner listed={['a', 'b']} onDelete={() => run.promise} />);
    await click(buttonNamed('Select'));
    await click(box('a'));
    const opener = buttonNamed('Delete 1')!;
    opener.focus();
    await click(opener);
    const dialog = document.querySelector('[role="alertdialog"]')!;
    expect(document.getElementById(dialog.getAttribute('aria-labelledby')!)!.textContent).toBe('Delete 1 file?');
    expect(document.getElementById(dialog.getAttribute('aria-describedby')!)!.textContent).toBe('Files go. You cannot undo this.');
    // The focus starts on the first button and wraps within the dialog.
    const [cancel, confirm] = Array.from(dialog.querySelectorAll('button'));
    expect(document.activeElement).toBe(cancel);
    await key(cancel!, 'Tab', true);
    expect(document.activeElement).toBe(confirm);
    await key(confirm!, 'Tab');
    expect(document.activeElement).toBe(cancel);
    expect(confirm!.textContent).toBe('Delete 1 file');

    await click(confirm);
    expect(confirm!.textContent).toBe('Deleting…');
    await key(dialog, 'Escape');
    expect(document.querySelector('[role="alertdialog"]')).not.toBeNull();
    run.resolve();
    await waitFor(() => document.querySelector('[role="alertdialog"]') === null, 'the dialog to close');
    expect(output()).toBe('off  a');
    await settle();
  });

  it('Escape closes the confirmation when idle and gives the focus back', async () => {
    await render(<Owner listed={['a', 'b']} onDelete={async () => {}} />);
    await click(buttonNamed('Select'));
    await click(allBox());
    const opener = buttonNamed('Delete 2')!;
    opener.focus();
    await click(opener);
    expect(buttonNamed('Delete 2 files')).toBeDefined();
    await key(document.querySelector('[role="alertdialog"]')!, 'Escape');
    expect(document.querySelector('[role="alertdialog"]')).toBeNull();
    expect(document.activeElement).toBe(opener);
    expect(output()).toBe('on a,b ');
  });
});
