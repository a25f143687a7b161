// Access to `chat_folders`, the nested folders that conversations are filed in.
import { getAppDb } from './app-db';
import { deleteConversationsMatching } from './conversations';
import { deleteStoredCopies } from './message-attachments';
import { inTreeOrder } from './chat-folder-order';
import { createId } from './ids';
import type { SqlRunner } from './sql-session';
import { SQL_NOW } from './time';

export interface ChatFolder {
  id: string;
  parentId: string | null;
  name: string;
  learningEnabled: boolean;
  defaultPackId: string | null;
  sortOrder: number;
  createdAt: string;
  updatedAt: string;
}

export interface ListedChatFolder extends ChatFolder {
  conversationCount: number;
  /** Pending folder-memory candidates. */
  pendingCandidateCount: number;
}

const NAME_REQUIRED = 'Folders need a name.';
const CONTAINS_ITSELF = 'A folder cannot contain itself.';
const NOT_FOUND = 'Folder not found.';

interface FolderRow {
  id: string;
  parent_id: string | null;
  name: string;
  learning_enabled: number;
  default_pack_id: string | null;
  sort_order: number;
  created_at: string;
  updated_at: string;
}

interface ListedFolderRow extends FolderRow {
  conversation_count: number;
  pending_candidate_count: number;
}

const folderColumns = `f.id, f.parent_id, f.name, f.learning_enabled, f.default_pack_id,
  f.sort_order, f.created_at, f.updated_at`;

function toFolder(row: FolderRow): ChatFolder {
  return {
    id: row.id,
    parentId: row.parent_id,
    name: row.name,
    learningEnabled: Number(row.learning_enabled) === 1,
    defaultPackId: row.default_pack_id,
    sortOrder: Number(row.sort_order),
    createdAt: row.created_at,
    updatedAt: row.updated_at,
  };
}

async function readFolder(db: SqlRunner, id: string): Promise<ChatFolder | null> {
  const rows = await db.select<FolderRow & Record<string, unknown>>(
    `SELECT ${folderColumns} FROM chat_folders f WHERE f.id = $1`,
    [id],
  );
  return rows[0] ? toFolder(rows[0]) : null;
}

// The count bound ends the walk on a loop of parents.
async function readLineage(db: SqlRunner, id: string): Promise<ChatFolder[]> {
  const rows = await db.select<FolderRow & Record<string, unknown>>(
    `WITH RECURSIVE lineage(id, parent_id, depth) AS (
       SELECT id, parent_id, 0 FROM chat_folders WHERE id = $1
       UNION ALL
       SELECT f.id, f.parent_id, l.depth + 1
       FROM chat_folders f JOIN lineage l ON f.id = l.parent_id
       WHERE l.depth < (SELECT COUNT(*) FROM chat_folders))
     SELECT ${folderColumns} FROM lineage l JOIN chat_folders f ON f.id = l.id
     GROUP BY f.id ORDER BY MIN(l.depth) DESC`,
    [id],
  );
  return rows.map(toFolder);
}

/** Every folder with its numbers of conversations and pending memory candidates, in tree order. */
export async function listChatFolders(): Promise<ListedChatFolder[]> {
  const db = await getAppDb();
  const rows = await db.select<ListedFolderRow & Record<string, unknown>>(
    `SELECT ${folderColumns},
       (SELECT COUNT(*) FROM conversations c WHERE c.folder_id = f.id) AS conversation_count,
       (SELECT COUNT(*) FROM folder_memory_candidates m
        WHERE m.folder_id = f.id AND m.status = 'pending') AS pending_candidate_count
     FROM chat_folders f`,
  );
  return inTreeOrder(
    rows.map((row) => ({
      ...toFolder(row),
      conversationCount: Number(row.conversation_count),
      pendingCandidateCount: Number(row.pending_candidate_count),
    })),
  );
}

export async function getChatFolder(id: string): Promise<ChatFolder | null> {
  return readFolder(await getAppDb(), id);
}

/** The folder and its ancestors, root first; empty for an unknown folder. */
export async function getChatFolderLineage(id: string): Promise<ChatFolder[]> {
  return readLineage(await getAppDb(), id);
}

function trimmedName(name: string): string {
  const trimmed = name.trim();
  if (!trimmed) throw new Error(NAME_REQUIRED);
  return trimmed;
}

/** Refuses a parent that is missing, or that is the folder itself or one of its sub-folders. */
async function checkParent(db: SqlRunner, folderId: string, parentId: string): Promise<void> {
  if (parentId === folderId) throw new Error(CONTAINS_ITSELF);
  const lineage = await readLineage(db, parentId);
  if (lineage.length === 0) throw new Error(NOT_FOUND);
  if (lineage.some((folder) => folder.id === folderId)) throw new Error(CONTAINS_ITSELF);
}

