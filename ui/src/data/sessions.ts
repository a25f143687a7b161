// Rows of `sessions`: the agent loop's state of a conversation.
import { createId } from './ids';
import type { SqlRunner } from './sql-session';
import { SQL_NOW } from './time';

export type SessionKind = 'chat' | 'bot';

export interface NewSession {
  id?: string;
  kind: SessionKind;
  botId?: string | null;
  scopeKey?: string | null;
  status?: 'active' | 'archived';
  state?: Record<string, unknown>;
}

/** Inserts a session with all three times now; returns the stored row. */
export async function insertSession(db: SqlRunner, session: NewSession): Promise<SessionRecord> {
  const id = session.id ?? createId();
  await db.execute(
    `INSERT INTO sessions (id, kind, bot_id, scope_key, status, state_json, created_at, updated_at, last_used_at)
     VALUES ($1, $2, $3, $4, $5, $6, ${SQL_NOW}, ${SQL_NOW}, ${SQL_NOW})`,
    [
      id,
      session.kind,
      session.botId ?? null,
      session.scopeKey ?? null,
      session.status ?? 'active',
      JSON.stringify(session.state ?? {}),
    ],
  );
  return reloadSession(db, id, 'creation');
}

export async function deleteSessionRow(db: SqlRunner, id: string): Promise<void> {
  await db.execute('DELETE FROM sessions WHERE id = $1', [id]);
}

export interface SessionRecord {
  id: string;
  kind: SessionKind;
  botId: string | null;
  scopeKey: string | null;
  status: 'active' | 'archived';
  /** The stored `state_json` text. */
  stateJson: string;
  updatedAt: string;
}

interface SessionRow {
  id: string;
  kind: SessionKind;
  bot_id: string | null;
  scope_key: string | null;
  status: 'active' | 'archived';
  state_json: string | null;
  updated_at: string;
}

export async function getSessionRecord(db: SqlRunner, id: string): Promise<SessionRecord | null> {
  const rows = await db.select<SessionRow & Record<string, unknown>>(
    'SELECT id, kind, bot_id, scope_key, status, state_json, updated_at FROM sessions WHERE id = $1',
    [id],
  );
  const row = rows[0];
  if (!row) return null;
  return {
    id: row.id,
    kind: row.kind,
    botId: row.bot_id,
    scopeKey: row.scope_key,
    status: row.status,
    stateJson: row.state_json ?? '{}',
    updatedAt: row.updated_at,
  };
}

async function reloadSession(db: SqlRunner, id: string, after: string): Promise<SessionRecord> {
  const record = await getSessionRecord(db, id);
  if (!record) throw new Error(`Failed to load session ${id} after ${after}`);
  return record;
}

/**
 * Sets `assignments` (SQL with the parameters $1, $2, … for `values`) on the session, marks it
 * updated and used now and returns the row read back.
 */
async function updateSession(
  db: SqlRunner,
  id: string,
  assignments: string,
  values: readonly unknown[],
  after: string,
): Promise<SessionRecord> {
  const { rowsAffected } = await db.execute(
    `UPDATE sessions SET ${assignments}, updated_at = ${SQL_NOW}, last_used_at = ${SQL_NOW}
     WHERE id = $${values.length + 1}`,
    [...values, id],
  );
  if (rowsAffected === 0) throw new Error(`Session ${id} not found`);
  return reloadSession(db, id, after);
}

/** Replaces the session's state. */
export function writeSessionState(
  db: SqlRunner,
  id: string,
  stateJson: string,
): Promise<SessionRecord> {
  return updateSession(db, id, 'state_json = $1', [stateJson], 'state update');
}

/**
 * Replaces the `tasks` of a session's stored state in one statement; the rest of the state stays
 * (an unreadable state becomes one holding only the tasks).
 */
export async function writeSessionTasks(
  db: SqlRunner,
  sessionId: string,
  tasks: readonly unknown[],
): Promise<void> {
  await updateSession(
    db,
    sessionId,
    `state_json = json_set(
       CASE WHEN json_valid(state_json) IS NOT 1 THEN '{}'
            WHEN json_type(state_json) = 'object' THEN state_json
            ELSE '{}' END,
       '$.tasks', json($1))`,
    [JSON.stringify(tasks)],
    'state update',
  );
}
