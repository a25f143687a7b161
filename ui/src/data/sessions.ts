// Rows of `sessions`: the agent loop's state of a conversation.
import { normalizeSessionState, serializeSessionState } from './session-state';
import { createId } from './ids';
import type { SqlRunner } from './sql-session';
import { storedObjectSql } from './stored-json';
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

/** What a conversation last ran with; kept in its session's state. */
export interface SessionSelection {
  providerId: string | null;
  model: string | null;
  workspacePath: string | null;
}

/** The state of a new session that starts from `selection`. */
export function selectionState(selection: SessionSelection): Record<string, unknown> {
  return {
    lastProviderId: selection.providerId,
    lastModel: selection.model,
    lastWorkspacePath: selection.workspacePath,
  };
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
  return row ? sessionRecordOf(row) : null;
}

function sessionRecordOf(row: SessionRow): SessionRecord {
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
 * Sets `assignments` (SQL with the parameters $1, $2, … for `values`) on the session, when given
 * only if `condition` (over the same parameters) holds; marks it updated and used now and
 * answers the number of rows changed.
 */
async function setSessionColumns(
  db: SqlRunner,
  id: string,
  assignments: string,
  values: readonly unknown[],
  condition?: string,
): Promise<number> {
  const { rowsAffected } = await db.execute(
    `UPDATE sessions SET ${assignments}, updated_at = ${SQL_NOW}, last_used_at = ${SQL_NOW}
     WHERE id = $${values.length + 1}${condition ? ` AND ${condition}` : ''}`,
    [...values, id],
  );
  return rowsAffected;
}

/** Like `setSessionColumns` without condition; answers the row read back. */
async function updateSession(
  db: SqlRunner,
  id: string,
  assignments: string,
  values: readonly unknown[],
  after: string,
): Promise<SessionRecord> {
  if ((await setSessionColumns(db, id, assignments, values)) === 0) {
    throw new Error(`Session ${id} not found`);
  }
  return reloadSession(db, id, after);
}

// The stored state as a JSON object; an unreadable one counts as empty.
const storedStateObject = storedObjectSql('state_json');

/** Replaces the session's state. */
export function writeSessionState(
  db: SqlRunner,
  id: string,
  stateJson: string,
): Promise<SessionRecord> {
  return updateSession(db, id, 'state_json = $1', [stateJson], 'state update');
}

/**
 * Replaces the session's state if its stored text is still `previous` (as read by
 * getSessionRecord); answers whether it did.
 */
export async function writeSessionStateIfUnchanged(
  db: SqlRunner,
  id: string,
  previous: string,
  stateJson: string,
): Promise<boolean> {
  const changed = await setSessionColumns(db, id, 'state_json = $1', [stateJson, previous], 'state_json = $2');
  return changed > 0;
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
    `state_json = json_set(${storedStateObject}, '$.tasks', json($1))`,
    [JSON.stringify(tasks)],
    'state update',
  );
}

/** Archives the session; an earlier `archived_at` stays. */
export function archiveSession(db: SqlRunner, id: string): Promise<SessionRecord> {
  return updateSession(
    db,
    id,
    `status = 'archived', archived_at = COALESCE(archived_at, ${SQL_NOW})`,
    [],
    'archiving',
  );
}

/** Turns the session into an active chat session of no agent. */
export function markSessionAsRegularChat(db: SqlRunner, id: string): Promise<SessionRecord> {
  return updateSession(
    db,
    id,
    "kind = 'chat', bot_id = NULL, scope_key = NULL, status = 'active', archived_at = NULL",
    [],
    'marking it as a regular chat',
  );
}

export interface SessionHandoff extends SessionSelection {
  sessionId: string;
  botId: string;
  scopeKey: string;
}

/**
 * Makes the session the agent's active session of the scope, remembering the given selection in
 * its state; a missing session is created so.
 */
