// Entry 20: every conversation gets a session of its own (same id) and links to it.
import type { SqlRunner } from '../sql-session';
import { SQL_NOW } from '../time';
import { addColumnIfMissing, columnExists, indexExists, tableExists } from './schema-helpers';
import { sessionIndexes, sessionsTable } from './tables';

/** Creates the missing sessions and links every conversation without one. */
export async function backfillConversationSessions(db: SqlRunner): Promise<void> {
  await db.execute(
    `INSERT INTO sessions (id, kind, bot_id, scope_key, status, state_json, created_at, updated_at, last_used_at)
     SELECT c.id,
            CASE WHEN b.id IS NOT NULL THEN 'bot' ELSE 'chat' END,
            b.id, NULL, 'active', '{}',
            COALESCE(c.created_at, ${SQL_NOW}),
            COALESCE(c.updated_at, c.created_at, ${SQL_NOW}),
            COALESCE(c.updated_at, c.created_at, ${SQL_NOW})
     FROM conversations c LEFT JOIN bots b ON b.id = c.bot_id
     WHERE c.session_id IS NULL AND NOT EXISTS (SELECT 1 FROM sessions s WHERE s.id = c.id)`,
  );
  await db.execute('UPDATE conversations SET session_id = id WHERE session_id IS NULL');
}

export async function introduceSessions(db: SqlRunner): Promise<void> {
  await db.execute(`CREATE TABLE IF NOT EXISTS outbound_channel_messages (
    id TEXT PRIMARY KEY,
    bot_id TEXT NOT NULL,
    channel_id TEXT NOT NULL,
    chat_id TEXT NOT NULL,
    message_id TEXT NOT NULL,
    status TEXT NOT NULL DEFAULT 'pending',
    attempts INTEGER NOT NULL DEFAULT 0,
    last_error TEXT,
    created_at TEXT NOT NULL DEFAULT (${SQL_NOW}),
    updated_at TEXT NOT NULL DEFAULT (${SQL_NOW}),
    sent_at TEXT
  )`);
  await db.execute(
    'CREATE UNIQUE INDEX IF NOT EXISTS idx_outbound_channel_messages_message_id ON outbound_channel_messages(message_id)',
  );
  await db.execute(
    'CREATE INDEX IF NOT EXISTS idx_outbound_channel_messages_status_created ON outbound_channel_messages(status, created_at)',
  );
  await db.execute(sessionsTable);
  await db.execute(sessionIndexes.botStatus);
  await addColumnIfMissing(db, 'conversations', 'session_id', 'TEXT REFERENCES sessions(id)');
  await backfillConversationSessions(db);
  await db.execute(sessionIndexes.conversationSession);
}

async function sessionsComplete(db: SqlRunner, withScopeIndex: boolean): Promise<boolean> {
  return (
    (await tableExists(db, 'sessions')) &&
    (await indexExists(db, 'idx_sessions_bot_status')) &&
    (await columnExists(db, 'conversations', 'session_id')) &&
    (await indexExists(db, 'idx_conversations_session_id')) &&
    (!withScopeIndex || (await indexExists(db, 'idx_sessions_one_active_scope')))
  );
}

/** Repair of a database recorded at 20 or later whose sessions introduction is incomplete. */
export async function repairSessions(db: SqlRunner, currentVersion: number): Promise<void> {
  if (!(await tableExists(db, 'conversations'))) return;
  const withScopeIndex = currentVersion >= 21;
  if (await sessionsComplete(db, withScopeIndex)) return;
  await db.execute(sessionsTable);
  await db.execute(sessionIndexes.botStatus);
  await addColumnIfMissing(db, 'conversations', 'session_id', 'TEXT REFERENCES sessions(id)');
  const hasBots = await tableExists(db, 'bots');
  const unknownBot = hasBots ? 'bot_id NOT IN (SELECT id FROM bots)' : '1';
  if (await columnExists(db, 'conversations', 'bot_id')) {
    await db.execute(`UPDATE conversations SET bot_id = NULL WHERE bot_id IS NOT NULL AND ${unknownBot}`);
  }
  await db.execute(`UPDATE sessions SET bot_id = NULL WHERE bot_id IS NOT NULL AND ${unknownBot}`);
  await backfillConversationSessions(db);
  await db.execute(sessionIndexes.conversationSession);
  if (withScopeIndex) await db.execute(sessionIndexes.oneActiveScope);
}
