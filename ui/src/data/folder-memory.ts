// A chat folder's memory: its learning switch, its default memory pack (mounted on the folder)
// and what that pack remembers.
import { getAppDb } from './app-db';
import { createId } from './ids';
import type { SqlRunner } from './sql-session';
import { SQL_NOW } from './time';

const NOT_FOUND = 'Folder not found.';

/** One remembered item of the folder pack's current revision. */
export interface FolderMemoryItem {
  /** The item's id in the pack state; none for an item stored without one. */
  id: string | null;
  kind: 'fact' | 'constraint' | 'decision' | 'task' | 'artifact';
  text: string;
}

interface FolderRow {
  name: string;
  default_pack_id: string | null;
  usable: number;
}

async function readFolder(db: SqlRunner, folderId: string): Promise<FolderRow> {
  const rows = await db.select<FolderRow & Record<string, unknown>>(
    `SELECT f.name, f.default_pack_id,
       EXISTS (SELECT 1 FROM memory_packs p WHERE p.id = f.default_pack_id AND p.archived = 0)
         AS usable
     FROM chat_folders f WHERE f.id = $1`,
    [folderId],
  );
  if (!rows[0]) throw new Error(NOT_FOUND);
  return rows[0];
}

/**
 * The folder's default pack: a new "<folder name> Folder Memory" when it has none or only a
 * missing or archived one; it is mounted on the folder.
 */
export async function ensureFolderMemoryPackById(folderId: string): Promise<string> {
  const db = await getAppDb();
  return db.transaction(async (tx) => {
    const folder = await readFolder(tx, folderId);
    let packId = folder.default_pack_id;
    if (!packId || Number(folder.usable) !== 1) {
      packId = createId();
      await tx.execute(
        `INSERT INTO memory_packs (id, title, archived, created_at, updated_at)
         VALUES ($1, $2, 0, ${SQL_NOW}, ${SQL_NOW})`,
        [packId, `${folder.name} Folder Memory`],
      );
      await tx.execute(
        `UPDATE chat_folders SET default_pack_id = $1, updated_at = ${SQL_NOW} WHERE id = $2`,
        [packId, folderId],
      );
    }
    await tx.execute(
      `INSERT OR IGNORE INTO memory_mounts (owner_type, owner_id, pack_id, created_at)
       VALUES ('folder', $1, $2, ${SQL_NOW})`,
      [folderId, packId],
    );
    return packId;
  });
}

/** The folder's name; "Folder not found." for an unknown folder. */
export async function getFolderName(folderId: string): Promise<string> {
  return (await readFolder(await getAppDb(), folderId)).name;
}

/** Stores the flag; switching learning on also makes sure the folder has its pack. */
export async function setFolderLearningEnabled(folderId: string, enabled: boolean): Promise<void> {
  const db = await getAppDb();
  await readFolder(db, folderId);
  await db.execute(
    `UPDATE chat_folders SET learning_enabled = $1, updated_at = ${SQL_NOW} WHERE id = $2`,
    [enabled ? 1 : 0, folderId],
  );
  if (enabled) await ensureFolderMemoryPackById(folderId);
}

type StateItem = { id?: unknown; key?: unknown; value?: unknown; title?: unknown; status?: unknown };

const LISTS: [string, FolderMemoryItem['kind']][] = [
  ['facts', 'fact'],
  ['constraints', 'constraint'],
  ['decisions', 'decision'],
  ['open_tasks', 'task'],
  ['artifacts', 'artifact'],
];

const text = (value: unknown) => (typeof value === 'string' ? value.trim() : '');

/** The items of a pack state that are not archived: "key: value", or a task's or artifact's title. */
export function folderMemoryItems(state: Record<string, unknown>): FolderMemoryItem[] {
  return LISTS.flatMap(([list, kind]) => {
    const entries = Array.isArray(state[list]) ? (state[list] as StateItem[]) : [];
    return entries.flatMap((entry) => {
      if (typeof entry !== 'object' || entry === null || entry.status === 'archived') return [];
      const key = text(entry.key);
      const value = text(entry.value);
      const shown = kind === 'task' || kind === 'artifact' ? text(entry.title) : key ? `${key}: ${value}` : value;
      return shown ? [{ id: text(entry.id) || null, kind, text: shown }] : [];
    });
  });
}

/** What the folder's usable default pack remembers now; nothing without one. */
export async function listFolderMemoryItems(folderId: string): Promise<FolderMemoryItem[]> {
  const db = await getAppDb();
  const rows = await db.select<{ state_json: string }>(
    `SELECT r.state_json FROM chat_folders f
     JOIN memory_packs p ON p.id = f.default_pack_id AND p.archived = 0
     JOIN memory_pack_revisions r ON r.id = p.current_revision_id
     WHERE f.id = $1`,
    [folderId],
  );
  if (!rows[0]) return [];
  let state: unknown;
  try {
    state = JSON.parse(rows[0].state_json);
  } catch {
    return [];
  }
  return typeof state === 'object' && state !== null ? folderMemoryItems(state as Record<string, unknown>) : [];
}
