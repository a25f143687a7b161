// A new pack revision merged with the current one: matching items keep their ids, replaced
// values stay as superseded, and work that dropped out is closed rather than lost.
import type { KeyedItem, TitledItem } from './brief-state';
import type { MemoryPackState } from './pack-state';

const sameText = (left: string, right: string) =>
  left.replace(/\s+/g, ' ').trim().toLowerCase() === right.replace(/\s+/g, ' ').trim().toLowerCase();

const rankOf = (ranks: readonly string[], status: string) => {
  const rank = ranks.indexOf(status);
  return rank === -1 ? ranks.length : rank;
};

/** Old items not yet matched that pass `test`, best ranked first. */
function candidates<Item extends { status: string }>(
  old: readonly Item[],
  matched: Set<Item>,
  ranks: readonly string[],
  test: (item: Item) => boolean,
): Item[] {
  return old
    .filter((item) => !matched.has(item) && test(item))
    .sort((left, right) => rankOf(ranks, left.status) - rankOf(ranks, right.status));
}

const KEYED_RANKS = ['current', 'candidate', 'resolved', 'superseded', 'archived'];
const promoted = (status: string) => (status === 'candidate' ? 'current' : status);

function mergeKeyed(old: readonly KeyedItem[], next: readonly KeyedItem[]): KeyedItem[] {
  if (!old.length) return next.map((item) => ({ ...item, status: promoted(item.status) }));
  const matched = new Set<KeyedItem>();
  const merged: KeyedItem[] = [];
  for (const item of next) {
    const sameKey = (candidate: KeyedItem) => sameText(candidate.key, item.key);
    const reused = candidates(old, matched, KEYED_RANKS, sameKey).find((candidate) =>
      sameText(candidate.value, item.value),
    );
    if (reused) {
      matched.add(reused);
      merged.push({ ...item, id: reused.id, status: promoted(item.status) });
      continue;
    }
    for (const replaced of candidates(old, matched, KEYED_RANKS, sameKey)) {
      if (replaced.status !== 'current' && replaced.status !== 'candidate') continue;
      matched.add(replaced);
      merged.push({ ...replaced, status: 'superseded' });
    }
    merged.push(item);
  }
  return [...merged, ...old.filter((item) => !matched.has(item))];
}

function mergeTitled(
  old: readonly TitledItem[],
  next: readonly TitledItem[],
  ranks: readonly string[],
  carried: { statuses: readonly string[]; as: string },
): TitledItem[] {
  const matched = new Set<TitledItem>();
  const merged = next.map((item) => {
    const [reused] = candidates(old, matched, ranks, (candidate) => sameText(candidate.title, item.title));
    if (!reused) return item;
    matched.add(reused);
    return { ...item, id: reused.id };
  });
  const left = old.filter((item) => !matched.has(item) && carried.statuses.includes(item.status));
  return [...merged, ...left.map((item) => ({ ...item, status: carried.as }))];
}

/** `next` as the pack's next revision after `current`. */
export function mergePackRevision(current: MemoryPackState, next: MemoryPackState): MemoryPackState {
  return {
    ...next,
    facts: mergeKeyed(current.facts, next.facts),
    constraints: mergeKeyed(current.constraints, next.constraints),
    decisions: mergeKeyed(current.decisions, next.decisions),
    open_tasks: mergeTitled(current.open_tasks, next.open_tasks, ['open', 'in_progress', 'resolved', 'superseded', 'archived'], {
      statuses: ['open', 'in_progress'],
      as: 'resolved',
    }),
    artifacts: mergeTitled(current.artifacts, next.artifacts, ['current', 'draft', 'superseded', 'archived'], {
      statuses: ['current', 'draft'],
      as: 'superseded',
    }),
  };
}
