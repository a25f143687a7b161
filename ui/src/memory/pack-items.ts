// One item of a pack's state saved by hand: added to its list or changed in place, whatever
// the pack it belongs to.
import type { KeyedItem, TitledItem } from './brief-state';
import type { CandidateKind } from './folder-candidates';
import type { MemoryPackState } from './pack-state';

export const ITEM_GONE = 'That memory is no longer available.';

const DEFAULT_KEYS = { fact: 'Note', constraint: 'Rule', decision: 'Choice' } as const;
const KEYED_LISTS = { fact: 'facts', constraint: 'constraints', decision: 'decisions' } as const;

export interface PackItemEdit {
  kind: CandidateKind;
  key?: string | null;
  value: string;
  /** The item to change; a new item without one. */
  itemId?: string | null;
}

/** The id of a new item in a list of that length. */
export type NewItemId = (items: readonly unknown[]) => string;

export const collapseItemText = (text: string | null | undefined) => (text ?? '').replace(/\s+/g, ' ').trim();

function savedKeyed(items: KeyedItem[], key: string, value: string, itemId: string | null | undefined, newId: NewItemId): KeyedItem[] {
  if (!itemId) return [...items, { id: newId(items), key, value, status: 'current', note: null }];
  if (!items.some((item) => item.id === itemId)) throw new Error(ITEM_GONE);
  return items.map((item) => (item.id === itemId ? { ...item, key, value, status: 'current' } : item));
}

/** A new task or artifact with `status`, or the edited one; an edited archived artifact is current again. */
function savedTitled(
  items: TitledItem[],
  status: 'open' | 'current',
  fields: { title: string; detail: string | null },
  itemId: string | null | undefined,
  newId: NewItemId,
): TitledItem[] {
  if (!itemId) return [...items, { id: newId(items), ...fields, status }];
  if (!items.some((item) => item.id === itemId)) throw new Error(ITEM_GONE);
  return items.map((item) => {
    if (item.id !== itemId) return item;
    const revived = status === 'current' && item.status === 'archived';
    return { ...item, ...fields, status: revived ? 'current' : item.status };
  });
}

/** The state with the item saved; key and value are already collapsed and the value is not empty. */
export function withSavedItem(state: MemoryPackState, edit: PackItemEdit, key: string, value: string, newId: NewItemId): MemoryPackState {
  const fields = { title: key || value, detail: key ? value : null };
  switch (edit.kind) {
    case 'task':
      return { ...state, open_tasks: savedTitled(state.open_tasks, 'open', fields, edit.itemId, newId) };
    case 'artifact':
      return { ...state, artifacts: savedTitled(state.artifacts, 'current', fields, edit.itemId, newId) };
    default: {
      const list = KEYED_LISTS[edit.kind];
      return { ...state, [list]: savedKeyed(state[list], key || DEFAULT_KEYS[edit.kind], value, edit.itemId, newId) };
    }
  }
}

/** An item as the Memory Bank lists it, with the label and text its edit form starts from. */
export interface PackItemRow {
  id: string;
  kind: CandidateKind;
  text: string;
  key: string;
  value: string;
  status: string;
}

export const PACK_SECTIONS: readonly (readonly [CandidateKind, string])[] = [
  ['fact', 'Facts'],
  ['constraint', 'Constraints'],
  ['decision', 'Decisions'],
  ['task', 'Open Tasks'],
  ['artifact', 'Artifacts'],
];

const keyedRows = (kind: CandidateKind, items: readonly KeyedItem[]): PackItemRow[] =>
  items.map((item) => ({ id: item.id, kind, text: `${item.key}: ${item.value}`, key: item.key, value: item.value, status: item.status }));

const titledRows = (kind: CandidateKind, items: readonly TitledItem[]): PackItemRow[] =>
  items.map((item) => ({
    id: item.id,
    kind,
    text: item.detail === null ? item.title : `${item.title}: ${item.detail}`,
    key: item.detail === null ? '' : item.title,
    value: item.detail ?? item.title,
    status: item.status,
  }));

/** The pack's items per kind, in the order the pack keeps them. */
export function packItemRows(state: MemoryPackState): Record<CandidateKind, PackItemRow[]> {
  return {
    fact: keyedRows('fact', state.facts),
    constraint: keyedRows('constraint', state.constraints),
    decision: keyedRows('decision', state.decisions),
    task: titledRows('task', state.open_tasks),
    artifact: titledRows('artifact', state.artifacts),
  };
}
