// Rows of `playbook_teach_sessions` and `playbook_teach_evidence`: a workflow being taught, its
// captured messages and the draft under review.
import { getAppDb } from '../data/app-db';
import { createId } from '../data/ids';
import { SQL_NOW } from '../data/time';
import { parseObject } from '../tasks';
import { readPlaybookDraft, type PlaybookDraftContent } from './playbook-snapshot';
import type { EvidenceMessage } from './teach-evidence';

export type TeachState = 'capturing' | 'review' | 'saved' | 'cancelled';

export interface TeachSession {
  id: string;
  conversationId: string | null;
  sourceSessionId: string | null;
  state: TeachState;
  startMessageSequence: number;
  endMessageSequence: number | null;
  providerId: string | null;
  providerName: string | null;
  model: string | null;
  workspacePath: string | null;
  conversationTitle: string | null;
  draft: PlaybookDraftContent | null;
  evidenceCount: number;
  savedPlaybookId: string | null;
  createdAt: string;
  updatedAt: string;
  finishedAt: string | null;
}

type TeachRow = Record<string, unknown> & {
  id: string;
  state: TeachState;
  start_message_sequence: number;
  created_at: string;
  updated_at: string;
};

const textOrNull = (value: unknown) => (typeof value === 'string' ? value : null);

function teachSessionOf(row: TeachRow): TeachSession {
  const draftJson = textOrNull(row.draft_json);
  return {
    id: row.id,
    conversationId: textOrNull(row.conversation_id),
    sourceSessionId: textOrNull(row.source_session_id),
    state: row.state,
    startMessageSequence: Number(row.start_message_sequence),
    endMessageSequence: row.end_message_sequence === null ? null : Number(row.end_message_sequence),
    providerId: textOrNull(row.provider_id),
    providerName: textOrNull(row.provider_name),
    model: textOrNull(row.model),
    workspacePath: textOrNull(row.workspace_path),
    conversationTitle: textOrNull(row.conversation_title),
    draft: draftJson ? readPlaybookDraft(parseObject(draftJson)) : null,
    evidenceCount: Number(row.evidence_count ?? 0),
    savedPlaybookId: textOrNull(row.saved_playbook_id),
    createdAt: row.created_at,
    updatedAt: row.updated_at,
    finishedAt: textOrNull(row.finished_at),
  };
}

export async function getTeachSession(id: string): Promise<TeachSession | null> {
  const db = await getAppDb();
  const rows = await db.select<TeachRow>('SELECT * FROM playbook_teach_sessions WHERE id = $1', [id]);
  return rows[0] ? teachSessionOf(rows[0]) : null;
}

/** The newest session in `capturing`, the one a capture control shows. */
export async function getCapturingTeachSession(): Promise<TeachSession | null> {
  const db = await getAppDb();
  const rows = await db.select<TeachRow>(
    "SELECT * FROM playbook_teach_sessions WHERE state = 'capturing' ORDER BY updated_at DESC LIMIT 1",
  );
  return rows[0] ? teachSessionOf(rows[0]) : null;
}

/** A session in `review` of this conversation, by its own conversation or its draft's source. */
export async function findReviewSessionFor(conversationId: string): Promise<TeachSession | null> {
  const db = await getAppDb();
  const rows = await db.select<TeachRow>(
    `SELECT * FROM playbook_teach_sessions
     WHERE state = 'review' AND (conversation_id = $1
       OR (json_valid(draft_json) AND json_extract(draft_json, '$.sourceConversationId') = $1))
     ORDER BY updated_at DESC LIMIT 1`,
    [conversationId],
  );
  return rows[0] ? teachSessionOf(rows[0]) : null;
}

export interface NewTeachSession {
  conversationId: string | null;
  sourceSessionId: string | null;
  state: TeachState;
  startMessageSequence: number;
  providerId: string | null;
  providerName: string | null;
  model: string | null;
  workspacePath: string | null;
  conversationTitle: string | null;
}

const INSERT_SESSION = `INSERT INTO playbook_teach_sessions (id, conversation_id, source_session_id,
    state, start_message_sequence, provider_id, provider_name, model, workspace_path,
    conversation_title, created_at, updated_at)
  VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, ${SQL_NOW}, ${SQL_NOW})`;

function insertValues(id: string, session: NewTeachSession): unknown[] {
  return [
    id,
    session.conversationId,
    session.sourceSessionId,
    session.state,
    session.startMessageSequence,
    session.providerId,
    session.providerName,
    session.model,
    session.workspacePath,
    session.conversationTitle,
  ];
}

async function reload(id: string): Promise<TeachSession> {
  const stored = await getTeachSession(id);
  if (!stored) throw new Error('Failed to load the teach session.');
  return stored;
}

export async function insertTeachSession(session: NewTeachSession): Promise<TeachSession> {
  const db = await getAppDb();
  const id = createId();
  await db.execute(INSERT_SESSION, insertValues(id, session));
  return reload(id);
}

/** Binds a capture started without a conversation to the conversation created meanwhile. */
export async function attachTeachSession(
  id: string,
  conversationId: string,
  sourceSessionId: string | null,
  title: string,
): Promise<void> {
  const db = await getAppDb();
  await db.execute(
    `UPDATE playbook_teach_sessions SET conversation_id = $2, source_session_id = $3,
       conversation_title = $4, updated_at = ${SQL_NOW}
     WHERE id = $1 AND state = 'capturing' AND conversation_id IS NULL`,
    [id, conversationId, sourceSessionId, title],
  );
}

export async function setTeachState(
  id: string,
  state: 'saved' | 'cancelled',
  savedPlaybookId: string | null = null,
): Promise<void> {
  const db = await getAppDb();
  await db.execute(
    `UPDATE playbook_teach_sessions SET state = $2, saved_playbook_id = COALESCE($3, saved_playbook_id),
       finished_at = COALESCE(finished_at, ${SQL_NOW}), updated_at = ${SQL_NOW}
     WHERE id = $1`,
    [id, state, savedPlaybookId],
  );
}

/**
 * In one transaction: the session (a stored one, or a new one created here), its evidence
 * replaced by `messages`, and the session in review with `draft`.
 */
export async function writeTeachReview(
  session: { id: string } | NewTeachSession,
  messages: readonly EvidenceMessage[],
  draft: PlaybookDraftContent,
): Promise<TeachSession> {
  const db = await getAppDb();
  const id = 'id' in session ? session.id : createId();
  await db.transaction(async (tx) => {
    if (!('id' in session)) await tx.execute(INSERT_SESSION, insertValues(id, session));
    await tx.execute('DELETE FROM playbook_teach_evidence WHERE teach_session_id = $1', [id]);
    for (const message of messages) {
      await tx.execute(
        `INSERT INTO playbook_teach_evidence (id, teach_session_id, message_id, sequence, role,
           content, tool_calls_json, created_at)
         VALUES ($1, $2, $3, $4, $5, $6, $7, $8)`,
        [
          createId(),
          id,
          message.id,
          message.sequence,
          message.role,
          message.content,
          message.toolCalls.length > 0 ? JSON.stringify(message.toolCalls) : null,
          message.createdAt,
        ],
      );
    }
    await tx.execute(
      `UPDATE playbook_teach_sessions SET state = 'review', draft_json = $2,
         end_message_sequence = $3, evidence_count = $4, finished_at = ${SQL_NOW}, updated_at = ${SQL_NOW}
       WHERE id = $1`,
      [id, JSON.stringify(draft), messages[messages.length - 1]?.sequence ?? null, messages.length],
    );
  });
  return reload(id);
}
