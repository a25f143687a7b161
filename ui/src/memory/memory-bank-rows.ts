// What the Memory Bank screen lists and does: packs or search hits as rows, and each action with
// the failure text the screen shows.
import { errorMessage } from '../lib/backend';
import {
  archiveMemoryPackById,
  cloneMemoryPackById,
  deleteMemoryPackById,
  listMemoryBankPacks,
  renameMemoryPackById,
  restoreMemoryPackById,
  updateMemoryPackTagsById,
  type MemoryPack,
} from './memory-packs';
import { runMemoryBankSearch, type MemoryBankHit } from './pack-search';

export interface MemoryBankRow {
  id: string;
  title: string;
  summary: string;
  tags: string[];
  revisionNumber: number | null;
  archived: boolean;
}

const packRow = (pack: MemoryPack): MemoryBankRow => ({
  id: pack.id,
  title: pack.title,
  summary: pack.current_revision?.state.durable_summary ?? '',
  tags: pack.current_revision?.state.tags ?? [],
  revisionNumber: pack.current_revision?.revision_number ?? null,
  archived: pack.archived,
});

const hitRow =
  (archived: boolean) =>
  (hit: MemoryBankHit): MemoryBankRow => ({
    id: hit.packId,
    title: hit.title,
    summary: hit.summary,
    tags: hit.tags,
    revisionNumber: hit.revisionNumber,
    archived,
  });

/** The packs of the archived toggle's side, or those the query finds there. */
export async function loadMemoryBankRows(query: string, archived: boolean): Promise<MemoryBankRow[]> {
  if (query.trim() === '') return (await listMemoryBankPacks({ archived })).map(packRow);
  return (await runMemoryBankSearch(query, { archived })).map(hitRow(archived));
}

export type MemoryBankAction =
  | { kind: 'rename'; title: string }
  | { kind: 'tags'; text: string }
  | { kind: 'clone' }
  | { kind: 'archive' }
  | { kind: 'restore' }
  | { kind: 'delete' };

const FAILURE_TEXT: Partial<Record<MemoryBankAction['kind'], string>> = {
  delete: 'Failed to delete memory pack.',
  restore: 'Failed to restore memory pack.',
};

async function perform(packId: string, action: MemoryBankAction): Promise<void> {
  switch (action.kind) {
    case 'rename':
      await renameMemoryPackById(packId, action.title);
      return;
    case 'tags':
      await updateMemoryPackTagsById(packId, tagsOfText(action.text));
      return;
    case 'clone':
      await cloneMemoryPackById(packId);
      return;
    case 'archive':
      await archiveMemoryPackById(packId);
      return;
    case 'restore':
      await restoreMemoryPackById(packId);
      return;
    case 'delete':
      await deleteMemoryPackById(packId);
  }
}

/** Runs the action; answers the text to show when it failed, else null. */
export async function runMemoryBankAction(packId: string, action: MemoryBankAction): Promise<string | null> {
  try {
    await perform(packId, action);
    return null;
  } catch (error) {
    return FAILURE_TEXT[action.kind] ?? errorMessage(error);
  }
}

/** Tags as the user types them: separated by commas. */
export function tagsOfText(text: string): string[] {
  return text.split(',');
}

export function deleteConfirmation(title: string): string {
  return `Delete "${title}"? Its revisions and mounts are removed as well.`;
}
