// Text files of the user's home through the shell's file-system extension.
import { invoke } from './backend';

/** The file's text, or null when it cannot be read. */
export async function readTextFile(path: string): Promise<string | null> {
  try {
    return await invoke('plugin:fs|read_text_file', { path });
  } catch {
    return null;
  }
}

export async function fileExists(path: string): Promise<boolean> {
  try {
    return await invoke('plugin:fs|exists', { path });
  } catch {
    return false;
  }
}
