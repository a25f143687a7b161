// Access to `conversations` for the conversation store and the screens.
import type { DirectoryAccessEntry } from '../lib/paths';
import { getAppDb } from './app-db';
import { normalizeDirectoryAccess, readStoredDirectoryAccess } from './directory-access';
import { createId } from './ids';
import { attachmentStoragePaths, deleteStoredCopies } from './message-attachments';
import { deleteSessionRow, insertSession, selectionState } from './sessions';
import type { SqlRunner, SqlValues } from './sql-session';
import { parseStoredJson } from './stored-json';
import { composerDraftSettingKey } from './settings';
import { SQL_NOW } from './time';

export interface Conversation {
  id: string;
  title: string;
  workspacePath: string | null;
  /** The extra folders (`directory_access_json`); [] when unset or unreadable. */
  directoryAccess: DirectoryAccessEntry[];
  providerId: string | null;
  model: string | null;
  workingStyle: string | null;
  folderId: string | null;
  botId: string | null;
  sessionId: string | null;
  /** Of the conversation's session; null without one. */
  sessionKind: string | null;
  sessionScopeKey: string | null;
  sessionBotId: string | null;
  pinnedAt: string | null;
  createdAt: string;
  updatedAt: string;
  messageCount: number;
}

export const NEW_CONVERSATION_TITLE = 'New Conversation';

interface ConversationRow {
  id: string;
  title: string;
  workspace_path: string | null;
  directory_access_json: string | null;
  provider_id: string | null;
  model: string | null;
  working_style: string | null;
  folder_id: string | null;
  bot_id: string | null;
  session_id: string | null;
  session_kind: string | null;
  session_scope_key: string | null;
  session_bot_id: string | null;
  pinned_at: string | null;
  created_at: string;
  updated_at: string;
  message_count: number;
}

function toConversation(row: ConversationRow): Conversation {
  return {
    id: row.id,
    title: row.title,
    workspacePath: row.workspace_path,
    directoryAccess: readStoredDirectoryAccess(row.directory_access_json),
    providerId: row.provider_id,
    model: row.model,
    workingStyle: row.working_style,
    folderId: row.folder_id,
    botId: row.bot_id,
    sessionId: row.session_id,
    sessionKind: row.session_kind,
    sessionScopeKey: row.session_scope_key,
    sessionBotId: row.session_bot_id,
    pinnedAt: row.pinned_at,
    createdAt: row.created_at,
    updatedAt: row.updated_at,
    messageCount: Number(row.message_count ?? 0),
  };
}

// Conversations that hold the result of the Davir refresh job stay out of the lists.
const notDavirResult = `c.id NOT IN (
  SELECT json_extract(d.result_json, '$.conversation_id') FROM scheduled_job_dispatches d
  WHERE d.resource_kind = 'pulse' AND d.resource_id = 'refresh' AND json_valid(d.result_json)
    AND json_extract(d.result_json, '$.conversation_id') IS NOT NULL)`;

const hasMessages = 'EXISTS (SELECT 1 FROM messages m WHERE m.conversation_id = c.id)';

const untitledWithoutMessages = `c.title = '${NEW_CONVERSATION_TITLE}' AND NOT ${hasMessages}`;

// An untouched chat: untitled, no workspace, no agent, no agent session, no messages.
const untouchedChat = `${untitledWithoutMessages} AND c.workspace_path IS NULL
  AND c.bot_id IS NULL AND (s.id IS NULL OR (s.kind = 'chat' AND s.bot_id IS NULL))`;

const selectConversations = `SELECT c.id, c.title, c.workspace_path, c.directory_access_json,
    c.provider_id, c.model,
    c.working_style, c.folder_id, c.bot_id, c.session_id, s.kind AS session_kind,
    s.scope_key AS session_scope_key, s.bot_id AS session_bot_id, c.pinned_at,
    c.created_at, c.updated_at,
    (SELECT COUNT(*) FROM messages m WHERE m.conversation_id = c.id) AS message_count
  FROM conversations c LEFT JOIN sessions s ON s.id = c.session_id`;

