// The Memory Bank's file actions: a pack saved to a file the user picks in the native dialog, and
// the packs of a chosen file imported.
import { useConversationsStore } from '../data/conversations-store';
import { errorMessage, invoke } from '../lib/backend';
import { enqueueReconcile } from './reconciler-jobs';
import { PRIORITY } from './turn-signals';
import { ensureConversationBrief } from './working-briefs';
import {
  exportMemoryPacks,
  importMemoryPacks,
  MEMORY_FILE_EXTENSION,
  MEMORY_FILE_LIMIT_BYTES,
  MEMORY_FILE_TOO_LARGE,
  memoryFileName,
} from './pack-files';

const FILE_FILTERS = [{ name: 'Memory Pack', extensions: [MEMORY_FILE_EXTENSION] }];

export const EXPORT_FAILED = 'Failed to export memory pack.';

export type ExportOutcome = { ok: true; notice: 'Memory pack exported' } | { ok: false; notice: 'Memory pack export failed'; error: string } | null;

/** Writes the pack's file where the user chooses; null when the dialog was cancelled. */
export async function exportPackToFile(packId: string, title: string): Promise<ExportOutcome> {
  try {
    const home = await invoke('get_home_dir');
    const path = await invoke('plugin:dialog|save', {
      options: {
        defaultPath: `${home}/${memoryFileName(title)}`,
        filters: FILE_FILTERS,
      },
    });
    if (!path) return null;
    await invoke('plugin:fs|write_text_file', { path, data: await exportMemoryPacks([packId]) });
    return { ok: true, notice: 'Memory pack exported' };
  } catch {
    return { ok: false, notice: 'Memory pack export failed', error: EXPORT_FAILED };
  }
}

/** The open conversation's brief is reconciled again, now that its mounted packs may have changed. */
async function reconcileActiveConversation(): Promise<void> {
  const conversationId = useConversationsStore.getState().activeConversationId;
  if (!conversationId) return;
  const brief = await ensureConversationBrief(conversationId, null);
  await enqueueReconcile(brief.id, { priority: PRIORITY.forced, reason: 'memory-import' });
}

/** The notice of an import from the file the user picks; null when the dialog was cancelled. */
export async function importPacksFromFile(): Promise<{ ok: boolean; notice: string } | null> {
  try {
    const home = await invoke('get_home_dir');
    const picked = await invoke('plugin:dialog|open', {
      options: { title: 'Import memory packs', defaultPath: home, multiple: false, filters: FILE_FILTERS },
    });
    const path = Array.isArray(picked) ? picked[0] : picked;
    if (!path) return null;
    // The size is asked first, so an oversized file is never read into the window.
    const { size } = await invoke('plugin:fs|stat', { path });
    if (size > MEMORY_FILE_LIMIT_BYTES) return { ok: false, notice: MEMORY_FILE_TOO_LARGE };
    const { importedPackCount } = await importMemoryPacks(await invoke('plugin:fs|read_text_file', { path }));
    await reconcileActiveConversation();
    return { ok: true, notice: `Imported ${importedPackCount} memory pack${importedPackCount === 1 ? '' : 's'}.` };
  } catch (error) {
    return { ok: false, notice: errorMessage(error) };
  }
}
