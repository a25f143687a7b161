// What the user tells a folder's memory pack by hand: items saved, edited and forgotten, each as
// the pack's next revision.
import { ensureFolderMemoryPackById, getFolderName } from '../data/folder-memory';
import type { KeyedItem, TitledItem } from './brief-state';
import type { CandidateKind } from './folder-candidates';
import { getFolderMemoryPack } from './folder-inbox';
import { folderPackBase } from './folder-pack-state';
import { getMemoryPackById, writePackRevision, type MemoryPack } from './memory-packs';
import type { MemoryPackState } from './pack-state';

export const FOLDER_ITEM_VALUE_REQUIRED = 'Add something for this folder to remember.';
export const FOLDER_ITEM_GONE = 'That memory is no longer available.';

const DEFAULT_KEYS = { fact: 'Note', constraint: 'Rule', decision: 'Choice' } as const;

const KEYED_LISTS = { fact: 'facts', constraint: 'constraints', decision: 'decisions' } as const;

export interface FolderMemoryItemEdit {
  kind: CandidateKind;
  key?: string | null;
  value: string;
  /** The item to change; a new item without one. */
  itemId?: string | null;
}

const collapse = (text: string | null | undefined) => (text ?? '').replace(/\s+/g, ' ').trim();

async function writeFolderRevision(pack: MemoryPack, state: MemoryPackState, reason: string): Promise<MemoryPack> {
  return writePackRevision(pack.id, state, {
    reason,
    briefId: pack.current_revision?.created_from_brief_id ?? null,
    sourceConversationId: pack.current_revision?.source_conversation_id ?? null,
  });
}

const newItemId = (items: readonly unknown[]) => `folder-memory-${Date.now()}-${items.length}`;

function savedKeyed(items: KeyedItem[], key: string, value: string, itemId: string | null | undefined): KeyedItem[] {
  if (!itemId) return [...items, { id: newItemId(items), key, value, status: 'current', note: null }];
  if (!items.some((item) => item.id === itemId)) throw new Error(FOLDER_ITEM_GONE);
  return items.map((item) => (item.id === itemId ? { ...item, key, value, status: 'current' } : item));
}

/** A new task or artifact with `status`, or the edited one; an edited archived artifact is current again. */
function savedTitled(
  items: TitledItem[],
  status: 'open' | 'current',
  fields: { title: string; detail: string | null },
  itemId: string | null | undefined,
): TitledItem[] {
  if (!itemId) return [...items, { id: newItemId(items), ...fields, status }];
  if (!items.some((item) => item.id === itemId)) throw new Error(FOLDER_ITEM_GONE);
  return items.map((item) => {
    if (item.id !== itemId) return item;
    const revived = status === 'current' && item.status === 'archived';
    return { ...item, ...fields, status: revived ? 'current' : item.status };
  });
}

function withSavedItem(state: MemoryPackState, edit: FolderMemoryItemEdit, key: string, value: string): MemoryPackState {
  const fields = { title: key || value, detail: key ? value : null };
  switch (edit.kind) {
    case 'task':
      return { ...state, open_tasks: savedTitled(state.open_tasks, 'open', fields, edit.itemId) };
    case 'artifact':
      return { ...state, artifacts: savedTitled(state.artifacts, 'current', fields, edit.itemId) };
    default: {
      const list = KEYED_LISTS[edit.kind];
      return { ...state, [list]: savedKeyed(state[list], key || DEFAULT_KEYS[edit.kind], value, edit.itemId) };
    }
  }
}

/** Adds an item to the folder's pack, or changes the one named by `itemId`. */
export async function saveFolderMemoryItem(folderId: string, edit: FolderMemoryItemEdit): Promise<MemoryPack> {
  const value = collapse(edit.value);
  if (!value) throw new Error(FOLDER_ITEM_VALUE_REQUIRED);
  const packId = await ensureFolderMemoryPackById(folderId);
  const pack = await getMemoryPackById(packId);
  if (!pack) throw new Error('Failed to reload memory pack.');
  const state = folderPackBase(pack.current_revision?.state ?? null, await getFolderName(folderId));
  const next = withSavedItem(state, edit, collapse(edit.key), value);
  return writeFolderRevision(pack, next, edit.itemId ? 'edit-folder-memory' : 'add-folder-memory');
}

const itemCount = (state: MemoryPackState) =>
  state.facts.length + state.constraints.length + state.decisions.length + state.open_tasks.length + state.artifacts.length;

/** Removes the item from the folder's pack; nothing happens without a usable pack or that item. */
export async function forgetFolderMemoryItem(folderId: string, itemId: string): Promise<MemoryPack | null> {
  const pack = await getFolderMemoryPack(folderId);
  if (!pack?.current_revision) return pack;
  const state = folderPackBase(pack.current_revision.state, await getFolderName(folderId));
  const kept = <T extends { id: string }>(items: T[]) => items.filter((item) => item.id !== itemId);
  const next: MemoryPackState = {
    ...state,
    facts: kept(state.facts),
    constraints: kept(state.constraints),
    decisions: kept(state.decisions),
    open_tasks: kept(state.open_tasks),
    artifacts: kept(state.artifacts),
  };
  if (itemCount(next) === itemCount(state)) return pack;
  return writeFolderRevision(pack, next, 'forget-folder-memory');
}
