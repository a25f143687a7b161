// The conversation, message and session rows as the conversation tools show them to the model:
// the stored columns under their own names, JSON columns parsed.
import { getAppDb } from '../../data/app-db';

export interface ConversationSummary {
  id: string;
  title: string;
  workspace_path: string | null;
  provider_id: string | null;
  model: string | null;
  system_prompt: string | null;
  bot_id: string | null;
  session_id: string | null;
  created_at: string;
  updated_at: string;
}

const SUMMARY_COLUMNS = `id, title, workspace_path, provider_id, model, system_prompt, bot_id,
  session_id, created_at, updated_at`;

export async function readConversationSummaries(): Promise<ConversationSummary[]> {
  const db = await getAppDb();
  return db.select<ConversationSummary & Record<string, unknown>>(
    `SELECT ${SUMMARY_COLUMNS} FROM conversations`,
  );
}

export async function readConversationSummary(id: string): Promise<ConversationSummary | null> {
  const db = await getAppDb();
  const rows = await db.select<ConversationSummary & Record<string, unknown>>(
    `SELECT ${SUMMARY_COLUMNS} FROM conversations WHERE id = $1`,
    [id],
  );
  return rows[0] ?? null;
}

/** The parsed JSON of a column, or its raw text when it is not JSON. */
function parsedOrRaw(text: string | null): unknown {
  if (text === null) return null;
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

interface MessageRow {
  id: string;
  role: string;
  content: string;
  tool_calls: string | null;
  metadata: string | null;
  sequence: number;
  created_at: string;
}

export async function readConversationMessages(conversationId: string) {
  const db = await getAppDb();
  const rows = await db.select<MessageRow & Record<string, unknown>>(
    `SELECT id, role, content, tool_calls, metadata, sequence, created_at FROM messages
     WHERE conversation_id = $1 ORDER BY sequence`,
    [conversationId],
  );
  return rows.map((row) => ({
    ...row,
    tool_calls: parsedOrRaw(row.tool_calls),
    metadata: parsedOrRaw(row.metadata),
  }));
}

interface SessionRow {
  id: string;
  kind: string;
  bot_id: string | null;
  scope_key: string | null;
  status: string;
  state_json: string | null;
  created_at: string;
  updated_at: string;
  last_used_at: string;
  archived_at: string | null;
}

/** The session as shown, with its stored state text for reading its activity. */
export async function readSession(id: string) {
  const db = await getAppDb();
  const rows = await db.select<SessionRow & Record<string, unknown>>(
    `SELECT id, kind, bot_id, scope_key, status, state_json, created_at, updated_at,
       last_used_at, archived_at FROM sessions WHERE id = $1`,
    [id],
  );
  const row = rows[0];
  if (!row) return null;
  const summary = {
    id: row.id,
    kind: row.kind,
    bot_id: row.bot_id,
    scope_key: row.scope_key,
    status: row.status,
    state: parsedOrRaw(row.state_json),
    created_at: row.created_at,
    updated_at: row.updated_at,
    last_used_at: row.last_used_at,
    archived_at: row.archived_at,
  };
  return { summary, stateJson: row.state_json };
}