/**
 * The order of the conversation list, and its only statement: pinned first (newest pin first),
 * then newest update first; the id decides between equal times, so that a conversation read on
 * its own goes where the whole list puts it.
 */
export function compareListed(a: Conversation, b: Conversation): number {
  if ((a.pinnedAt === null) !== (b.pinnedAt === null)) return a.pinnedAt === null ? 1 : -1;
  return (
    descending(a.pinnedAt ?? '', b.pinnedAt ?? '') ||
    descending(a.updatedAt, b.updatedAt) ||
    (a.id < b.id ? -1 : a.id > b.id ? 1 : 0)
  );
}

const descending = (a: string, b: string) => (a > b ? -1 : a < b ? 1 : 0);

/** Every listed conversation, in compareListed's order. */
export async function listConversations(): Promise<Conversation[]> {
  const db = await getAppDb();
  const rows = await db.select<ConversationRow & Record<string, unknown>>(
    `${selectConversations} WHERE ${notDavirResult}`,
  );
  return rows.map(toConversation).sort(compareListed);
}

/** Conversations without folder that have messages, the Davir results left out. */
export async function countVisibleUnfiledConversations(): Promise<number> {
  const db = await getAppDb();
  const rows = await db.select<{ count: number }>(
    `SELECT COUNT(*) AS count FROM conversations c
     WHERE c.folder_id IS NULL AND ${hasMessages} AND ${notDavirResult}`,
  );
  return Number(rows[0]?.count ?? 0);
}

async function findConversation(
  condition: string,
  values: SqlValues,
  order = '',
): Promise<Conversation | null> {
  const db = await getAppDb();
  const rows = await db.select<ConversationRow & Record<string, unknown>>(
    `${selectConversations} WHERE ${condition} ${order} LIMIT 1`,
    values,
  );
  return rows[0] ? toConversation(rows[0]) : null;
}

export function getConversation(id: string): Promise<Conversation | null> {
  return findConversation('c.id = $1', [id]);
}

/** The conversation as listConversations gives it; null when the list leaves it out. */
export function getListedConversation(id: string): Promise<Conversation | null> {
  return findConversation(`c.id = $1 AND ${notDavirResult}`, [id]);
}

export function getConversationBySessionId(sessionId: string): Promise<Conversation | null> {
  return findConversation('c.session_id = $1', [sessionId]);
}

/** The untouched chat that was updated last. */
export function getLatestEmptyConversation(): Promise<Conversation | null> {
  return getReusableEmptyConversation(null);
}

/** The active conversation when it is an untouched chat, else the latest untouched chat. */
export function getReusableEmptyConversation(
  activeId: string | null,
): Promise<Conversation | null> {
  return findConversation(
    untouchedChat,
    [activeId],
    'ORDER BY c.id IS $1 DESC, c.updated_at DESC, c.created_at DESC',
  );
}

export interface NewConversation {
  workspacePath?: string | null;
  directoryAccess?: readonly DirectoryAccessEntry[];
  providerId?: string | null;
  model?: string | null;
  workingStyle?: string | null;
  folderId?: string | null;
  botId?: string | null;
  /** The id of the conversation and its session; a new record id when not given. */
  id?: string;
  title?: string;
  /** An agent's place the conversation belongs to (its session's `scope_key`). */
  scopeKey?: string | null;
  searchLensEnabled?: boolean;
  dataProtectionEnabled?: boolean;
  dataProtectionToolOutputsEnabled?: boolean;
}

/**
 * Creates the session (same id) and then the conversation; a failing conversation insert
 * removes the session again.
 */
