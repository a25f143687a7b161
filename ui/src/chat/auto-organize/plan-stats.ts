// What a preview or an applied plan amounts to.
import { normalizeFolderName } from './folder-names';
import type { PlannedMove } from './read-answer';

export interface AutoOrganizePlan {
  moves: PlannedMove[];
  newFolders: string[];
  skipped: { conversationId: string; reason: string }[];
}

export interface DistributionEntry {
  id: string;
  name: string;
  count: number;
  isNew: boolean;
}

export interface AutoOrganizeStats {
  totalUnfiled: number;
  foldersCreated: number;
  organized: number;
  leftUnfiled: number;
  skipped: number;
  touchedFolders: number;
  averageDistributionSize: number;
  distribution: DistributionEntry[];
}

const nameOrder = new Intl.Collator(undefined, { sensitivity: 'base' });

/** Later moves of a chat replace earlier ones; new folder names once by their normalised form. */
export function mergePlans(plans: readonly AutoOrganizePlan[]): AutoOrganizePlan {
  const moves = new Map<string, PlannedMove>();
  const newFolders = new Map<string, string>();
  const skipped = new Map<string, AutoOrganizePlan['skipped'][number]>();
  for (const plan of plans) {
    for (const move of plan.moves) {
      moves.delete(move.conversationId);
      moves.set(move.conversationId, move);
    }
    for (const name of plan.newFolders) {
      if (!newFolders.has(normalizeFolderName(name))) newFolders.set(normalizeFolderName(name), name);
    }
    for (const skip of plan.skipped) skipped.set(skip.conversationId, skip);
  }
  return { moves: [...moves.values()], newFolders: [...newFolders.values()], skipped: [...skipped.values()] };
}

export function planStats(
  moves: readonly PlannedMove[],
  totalUnfiled: number,
  foldersCreated: number,
  skipped: number,
): AutoOrganizeStats {
  const folders = new Map<string, DistributionEntry>();
  for (const move of moves) {
    const id = move.existingFolderId ?? `new:${normalizeFolderName(move.folderName)}`;
    const entry = folders.get(id) ?? { id, name: move.folderName, count: 0, isNew: !move.existingFolderId };
    entry.count += 1;
    folders.set(id, entry);
  }
  const distribution = [...folders.values()].sort(
    (a, b) => b.count - a.count || nameOrder.compare(a.name, b.name),
  );
  const touched = distribution.length;
  return {
    totalUnfiled,
    foldersCreated,
    organized: moves.length,
    leftUnfiled: totalUnfiled - moves.length,
    skipped,
    touchedFolders: touched,
    averageDistributionSize: touched === 0 ? 0 : Math.round((moves.length / touched) * 10) / 10,
    distribution,
  };
}
