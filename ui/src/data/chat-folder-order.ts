// The order chat folders are listed in.
import { storedTimeMs } from './time';

export interface FolderPlace {
  id: string;
  parentId: string | null;
  name: string;
  createdAt: string;
}

const nameCollator = new Intl.Collator(undefined, { sensitivity: 'base' });

/** Siblings: newest creation first, then by name without accents or case, then by id. */
export function compareSiblingFolders(a: FolderPlace, b: FolderPlace): number {
  return (
    storedTimeMs(b.createdAt) - storedTimeMs(a.createdAt) ||
    nameCollator.compare(a.name, b.name) ||
    (a.id < b.id ? -1 : a.id > b.id ? 1 : 0)
  );
}

/**
 * The roots (no parent, or a parent that is gone), each followed depth first by its
 * sub-folders; folders caught in a loop of parents come last, in sibling order.
 */
export function inTreeOrder<T extends FolderPlace>(folders: readonly T[]): T[] {
  const ids = new Set(folders.map((folder) => folder.id));
  const sorted = [...folders].sort(compareSiblingFolders);
  const children = new Map<string | null, T[]>();
  for (const folder of sorted) {
    const parent = folder.parentId !== null && ids.has(folder.parentId) ? folder.parentId : null;
    const siblings = children.get(parent) ?? [];
    siblings.push(folder);
    children.set(parent, siblings);
  }
  const ordered: T[] = [];
  const reached = new Set<string>();
  const stack = [...(children.get(null) ?? [])].reverse();
  for (let folder = stack.pop(); folder; folder = stack.pop()) {
    ordered.push(folder);
    reached.add(folder.id);
    stack.push(...[...(children.get(folder.id) ?? [])].reverse());
  }
  return [...ordered, ...sorted.filter((folder) => !reached.has(folder.id))];
}