export async function createConversation(input: NewConversation): Promise<Conversation> {
  const db = await getAppDb();
  const id = input.id ?? createId();
  await insertSession(db, {
    id,
    kind: input.botId ? 'bot' : 'chat',
    botId: input.botId ?? null,
    scopeKey: input.scopeKey ?? null,
    state: selectionState({
      providerId: input.providerId ?? null,
      model: input.model ?? null,
      workspacePath: input.workspacePath ?? null,
    }),
  });
  try {
    await db.execute(
      `INSERT INTO conversations (id, title, workspace_path, directory_access_json, provider_id,
         model, working_style, folder_id, bot_id, session_id, search_lens_enabled,
         data_protection_enabled, data_protection_tool_outputs_enabled, created_at, updated_at)
       VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $1, $10, $11, $12, ${SQL_NOW}, ${SQL_NOW})`,
      [
        id,
        input.title ?? NEW_CONVERSATION_TITLE,
        input.workspacePath ?? null,
        JSON.stringify(
          normalizeDirectoryAccess(input.directoryAccess ?? [], input.workspacePath ?? null),
        ),
        input.providerId ?? null,
        input.model ?? null,
        input.botId ? null : (input.workingStyle ?? null),
        input.folderId ?? null,
        input.botId ?? null,
        input.searchLensEnabled === false ? 0 : 1,
        input.dataProtectionEnabled ? 1 : 0,
        input.dataProtectionToolOutputsEnabled ? 1 : 0,
      ],
    );
  } catch (error) {
    await deleteSessionRow(db, id).catch(() => undefined);
    throw error;
  }
  const created = await getConversation(id);
  if (!created) throw new Error(`Conversation ${id} not found`);
  return created;
}

/** Sets `updated_at` to now. */
export async function touchConversation(id: string): Promise<void> {
  const db = await getAppDb();
  await db.execute(`UPDATE conversations SET updated_at = ${SQL_NOW} WHERE id = $1`, [id]);
}

/** Sets `pinned_at` to now, or clears it. */
export async function setConversationPinned(id: string, pinned: boolean): Promise<void> {
  const db = await getAppDb();
  const pinnedAt = pinned ? SQL_NOW : 'NULL';
  await db.execute(`UPDATE conversations SET pinned_at = ${pinnedAt} WHERE id = $1`, [id]);
}

/**
 * Inside a transaction: deletes the conversations matching `condition` (over `c`, the
 * conversation, and `s`, its session) and then their sessions. Answers the stored copies of
 * their attachments, for the caller to remove once the transaction is committed.
 */
export async function deleteConversationsMatching(
  tx: SqlRunner,
  condition: string,
  values: SqlValues,
): Promise<string[]> {
  const rows = await tx.select<{ id: string; session_id: string | null }>(
    `SELECT c.id, c.session_id FROM conversations c LEFT JOIN sessions s ON s.id = c.session_id
     WHERE ${condition}`,
    values,
  );
  const copies = await attachmentStoragePaths(
    tx,
    'conversation_id',
    rows.map((row) => row.id),
  );
  for (const row of rows) {
    await tx.execute('DELETE FROM conversations WHERE id = $1', [row.id]);
    await tx.execute('DELETE FROM settings WHERE key = $1', [composerDraftSettingKey(row.id)]);
    if (row.session_id) await deleteSessionRow(tx, row.session_id);
  }
  return copies;
}

async function deleteConversationsWhere(condition: string, values: SqlValues): Promise<void> {
  const db = await getAppDb();
  const copies = await db.transaction((tx) => deleteConversationsMatching(tx, condition, values));
  await deleteStoredCopies(copies);
}

/** Deletes the conversation and then its session. */
export function deleteConversation(id: string): Promise<void> {
  return deleteConversationsWhere('c.id = $1', [id]);
}

/**
 * Untitled chats without agent and without messages (no session, or a chat session without
 * agent), except `keepId`, with their sessions.
 */
export function deleteEmptyConversations(keepId?: string | null): Promise<void> {
  return deleteConversationsWhere(
    `${untitledWithoutMessages} AND c.bot_id IS NULL
       AND (s.id IS NULL OR (s.kind = 'chat' AND s.bot_id IS NULL)) AND c.id IS NOT $1`,
    [keepId ?? null],
  );
}

/** Untitled conversations of one agent scope without messages, except `keepId`. */
export function deleteEmptyBotConversations(
  botId: string,
  scopeKey: string,
  keepId?: string | null,
): Promise<void> {
  return deleteConversationsWhere(
    `${untitledWithoutMessages} AND s.bot_id = $1 AND s.scope_key = $2 AND c.id IS NOT $3`,
    [botId, scopeKey, keepId ?? null],
  );
}

