// Access to `conversations` for the conversation store and the screens.
import { getAppDb } from './app-db';
import { createId } from './ids';
import { deleteSessionRow, insertSession } from './sessions';
import { SQL_NOW } from './time';

export interface Conversation {
  id: string;
  title: string;
  workspacePath: string | null;
  providerId: string | null;
  model: string | null;
  workingStyle: string | null;
  folderId: string | null;
  botId: string | null;
  sessionId: string | null;
  sessionKind: string | null;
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
  provider_id: string | null;
  model: string | null;
  working_style: string | null;
  folder_id: string | null;
  bot_id: string | null;
  session_id: string | null;
  session_kind: string | null;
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
    providerId: row.provider_id,
    model: row.model,
    workingStyle: row.working_style,
    folderId: row.folder_id,
    botId: row.bot_id,
    sessionId: row.session_id,
    sessionKind: row.session_kind,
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

const selectConversations = `SELECT c.id, c.title, c.workspace_path, c.provider_id, c.model,
    c.working_style, c.folder_id, c.bot_id, c.session_id, s.kind AS session_kind, c.pinned_at,
    c.created_at, c.updated_at,
    (SELECT COUNT(*) FROM messages m WHERE m.conversation_id = c.id) AS message_count
  FROM conversations c LEFT JOIN sessions s ON s.id = c.session_id`;

/** Every listed conversation: pinned first (newest pin first), then newest update first. */
export async function listConversations(): Promise<Conversation[]> {
  const db = await getAppDb();
  const rows = await db.select<ConversationRow & Record<string, unknown>>(
    `${selectConversations} WHERE ${notDavirResult}
     ORDER BY c.pinned_at IS NULL, c.pinned_at DESC, c.updated_at DESC`,
  );
  return rows.map(toConversation);
}

export async function getConversation(id: string): Promise<Conversation | null> {
  const db = await getAppDb();
  const rows = await db.select<ConversationRow & Record<string, unknown>>(
    `${selectConversations} WHERE c.id = $1`,
    [id],
  );
  return rows[0] ? toConversation(rows[0]) : null;
}

export interface NewConversation {
  workspacePath?: string | null;
  providerId?: string | null;
  model?: string | null;
  workingStyle?: string | null;
  folderId?: string | null;
  botId?: string | null;
}

/**
 * Creates the session (same id) and then the conversation; a failing conversation insert
 * removes the session again.
 */
export async function createConversation(input: NewConversation): Promise<Conversation> {
  const db = await getAppDb();
  const id = createId();
  await insertSession(db, {
    id,
    kind: input.botId ? 'bot' : 'chat',
    botId: input.botId ?? null,
    state: {
      lastProviderId: input.providerId ?? null,
      lastModel: input.model ?? null,
      lastWorkspacePath: input.workspacePath ?? null,
    },
  });
  try {
    await db.execute(
      `INSERT INTO conversations (id, title, workspace_path, provider_id, model, working_style,
         folder_id, bot_id, session_id, created_at, updated_at)
       VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $1, ${SQL_NOW}, ${SQL_NOW})`,
      [
        id,
        NEW_CONVERSATION_TITLE,
        input.workspacePath ?? null,
        input.providerId ?? null,
        input.model ?? null,
        input.botId ? null : (input.workingStyle ?? null),
        input.folderId ?? null,
        input.botId ?? null,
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

/** Deletes the conversation and then its session. */
export async function deleteConversation(id: string): Promise<void> {
  const db = await getAppDb();
  const rows = await db.select<{ session_id: string | null }>(
    'SELECT session_id FROM conversations WHERE id = $1',
    [id],
  );
  await db.execute('DELETE FROM conversations WHERE id = $1', [id]);
  const sessionId = rows[0]?.session_id;
  if (sessionId) await deleteSessionRow(db, sessionId);
}

/** Untitled chats without agent and without messages, except `keepId`, with their sessions. */
export async function deleteEmptyConversations(keepId?: string | null): Promise<void> {
  const db = await getAppDb();
  const rows = await db.select<{ id: string; session_id: string | null }>(
    `SELECT c.id, c.session_id FROM conversations c
     WHERE c.title = $1 AND c.bot_id IS NULL AND c.id <> $2
       AND NOT EXISTS (SELECT 1 FROM messages m WHERE m.conversation_id = c.id)`,
    [NEW_CONVERSATION_TITLE, keepId ?? ''],
  );
  for (const row of rows) {
    await db.execute('DELETE FROM conversations WHERE id = $1', [row.id]);
    if (row.session_id) await deleteSessionRow(db, row.session_id);
  }
}
