// The native folder and file dialogs.
import { invoke } from './backend';

/** The folder chosen in the dialog, which opens in `defaultPath` when given; null when cancelled. */
export async function pickFolder(
  title: string,
  defaultPath?: string | null,
): Promise<string | null> {
  const picked = await invoke('plugin:dialog|open', {
    options: { title, directory: true, multiple: false, ...(defaultPath ? { defaultPath } : {}) },
  });
  return Array.isArray(picked) ? (picked[0] ?? null) : picked;
}

/** The file chosen in the dialog; null when cancelled. */
export async function pickFile(title: string): Promise<string | null> {
  const picked = await invoke('plugin:dialog|open', { options: { title, multiple: false } });
  return Array.isArray(picked) ? (picked[0] ?? null) : picked;
}
