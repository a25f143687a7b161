// Rows of `assistant_turn_drafts`: what a streaming answer had produced, kept until it is stored.
import { getAppDb } from './app-db';
import { SQL_NOW } from './time';

export interface StoredTurnDraft {
  id: string;
  conversationId: string;
  /** The JSON text as stored; readers decide whether it parses. */
  payload: string;
  createdAt: string;
  updatedAt: string;
}

interface DraftRow {
  id: string;
  conversation_id: string;
  payload: string;
  created_at: string;
  updated_at: string;
}

/** Inserts the draft of an assistant message, or replaces its payload. */
export async function saveTurnDraft(
  id: string,
  conversationId: string,
  payload: unknown,
): Promise<void> {
  const db = await getAppDb();
  await db.execute(
    `INSERT INTO assistant_turn_drafts (id, conversation_id, payload, created_at, updated_at)
     VALUES ($1, $2, $3, ${SQL_NOW}, ${SQL_NOW})
     ON CONFLICT(id) DO UPDATE SET payload = excluded.payload, updated_at = excluded.updated_at`,
    [id, conversationId, JSON.stringify(payload)],
  );
}

/** The conversation's drafts, oldest update first. */
export async function listTurnDrafts(conversationId: string): Promise<StoredTurnDraft[]> {
  const db = await getAppDb();
  const rows = await db.select<DraftRow & Record<string, unknown>>(
    `SELECT id, conversation_id, payload, created_at, updated_at FROM assistant_turn_drafts
     WHERE conversation_id = $1 ORDER BY updated_at, id`,
    [conversationId],
  );
  return rows.map((row) => ({
    id: row.id,
    conversationId: row.conversation_id,
    payload: row.payload,
    createdAt: row.created_at,
    updatedAt: row.updated_at,
  }));
}

export async function deleteTurnDraft(id: string): Promise<void> {
  const db = await getAppDb();
  await db.execute('DELETE FROM assistant_turn_drafts WHERE id = $1', [id]);
}
