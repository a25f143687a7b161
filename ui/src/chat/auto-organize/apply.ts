// Applying an auto-organize preview: the new folders, then the moves.
import { normalizeFolderName } from './folder-names';
import { planStats, type AutoOrganizePlan, type AutoOrganizeStats } from './plan-stats';
import type { AutoOrganizeProgress, OrganizeFolder } from './preview';
import type { PlannedMove } from './read-answer';

const MOVE_GROUP = 25;

export interface ApplyDeps {
  createFolder(name: string): Promise<{ id: string; name: string }>;
  moveChat(conversationId: string, folderId: string): Promise<void>;
  /** Reloads conversations, folders and the memory context. */
  reload(): Promise<void>;
}

export interface ApplyInput {
  plan: AutoOrganizePlan;
  folders: readonly OrganizeFolder[];
  totalUnfiled: number;
  onProgress?: (progress: AutoOrganizeProgress) => void;
}

export interface ApplyResult {
  stats: AutoOrganizeStats;
  skipped: { conversationId: string; reason: string }[];
  createdFolders: { id: string; name: string }[];
}

export async function applyAutoOrganize(input: ApplyInput, deps: ApplyDeps): Promise<ApplyResult> {
  const report = (message: string) => input.onProgress?.({ message });
  report('Creating folders.');
  const byName = new Map(input.folders.map((folder) => [normalizeFolderName(folder.name), folder.id]));
  const createdFolders: ApplyResult['createdFolders'] = [];
  for (const name of input.plan.newFolders) {
    if (byName.has(normalizeFolderName(name))) continue;
    const created = await deps.createFolder(name);
    createdFolders.push(created);
    byName.set(normalizeFolderName(name), created.id);
  }
  const existing = new Set(input.folders.map((folder) => folder.id));
  const skipped: ApplyResult['skipped'] = [];
  const resolved: (PlannedMove & { folderId: string })[] = [];
  for (const move of input.plan.moves) {
    const folderId =
      move.existingFolderId && existing.has(move.existingFolderId)
        ? move.existingFolderId
        : move.newFolderName
          ? byName.get(normalizeFolderName(move.newFolderName))
          : undefined;
    if (folderId) resolved.push({ ...move, folderId });
    else skipped.push({ conversationId: move.conversationId, reason: 'Target folder was not available.' });
  }
  report('Moving chats.');
  const moved: PlannedMove[] = [];
  for (let start = 0; start < resolved.length; start += MOVE_GROUP) {
    for (const move of resolved.slice(start, start + MOVE_GROUP)) {
      try {
        await deps.moveChat(move.conversationId, move.folderId);
        moved.push(move);
      } catch {
        skipped.push({ conversationId: move.conversationId, reason: 'Could not move this chat.' });
      }
    }
    report(`Moving chats: ${Math.min(start + MOVE_GROUP, resolved.length)} of ${resolved.length}.`);
  }
  report('Organization complete.');
  await deps.reload();
  return {
    stats: planStats(moved, input.totalUnfiled, createdFolders.length, skipped.length),
    skipped,
    createdFolders,
  };
}
