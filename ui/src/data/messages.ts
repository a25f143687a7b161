// Rows of `messages`: the stored turns of a conversation, ordered by `sequence`.
import { getAppDb } from './app-db';
import {
  attachmentStoragePaths,
  deleteStoredCopies,
  insertMessageAttachment,
  type NewMessageAttachment,
} from './message-attachments';
import type { SqlRunner } from './sql-session';
import { inBatches, numberedMarkers } from './sql-lists';
import { isJsonRecord } from '../lib/json-record';
import { parseStoredJson, storedJsonOrNull } from './stored-json';
import { SQL_NOW, storedTimeMs } from './time';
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

/** A conversation's latest message, its content possibly cut. */
export interface LatestMessagePreview {
  id: string;
  conversationId: string;
  role: MessageRole;
  content: string;
  sequence: number;
  createdAt: string;
}

export interface NewMessage {
  id: string;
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

interface PreviewRow {
  id: string;
  conversation_id: string;
  role: MessageRole;
  content: string | null;
  sequence: number;
  created_at: string;
}

interface MessageRow extends PreviewRow {
  tool_calls: string | null;
  metadata: string | null;
}

function toMessage(row: MessageRow): StoredMessage {
  const metadata = parseStoredJson(row.metadata);
  return {
    ...toPreview(row),
    toolCalls: readToolCallRecords(parseStoredJson(row.tool_calls)),
    metadata: isJsonRecord(metadata) ? metadata : null,
  };
}

function toPreview(row: PreviewRow): LatestMessagePreview {
  return {
    id: row.id,
    conversationId: row.conversation_id,
    role: row.role,
    content: row.content ?? '',
    sequence: Number(row.sequence),
    createdAt: row.created_at,
  };
}

// A message row's columns, in the order they are written and read.
const columns = 'id, conversation_id, role, content, tool_calls, metadata, sequence, created_at';

/** The conversation's messages in order. */
export async function listMessages(conversationId: string): Promise<StoredMessage[]> {
  const db = await getAppDb();
  const rows = await db.select<MessageRow & Record<string, unknown>>(
    `SELECT ${columns} FROM messages m WHERE m.conversation_id = $1
     ORDER BY m.sequence, m.created_at`,
    [conversationId],
  );
  return rows.map(toMessage);
}

export async function hasConversationMessages(conversationId: string): Promise<boolean> {
  const db = await getAppDb();
  const rows = await db.select<{ found: number }>(
    'SELECT EXISTS (SELECT 1 FROM messages WHERE conversation_id = $1) AS found',
    [conversationId],
  );
  return Number(rows[0]?.found) === 1;
}

async function readNextSequence(db: SqlRunner, conversationId: string): Promise<number> {
  const rows = await db.select<{ next: number }>(
    'SELECT COALESCE(MAX(sequence), 0) + 1 AS next FROM messages WHERE conversation_id = $1',
    [conversationId],
  );
  return Number(rows[0]?.next ?? 1);
}

/** The sequence after the conversation's last message; 1 for an empty conversation. */
export async function getNextSequence(conversationId: string): Promise<number> {
  return readNextSequence(await getAppDb(), conversationId);
}

function messageValues(message: NewMessage): unknown[] {
  const toolCalls = message.toolCalls && message.toolCalls.length > 0 ? message.toolCalls : null;
  return [
    message.id,
    message.conversationId,
    message.role,
    message.content,
    storedJsonOrNull(toolCalls),
    storedJsonOrNull(message.metadata),
  ];
}

async function insertMessage(db: SqlRunner, message: NewMessage, sequence: number) {
  await db.execute(
    `INSERT INTO messages (${columns})
     VALUES ($1, $2, $3, $4, $5, $6, $7, ${SQL_NOW})`,
    [...messageValues(message), sequence],
  );
}

// One statement takes the sequence after the conversation's last message and stores the row.
async function insertMessageAtNextSequence(
  db: SqlRunner,
  message: NewMessage,
): Promise<StoredMessage> {
  const [row] = await db.select<MessageRow & Record<string, unknown>>(
    `INSERT INTO messages (${columns})
     SELECT $1, $2, $3, $4, $5, $6, COALESCE(MAX(sequence), 0) + 1, ${SQL_NOW}
       FROM messages WHERE conversation_id = $2
     RETURNING ${columns}`,
    messageValues(message),
  );
  if (!row) throw new Error(`Message ${message.id} was not stored.`);
  return toMessage(row);
}

/** Stores a message at the given sequence. */
export async function createMessage(message: NewMessage, sequence: number): Promise<void> {
  if (!Number.isInteger(sequence) || sequence < 1) {
    throw new Error(`A message sequence is a whole number from 1 up, not ${sequence}.`);
  }
  await insertMessage(await getAppDb(), message, sequence);
}

/**
 * Stores a message after the conversation's last one, then its attachments, in one transaction;
 * answers the sequence it got. Without attachments the one statement is the transaction.
 */
export async function createMessageWithAttachmentsAtNextSequence(
  message: NewMessage,
  attachments: readonly NewMessageAttachment[],
): Promise<number> {
  const db = await getAppDb();
  if (attachments.length === 0) return (await insertMessageAtNextSequence(db, message)).sequence;
  return db.transaction(async (tx) => {
    const { sequence } = await insertMessageAtNextSequence(tx, message);
    const owner = { conversationId: message.conversationId, messageId: message.id };
    for (const attachment of attachments) await insertMessageAttachment(tx, owner, attachment);
    return sequence;
  });
}

/** Stores a message without attachments after the conversation's last one; answers its row. */
export async function createMessageRowAtNextSequence(message: NewMessage): Promise<StoredMessage> {
  return insertMessageAtNextSequence(await getAppDb(), message);
}

/** Stores a message after the conversation's last one; answers the sequence it got. */
export function createMessageAtNextSequence(message: NewMessage): Promise<number> {
  return createMessageWithAttachmentsAtNextSequence(message, []);
}

/** When the message was stored; null when there is no such message. */
export async function readMessageCreatedAt(id: string): Promise<string | null> {
  const db = await getAppDb();
  const [row] = await db.select<{ created_at: string }>(
    'SELECT created_at FROM messages WHERE id = $1',
    [id],
  );
  return row?.created_at ?? null;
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
  if (patch.toolCalls !== undefined) add('tool_calls', storedJsonOrNull(patch.toolCalls));
  if (patch.metadata !== undefined) add('metadata', storedJsonOrNull(patch.metadata));
  if (sets.length === 0) return;
  values.push(id);
  const db = await getAppDb();
  await db.execute(`UPDATE messages SET ${sets.join(', ')} WHERE id = $${values.length}`, values);
}

/** Deletes the message with its attachment rows, then their stored copies. */
export async function deleteMessage(id: string): Promise<void> {
  const db = await getAppDb();
  const copies = await db.transaction(async (tx) => {
    const paths = await attachmentStoragePaths(tx, 'message_id', [id]);
    await tx.execute('DELETE FROM messages WHERE id = $1', [id]);
    return paths;
  });
  await deleteStoredCopies(copies);
}

const LATEST_BATCH_SIZE = 500;

function newestFirst(a: PreviewRow, b: PreviewRow): number {
  const byTime = storedTimeMs(b.created_at) - storedTimeMs(a.created_at);
  return byTime || Number(b.sequence) - Number(a.sequence);
}

/**
 * Each conversation's one message with the largest sequence (the newest, then the largest id,
 * when sequences tie), newest first. `leading` values take the
 * first markers, so `selectList` can use them; the conversation ids follow.
 */
async function selectLatest<R extends PreviewRow>(
  conversationIds: readonly string[],
  selectList: string,
  leading: readonly unknown[] = [],
): Promise<R[]> {
  const db = await getAppDb();
  const rows: R[] = [];
  for (const batch of inBatches([...new Set(conversationIds)], LATEST_BATCH_SIZE)) {
    const markers = numberedMarkers(batch.length, leading.length + 1);
    const found = await db.select<R & Record<string, unknown>>(
      `SELECT ${selectList} FROM (
         SELECT *, ROW_NUMBER() OVER (PARTITION BY conversation_id
           ORDER BY sequence DESC, created_at DESC, id DESC) AS position
         FROM messages WHERE conversation_id IN (${markers})) m
       WHERE m.position = 1`,
      [...leading, ...batch],
    );
    rows.push(...found);
  }
  return rows.sort(newestFirst);
}

/** The latest message of each of the conversations that has one, newest first. */
export async function listLatestMessages(
  conversationIds: readonly string[],
): Promise<StoredMessage[]> {
  const rows = await selectLatest<MessageRow>(conversationIds, columns);
  return rows.map(toMessage);
}

/**
 * The latest message of each of the conversations that has one, newest first, without tool calls
 * and metadata; with `maxCharacters` (at least 1) the content is cut to that many characters.
 */
export async function listLatestMessagePreviews(
  conversationIds: readonly string[],
  maxCharacters?: number,
): Promise<LatestMessagePreview[]> {
  const previewColumns = 'm.id, m.conversation_id, m.role, m.sequence, m.created_at';
  if (maxCharacters === undefined) {
    const rows = await selectLatest<PreviewRow>(conversationIds, `${previewColumns}, m.content`);
    return rows.map(toPreview);
  }
  if (!Number.isFinite(maxCharacters)) {
    throw new Error(`A preview length is a number of characters, not ${maxCharacters}.`);
  }
  const rows = await selectLatest<PreviewRow>(
    conversationIds,
    `${previewColumns}, substr(m.content, 1, $1) AS content`,
    [Math.max(1, Math.floor(maxCharacters))],
  );
  return rows.map(toPreview);
}