export async function handOverSessionToAgent(
  db: SqlRunner,
  handoff: SessionHandoff,
): Promise<SessionRecord> {
  const { sessionId: id, botId, scopeKey } = handoff;
  const changed = await setSessionColumns(
    db,
    id,
    `kind = 'bot', bot_id = $1, scope_key = $2, status = 'active', archived_at = NULL,
     state_json = json_set(${storedStateObject}, '$.lastProviderId', $3, '$.lastModel', $4,
       '$.lastWorkspacePath', $5)`,
    [botId, scopeKey, handoff.providerId, handoff.model, handoff.workspacePath],
  );
  if (changed === 0) {
    return insertSession(db, { id, kind: 'bot', botId, scopeKey, state: selectionState(handoff) });
  }
  return reloadSession(db, id, 'agent handoff');
}

// The conversation's columns, then those of the session it names (all null when that is gone).
type ConversationSessionRow = {
  session_id: string | null;
  conversation_bot_id: string | null;
  workspace_path: string | null;
  provider_id: string | null;
  model: string | null;
} & (SessionRow | { [column in keyof SessionRow]: null });

/**
 * The conversation's session: the one its row names when that exists, else a new one with the
 * named id or the conversation's id, starting from the row's selection, which the row then names.
 */
export async function ensureConversationSession(
  db: SqlRunner,
  conversationId: string,
): Promise<SessionRecord> {
  // The conversation and its session in one read, since every send starts with it.
  const [row] = await db.select<ConversationSessionRow & Record<string, unknown>>(
    `SELECT c.session_id, c.bot_id AS conversation_bot_id, c.workspace_path, c.provider_id,
       c.model, s.id, s.kind, s.bot_id, s.scope_key, s.status, s.state_json, s.updated_at
     FROM conversations c LEFT JOIN sessions s ON s.id = c.session_id
     WHERE c.id = $1`,
    [conversationId],
  );
  if (!row) throw new Error(`Conversation ${conversationId} not found`);
  if (row.id !== null) return sessionRecordOf(row);
  const created = await insertSession(db, {
    id: row.session_id ?? conversationId,
    kind: row.conversation_bot_id ? 'bot' : 'chat',
    botId: row.conversation_bot_id,
    state: selectionState({
      providerId: row.provider_id,
      model: row.model,
      workspacePath: row.workspace_path,
    }),
  });
  if (row.session_id !== created.id) {
    await db.execute('UPDATE conversations SET session_id = $1 WHERE id = $2', [
      created.id,
      conversationId,
    ]);
  }
  return created;
}

/** The running playbook refinement run kept in a session's state. */
export type PlaybookRefinementRun = Record<string, unknown>;

// Field by field; the input values as JSON text.
function sameRefinementRun(a: PlaybookRefinementRun | null, b: PlaybookRefinementRun | null) {
  if (a === null || b === null) return a === b;
  const fields = new Set([...Object.keys(a), ...Object.keys(b)]);
  return [...fields].every((field) =>
    field === 'inputValues'
      ? JSON.stringify(a[field]) === JSON.stringify(b[field])
      : a[field] === b[field],
  );
}

/**
 * Replaces the session's running playbook refinement run with `next` when it is `expected` and
 * the state has not changed meanwhile; answers the session read back, or null when another
 * writer came first.
 */
export async function compareAndSetPlaybookRefinementRun(
  db: SqlRunner,
  id: string,
  expected: PlaybookRefinementRun | null,
  next: PlaybookRefinementRun | null,
): Promise<SessionRecord | null> {
  const stored = await getSessionRecord(db, id);
  if (!stored) throw new Error(`Session ${id} not found`);
  const state = normalizeSessionState(stored.stateJson);
  if (!sameRefinementRun(state.activePlaybookRefinementRun, expected)) return null;
  const nextJson = serializeSessionState({ ...state, activePlaybookRefinementRun: next });
  const swapped = await writeSessionStateIfUnchanged(db, id, stored.stateJson, nextJson);
  return swapped ? reloadSession(db, id, 'state update') : null;
}
