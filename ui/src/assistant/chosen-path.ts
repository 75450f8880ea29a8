// Paths the model names are used only once the user has chosen them: the back end refuses
// any other with one message. On exactly that refusal the tool asks the user to choose the
// path in a dialog opened there, and tries once more with the user's pick.
import { invokeCommand } from '../frame/bridge';
import { errorText } from '../frame/text';

export const pathNotChosenText = 'this path was not chosen in this session';

export function isPathNotChosen(failure: unknown): boolean {
  return errorText(failure) === pathNotChosenText;
}

export const csvFilter = { name: 'CSV', extensions: ['csv'] };

// The one path an open dialog answered, or null when it was closed (or answered a list).
export async function openDialog(options: Record<string, unknown>): Promise<string | null> {
  const chosen = await invokeCommand<string | string[] | null>('plugin:dialog|open', { options: { multiple: false, ...options } });
  return typeof chosen === 'string' && chosen !== '' ? chosen : null;
}

// `apply(path)`, or on the refusal `apply` to what `choose(path)` answers; null when the user
// closed the dialog. The path used comes back beside the value.
export async function withChosenPath<T>(path: string, apply: (path: string) => Promise<T>, choose: (defaultPath: string) => Promise<string | null>): Promise<{ path: string; value: T } | null> {
  try {
    return { path, value: await apply(path) };
  } catch (failure) {
    if (!isPathNotChosen(failure)) throw failure;
  }
  const picked = await choose(path);
  if (picked === null) return null;
  return { path: picked, value: await apply(picked) };
}
