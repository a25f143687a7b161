// Rows of `messages`: the stored turns of a conversation, ordered by `sequence`.
import { getAppDb } from './app-db';
import { createId } from './ids';
import { SQL_NOW } from './time';
import { readToolCallRecords, type ToolCallRecord } from './tool-calls';

export type MessageRole = 'user' | 'assistant' | 'tool';

export interface StoredMessage {
  id: string;
  conversationId: string;
  role: MessageRole;
  content: string;
  /** The well-formed entries of the `tool_calls` column; null when empty or unreadable. */
  toolCalls: ToolCallRecord[] | null;
  /** The parsed `metadata` column; null when empty or unreadable. */
  metadata: Record<string, unknown> | null;
  sequence: number;
  createdAt: string;
}

export interface NewMessage {
  id?: string;
  conversationId: string;
  role: MessageRole;
  content: string;
  toolCalls?: readonly unknown[] | null;
  metadata?: Record<string, unknown> | null;
}

export interface MessagePatch {
  content?: string;
  toolCalls?: readonly unknown[] | null;
  metadata?: Record<string, unknown> | null;
}

interface MessageRow {
  id: string;
  conversation_id: string;
  role: MessageRole;
  content: string | null;
  tool_calls: string | null;
  metadata: string | null;
  sequence: number;
  created_at: string;
}

function parseJson(text: string | null): unknown {
  if (text === null || text.trim() === '') return null;
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}

function toMessage(row: MessageRow): StoredMessage {
  const metadata = parseJson(row.metadata);
  return {
    id: row.id,
    conversationId: row.conversation_id,
    role: row.role,
    content: row.content ?? '',
    toolCalls: readToolCallRecords(parseJson(row.tool_calls)),
    metadata:
      metadata !== null && typeof metadata === 'object' && !Array.isArray(metadata)
        ? (metadata as Record<string, unknown>)
        : null,
    sequence: Number(row.sequence),
    createdAt: row.created_at,
  };
}

const columns = 'id, conversation_id, role, content, tool_calls, metadata, sequence, created_at';

function jsonOrNull(value: unknown): string | null {
  return value === null || value === undefined ? null : JSON.stringify(value);
}

/**
 * Stores a message after the conversation's last one: its sequence is the highest so far plus 1,
 * read and written in one transaction.
 */
export async function createMessageAtNextSequence(message: NewMessage): Promise<StoredMessage> {
  const db = await getAppDb();
  const id = message.id ?? createId();
  const toolCalls =
    message.toolCalls && message.toolCalls.length > 0 ? [...message.toolCalls] : null;
  return db.transaction(async (tx) => {
    await tx.execute(
      `INSERT INTO messages (id, conversation_id, role, content, tool_calls, metadata, sequence, created_at)
       VALUES ($1, $2, $3, $4, $5, $6,
         (SELECT COALESCE(MAX(sequence), 0) + 1 FROM messages WHERE conversation_id = $2), ${SQL_NOW})`,
      [
        id,
        message.conversationId,
        message.role,
        message.content,
        jsonOrNull(toolCalls),
        jsonOrNull(message.metadata),
      ],
    );
    // Only what the database chose is read back; the rest is what was just written.
    const rows = await tx.select<{ sequence: number; created_at: string }>(
      'SELECT sequence, created_at FROM messages WHERE id = $1',
      [id],
    );
    const row = rows[0];
    if (!row) throw new Error(`Message ${id} not found`);
    return {
      id,
      conversationId: message.conversationId,
      role: message.role,
      content: message.content,
      toolCalls: readToolCallRecords(toolCalls),
      metadata: message.metadata ?? null,
      sequence: Number(row.sequence),
      createdAt: row.created_at,
    };
  });
}

/** The conversation's messages in order. */
export async function listMessages(conversationId: string): Promise<StoredMessage[]> {
  const db = await getAppDb();
  const rows = await db.select<MessageRow & Record<string, unknown>>(
    `SELECT ${columns} FROM messages WHERE conversation_id = $1 ORDER BY sequence, created_at`,
    [conversationId],
  );
  return rows.map(toMessage);
}

/** Changes the given columns of a message; the others stay. */
export async function updateMessage(id: string, patch: MessagePatch): Promise<void> {
  const sets: string[] = [];
  const values: unknown[] = [];
  const add = (column: string, value: unknown) => {
    values.push(value);
    sets.push(`${column} = $${values.length}`);
  };
  if (patch.content !== undefined) add('content', patch.content);
  if (patch.toolCalls !== undefined) add('tool_calls', jsonOrNull(patch.toolCalls));
  if (patch.metadata !== undefined) add('metadata', jsonOrNull(patch.metadata));
  if (sets.length === 0) return;
  values.push(id);
  const db = await getAppDb();
  await db.execute(`UPDATE messages SET ${sets.join(', ')} WHERE id = $${values.length}`, values);
}

export async function deleteMessage(id: string): Promise<void> {
  const db = await getAppDb();
  await db.execute('DELETE FROM messages WHERE id = $1', [id]);
}