export interface ConversationFields {
  title?: string;
  workspacePath?: string | null;
  /** Normalised against the given workspace, else the stored one. */
  directoryAccess?: readonly DirectoryAccessEntry[];
  providerId?: string | null;
  model?: string | null;
  workingStyle?: string | null;
  systemPrompt?: string | null;
  folderId?: string | null;
  computerUseEnabled?: boolean;
  searchLensEnabled?: boolean;
  dataProtectionEnabled?: boolean;
  dataProtectionToolOutputsEnabled?: boolean;
  sessionId?: string | null;
  botId?: string | null;
}

const fieldColumns: Record<keyof ConversationFields, string> = {
  title: 'title',
  workspacePath: 'workspace_path',
  directoryAccess: 'directory_access_json',
  providerId: 'provider_id',
  model: 'model',
  workingStyle: 'working_style',
  systemPrompt: 'system_prompt',
  folderId: 'folder_id',
  computerUseEnabled: 'computer_use_enabled',
  searchLensEnabled: 'search_lens_enabled',
  dataProtectionEnabled: 'data_protection_enabled',
  dataProtectionToolOutputsEnabled: 'data_protection_tool_outputs_enabled',
  sessionId: 'session_id',
  botId: 'bot_id',
};

async function storedWorkspacePath(id: string): Promise<string | null> {
  const db = await getAppDb();
  const rows = await db.select<{ workspace_path: string | null }>(
    'SELECT workspace_path FROM conversations WHERE id = $1',
    [id],
  );
  return rows[0]?.workspace_path ?? null;
}

async function columnValue(id: string, key: keyof ConversationFields, fields: ConversationFields) {
  const value = fields[key];
  if (typeof value === 'boolean') return value ? 1 : 0;
  if (key !== 'directoryAccess') return value;
  const workspace =
    fields.workspacePath !== undefined ? fields.workspacePath : await storedWorkspacePath(id);
  return JSON.stringify(normalizeDirectoryAccess(fields.directoryAccess ?? [], workspace));
}

/**
 * Changes the given columns together with `updated_at`. With `onlyWhenChanged`, nothing is
 * written when the columns hold these values already.
 */
export async function updateConversation(
  id: string,
  fields: ConversationFields,
  options: { onlyWhenChanged?: boolean } = {},
): Promise<void> {
  const keys = (Object.keys(fieldColumns) as (keyof ConversationFields)[]).filter(
    (key) => fields[key] !== undefined,
  );
  if (keys.length === 0) return;
  const values = await Promise.all(keys.map((key) => columnValue(id, key, fields)));
  const columns = keys.map((key) => fieldColumns[key]);
  const sets = columns.map((column, index) => `${column} = $${index + 1}`);
  const changed = columns.map((column, index) => `${column} IS NOT $${index + 1}`);
  const idParameter = `$${values.length + 1}`;
  const db = await getAppDb();
  await db.execute(
    `UPDATE conversations SET ${sets.join(', ')}, updated_at = ${SQL_NOW}
     WHERE id = ${idParameter}${options.onlyWhenChanged ? ` AND (${changed.join(' OR ')})` : ''}`,
    [...values, id],
  );
}

export interface ConversationDirectories {
  workspacePath: string | null;
  /** The parsed `directory_access_json` ([] when unset). */
  directoryAccess: unknown;
}

/** The stored workspace and directory access list, or null without a row. */
export async function readConversationDirectories(
  id: string,
): Promise<ConversationDirectories | null> {
  const db = await getAppDb();
  const rows = await db.select<{
    workspace_path: string | null;
    directory_access_json: string | null;
  }>('SELECT workspace_path, directory_access_json FROM conversations WHERE id = $1', [id]);
  const row = rows[0];
  if (!row) return null;
  return {
    workspacePath: row.workspace_path,
    directoryAccess: parseStoredJson(row.directory_access_json) ?? [],
  };
}

/** The stored directory access list (parsed `directory_access_json`), or null without a row. */
export async function readDirectoryAccess(id: string): Promise<unknown> {
  return (await readConversationDirectories(id))?.directoryAccess ?? null;
}