export interface NewChatFolder {
  id?: string;
  parentId?: string | null;
  name: string;
  learningEnabled?: boolean;
}

/** Creates the folder last among its siblings' sort orders. */
export async function createChatFolder(input: NewChatFolder): Promise<ChatFolder> {
  const name = trimmedName(input.name);
  const id = input.id ?? createId();
  const parentId = input.parentId ?? null;
  const db = await getAppDb();
  await db.transaction(async (tx) => {
    if (parentId !== null) await checkParent(tx, id, parentId);
    await tx.execute(
      `INSERT INTO chat_folders (id, parent_id, name, learning_enabled, sort_order, created_at,
         updated_at)
       VALUES ($1, $2, $3, $4,
         (SELECT COALESCE(MAX(sort_order) + 1, 0) FROM chat_folders WHERE parent_id IS $2),
         ${SQL_NOW}, ${SQL_NOW})`,
      [id, parentId, name, input.learningEnabled ? 1 : 0],
    );
  });
  const saved = await readFolder(db, id);
  if (!saved) throw new Error('Failed to load saved folder.');
  return saved;
}

export interface ChatFolderChange {
  id: string;
  parentId?: string | null;
  name?: string;
  learningEnabled?: boolean;
  defaultPackId?: string | null;
  sortOrder?: number;
}

type ChangedField = Exclude<keyof ChatFolderChange, 'id'>;

const changeColumns: Record<ChangedField, string> = {
  parentId: 'parent_id',
  name: 'name',
  learningEnabled: 'learning_enabled',
  defaultPackId: 'default_pack_id',
  sortOrder: 'sort_order',
};

function storedValue(change: ChatFolderChange, field: ChangedField): unknown {
  if (field === 'name') return trimmedName(change.name ?? '');
  if (field === 'learningEnabled') return change.learningEnabled ? 1 : 0;
  return change[field];
}

/** Writes only the given fields, with `updated_at` now; without any it reads the folder. */
export async function updateChatFolder(change: ChatFolderChange): Promise<ChatFolder> {
  const fields = (Object.keys(changeColumns) as ChangedField[]).filter(
    (field) => change[field] !== undefined,
  );
  const values = fields.map((field) => storedValue(change, field));
  const db = await getAppDb();
  if (fields.length === 0) {
    const folder = await readFolder(db, change.id);
    if (!folder) throw new Error(NOT_FOUND);
    return folder;
  }
  const sets = fields.map((field, index) => `${changeColumns[field]} = $${index + 1}`);
  await db.transaction(async (tx) => {
    if (!(await readFolder(tx, change.id))) throw new Error(NOT_FOUND);
    if (typeof change.parentId === 'string') await checkParent(tx, change.id, change.parentId);
    await tx.execute(
      `UPDATE chat_folders SET ${sets.join(', ')}, updated_at = ${SQL_NOW}
       WHERE id = $${values.length + 1}`,
      [...values, change.id],
    );
  });
  const saved = await readFolder(db, change.id);
  if (!saved) throw new Error('Failed to reload folder.');
  return saved;
}

export interface ChatFolderDeletion {
  /** Deletes the folder's own conversations with their sessions instead of unfiling them. */
  deleteConversations?: boolean;
}

/**
 * In one transaction: archives the folder's default memory pack when no other owner mounts it,
 * removes the folder's mounts, optionally its conversations, and the folder; its sub-folders
 * become roots and its remaining conversations unfiled.
 */
export async function deleteChatFolder(
  id: string,
  options: ChatFolderDeletion = {},
): Promise<void> {
  const db = await getAppDb();
  const copies = await db.transaction(async (tx) => {
    const folder = await readFolder(tx, id);
    if (!folder) throw new Error(NOT_FOUND);
    if (folder.defaultPackId) {
      await tx.execute(
        `UPDATE memory_packs SET archived = 1, updated_at = ${SQL_NOW}
         WHERE id = $1 AND NOT EXISTS (SELECT 1 FROM memory_mounts m
           WHERE m.pack_id = $1 AND NOT (m.owner_type = 'folder' AND m.owner_id = $2))`,
        [folder.defaultPackId, id],
      );
    }
    await tx.execute("DELETE FROM memory_mounts WHERE owner_type = 'folder' AND owner_id = $1", [
      id,
    ]);
    const deleted = options.deleteConversations
      ? await deleteConversationsMatching(tx, 'c.folder_id = $1', [id])
      : [];
    await tx.execute('DELETE FROM chat_folders WHERE id = $1', [id]);
    return deleted;
  });
  await deleteStoredCopies(copies);
}
