// A folder pack's state as folder edits see it, and an accepted candidate merged into it.
import type { KeyedItem, TitledItem } from './brief-state';
import { comparable, type CandidateKind } from './folder-candidates';
import { normaliseMemoryPackState, type MemoryPackState } from './pack-state';

export const FOLDER_MEMORY_TAG = 'folder-memory';

/** The current state (empty when none) with the folder's default summary and its tag. */
export function folderPackBase(current: MemoryPackState | null, folderName: string): MemoryPackState {
  const state = current ?? normaliseMemoryPackState({});
  return {
    ...state,
    durable_summary: state.durable_summary || `Shared context collected for the ${folderName} folder.`,
    tags: state.tags.includes(FOLDER_MEMORY_TAG) ? state.tags : [...state.tags, FOLDER_MEMORY_TAG],
  };
}

export interface AcceptedCandidate {
  kind: CandidateKind;
  key: string | null;
  value: string;
  sourceConversationTitle: string | null;
}

const KEYED_LISTS = { fact: 'facts', constraint: 'constraints', decision: 'decisions' } as const;
const DEFAULT_KEYS = { fact: 'Fact', constraint: 'Constraint', decision: 'Decision' } as const;

const itemId = (label: string, listLength: number) => `${label}:${Date.now()}:${listLength}`;

function withKeyedItem(items: KeyedItem[], key: string, candidate: AcceptedCandidate): KeyedItem[] {
  const known = items.some(
    (item) =>
      item.status !== 'archived' &&
      comparable(item.key) === comparable(key) &&
      comparable(item.value) === comparable(candidate.value),
  );
  if (known) return items;
  const note = candidate.sourceConversationTitle ? `Collected from ${candidate.sourceConversationTitle}.` : null;
  return [...items, { id: itemId(key, items.length), key, value: candidate.value, status: 'current', note }];
}

function withTitledItem(items: TitledItem[], status: string, candidate: AcceptedCandidate): TitledItem[] {
  const title = candidate.key || candidate.value;
  const known = items.some((item) => item.status !== 'archived' && comparable(item.title) === comparable(title));
  if (known) return items;
  const detail = candidate.key && comparable(candidate.value) !== comparable(candidate.key) ? candidate.value : null;
  return [...items, { id: itemId(title, items.length), title, status, detail }];
}

/** The state with the candidate added, unless an item that is not archived already says it. */
export function withAcceptedCandidate(state: MemoryPackState, candidate: AcceptedCandidate): MemoryPackState {
  switch (candidate.kind) {
    case 'task':
      return { ...state, open_tasks: withTitledItem(state.open_tasks, 'open', candidate) };
    case 'artifact':
      return { ...state, artifacts: withTitledItem(state.artifacts, 'current', candidate) };
    default: {
      const list = KEYED_LISTS[candidate.kind];
      const key = candidate.key || DEFAULT_KEYS[candidate.kind];
      return { ...state, [list]: withKeyedItem(state[list], key, candidate) };
    }
  }
}
