// The Memory Bank's file actions: a pack saved to a file the user picks in the native dialog.
import { invoke } from '../lib/backend';
import { exportMemoryPacks, MEMORY_FILE_EXTENSION, memoryFileName } from './pack-files';

export const EXPORT_FAILED = 'Failed to export memory pack.';

export type ExportOutcome = { ok: true; notice: 'Memory pack exported' } | { ok: false; notice: 'Memory pack export failed'; error: string } | null;

/** Writes the pack's file where the user chooses; null when the dialog was cancelled. */
export async function exportPackToFile(packId: string, title: string): Promise<ExportOutcome> {
  try {
    const home = await invoke('get_home_dir');
    const path = await invoke('plugin:dialog|save', {
      options: {
        defaultPath: `${home}/${memoryFileName(title)}`,
        filters: [{ name: 'Memory Pack', extensions: [MEMORY_FILE_EXTENSION] }],
      },
    });
    if (!path) return null;
    await invoke('plugin:fs|write_text_file', { path, data: await exportMemoryPacks([packId]) });
    return { ok: true, notice: 'Memory pack exported' };
  } catch {
    return { ok: false, notice: 'Memory pack export failed', error: EXPORT_FAILED };
  }
}
