// What the Memory Bank screen lists and does: packs or search hits as rows, and each action with
// the failure text the screen shows.
import { errorMessage } from '../lib/backend';
import {
  archiveMemoryPackById,
  cloneMemoryPackById,
  deleteMemoryPackById,
  getMemoryPackById,
  listMemoryBankPacks,
  renameMemoryPackById,
  restoreMemoryPackById,
  updateMemoryPackTagsById,
  type MemoryPack,
} from './memory-packs';
import { runMemoryBankSearch, searchTerms, type MemoryBankHit } from './pack-search';
import { packSearchDocument } from './pack-state';

export interface MemoryBankRow {
  id: string;
  title: string;
  summary: string;
  tags: string[];
  revisionNumber: number | null;
  archived: boolean;
  /** The pack's items that hold a word of the search; empty without a search. */
  matches: string[];
}

const packRow = (pack: MemoryPack): MemoryBankRow => ({
  id: pack.id,
  title: pack.title,
  summary: pack.current_revision?.state.durable_summary ?? '',
  tags: pack.current_revision?.state.tags ?? [],
  revisionNumber: pack.current_revision?.revision_number ?? null,
  archived: pack.archived,
  matches: [],
});

/** The lines of the pack's search content that hold one of the terms. */
export function matchingItems(contentText: string, terms: readonly string[]): string[] {
  return contentText.split('\n').filter((line) => {
    const text = line.toLowerCase();
    return terms.some((term) => text.includes(term));
  });
}

async function hitRow(hit: MemoryBankHit, terms: readonly string[], archived: boolean): Promise<MemoryBankRow> {
  const pack = await getMemoryPackById(hit.packId);
  const content = pack?.current_revision ? packSearchDocument(pack.title, pack.current_revision.state).content_text : '';
  return {
    id: hit.packId,
    title: hit.title,
    summary: hit.summary,
    tags: hit.tags,
    revisionNumber: hit.revisionNumber,
    archived,
    matches: matchingItems(content, terms),
  };
}

/** The packs of the archived toggle's side, or those the query finds there. */
export async function loadMemoryBankRows(query: string, archived: boolean): Promise<MemoryBankRow[]> {
  if (query.trim() === '') return (await listMemoryBankPacks({ archived })).map(packRow);
  const terms = searchTerms(query);
  return Promise.all((await runMemoryBankSearch(query, { archived })).map((hit) => hitRow(hit, terms, archived)));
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
