// Rows of `message_attachments`: the files stored with a message, oldest first.
import { getAppDb } from './app-db';
import type { SqlRunner } from './sql-session';
import { invoke } from '../lib/backend';
import { isJsonRecord } from '../lib/json-record';
import { numberedMarkers } from './sql-lists';
import { parseStoredJson } from './stored-json';
import { SQL_NOW } from './time';

export type AttachmentKind = 'text' | 'image';
export type AttachmentSource = 'upload' | 'paste' | 'drop' | 'tool_output';

export interface TextAttachmentMetadata {
  characterCount: number;
  lineCount: number;
  preview: string;
}

export interface ImageAttachmentMetadata {
  width: number;
  height: number;
  animated: boolean;
}

/** The readable members of `metadata_json`; members of another shape are left out. */
export interface AttachmentMetadata {
  text?: TextAttachmentMetadata;
  image?: ImageAttachmentMetadata;
}

export interface NewMessageAttachment {
  id: string;
  kind: AttachmentKind;
  source: AttachmentSource;
  filename: string;
  mimeType?: string | null;
  sizeBytes: number;
  storagePath: string;
  sha256?: string | null;
  metadata?: AttachmentMetadata;
}

/** The message an attachment belongs to. */
export interface AttachmentOwner {
  conversationId: string;
  messageId: string;
}

export interface StoredMessageAttachment extends AttachmentOwner {
  id: string;
  kind: AttachmentKind;
  source: AttachmentSource;
  filename: string;
  mimeType: string | null;
  sizeBytes: number;
  storagePath: string;
  sha256: string | null;
  metadata: AttachmentMetadata;
  createdAt: string;
}

interface AttachmentRow {
  id: string;
  conversation_id: string;
  message_id: string;
  kind: AttachmentKind;
  source: AttachmentSource;
  filename: string;
  mime_type: string | null;
  size_bytes: number;
  storage_path: string;
  sha256: string | null;
  metadata_json: string | null;
  created_at: string;
}

function readTextMetadata(value: unknown): TextAttachmentMetadata | undefined {
  if (!isJsonRecord(value)) return undefined;
  const { characterCount, lineCount, preview } = value;
  if (typeof characterCount !== 'number' || typeof lineCount !== 'number') return undefined;
  if (typeof preview !== 'string') return undefined;
  return { characterCount, lineCount, preview };
}

function readImageMetadata(value: unknown): ImageAttachmentMetadata | undefined {
  if (!isJsonRecord(value)) return undefined;
  const { width, height, animated } = value;
  if (typeof width !== 'number' || typeof height !== 'number') return undefined;
  if (typeof animated !== 'boolean') return undefined;
  return { width, height, animated };
}

/** The text and image members of stored metadata; unreadable JSON reads as none. */
export function readAttachmentMetadata(text: string | null): AttachmentMetadata {
  const parsed = parseStoredJson(text);
  if (!isJsonRecord(parsed)) return {};
  const metadata: AttachmentMetadata = {};
  const textMetadata = readTextMetadata(parsed.text);
  if (textMetadata) metadata.text = textMetadata;
  const imageMetadata = readImageMetadata(parsed.image);
  if (imageMetadata) metadata.image = imageMetadata;
  return metadata;
}

function toAttachment(row: AttachmentRow): StoredMessageAttachment {
  return {
    id: row.id,
    conversationId: row.conversation_id,
    messageId: row.message_id,
    kind: row.kind,
    source: row.source,
    filename: row.filename,
    mimeType: row.mime_type,
    sizeBytes: Number(row.size_bytes),
    storagePath: row.storage_path,
    sha256: row.sha256,
    metadata: readAttachmentMetadata(row.metadata_json),
    createdAt: row.created_at,
  };
}

const columns = `id, conversation_id, message_id, kind, source, filename, mime_type, size_bytes,
  storage_path, sha256, metadata_json, created_at`;

async function selectAttachments(sql: string, values: unknown[]) {
  const db = await getAppDb();
  const rows = await db.select<AttachmentRow & Record<string, unknown>>(sql, values);
  return rows.map(toAttachment);
}

/** Inserts one attachment of the owner's message through the given runner. */
export async function insertMessageAttachment(
  db: SqlRunner,
  owner: AttachmentOwner,
  attachment: NewMessageAttachment,
): Promise<void> {
  await db.execute(
    `INSERT INTO message_attachments (id, conversation_id, message_id, kind, source, filename,
       mime_type, size_bytes, storage_path, sha256, metadata_json, created_at)
     VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, ${SQL_NOW})`,
    [
      attachment.id,
      owner.conversationId,
      owner.messageId,
      attachment.kind,
      attachment.source,
      attachment.filename,
      attachment.mimeType ?? null,
      attachment.sizeBytes,
      attachment.storagePath,
      attachment.sha256 ?? null,
      JSON.stringify(attachment.metadata ?? {}),
    ],
  );
}

export async function createMessageAttachment(
  owner: AttachmentOwner,
  attachment: NewMessageAttachment,
): Promise<void> {
  await insertMessageAttachment(await getAppDb(), owner, attachment);
}

/** The message's attachments, oldest first. */
export function listMessageAttachments(messageId: string): Promise<StoredMessageAttachment[]> {
  return selectAttachments(
    `SELECT ${columns} FROM message_attachments WHERE message_id = $1 ORDER BY created_at, id`,
    [messageId],
  );
}

/** The attachments of all of the conversation's messages, oldest first. */
export function listConversationAttachments(
  conversationId: string,
): Promise<StoredMessageAttachment[]> {
  return selectAttachments(
    `SELECT ${columns} FROM message_attachments WHERE conversation_id = $1
     ORDER BY created_at, id`,
    [conversationId],
  );
}

/** The attachment with this id if it belongs to the conversation, else null. */
export async function getMessageAttachmentForConversation(
  conversationId: string,
  attachmentId: string,
): Promise<StoredMessageAttachment | null> {
  const [attachment] = await selectAttachments(
    `SELECT ${columns} FROM message_attachments WHERE conversation_id = $1 AND id = $2`,
    [conversationId, attachmentId],
  );
  return attachment ?? null;
}

/** The ids among these that a stored message has an attachment of. */
export async function storedAttachmentIds(ids: readonly string[]): Promise<Set<string>> {
  if (ids.length === 0) return new Set();
  const db = await getAppDb();
  const rows = await db.select<{ id: string }>(
    `SELECT id FROM message_attachments WHERE id IN (${numberedMarkers(ids.length)})`,
    [...ids],
  );
  return new Set(rows.map((row) => row.id));
}

async function deleteAttachmentsWhere(condition: string, value: string): Promise<void> {
  const db = await getAppDb();
  await db.execute(`DELETE FROM message_attachments WHERE ${condition} = $1`, [value]);
}

export function deleteMessageAttachment(id: string): Promise<void> {
  return deleteAttachmentsWhere('id', id);
}

export function deleteMessageAttachmentsForMessage(messageId: string): Promise<void> {
  return deleteAttachmentsWhere('message_id', messageId);
}

export function deleteConversationAttachments(conversationId: string): Promise<void> {
  return deleteAttachmentsWhere('conversation_id', conversationId);
}

/** The stored copies of the attachments of the given messages, read through the runner. */
export async function attachmentStoragePaths(
  db: SqlRunner,
  column: 'conversation_id' | 'message_id',
  ids: readonly string[],
): Promise<string[]> {
  const paths: string[] = [];
  for (const id of ids) {
    const rows = await db.select<{ storage_path: string }>(
      `SELECT storage_path FROM message_attachments WHERE ${column} = $1`,
      [id],
    );
    paths.push(...rows.map((row) => row.storage_path));
  }
  return paths;
}

/** Removes stored copies one by one; a copy that cannot be removed is left behind. */
export async function deleteStoredCopies(storagePaths: readonly string[]): Promise<void> {
  for (const storagePath of storagePaths)
    await invoke('attachment_delete_stored_file', { storagePath }).catch(() => undefined);
}

interface AttachmentFileInput {
  mimeType: string | null;
  source: string;
}

export interface StoredImageRead {
  mediaType: string;
  data: string;
  width: number;
  height: number;
}

type PrepareFromPath = { input: AttachmentFileInput & { path: string } };
type PrepareFromBase64 = { input: AttachmentFileInput & { filename: string; data: string } };
type PrepareFromBytes = { input: AttachmentFileInput & { filename: string; bytes: number[] } };

declare module '../lib/commands' {
  interface BackendCommands {
    attachment_prepare_text_file_from_path: {
      args: PrepareFromPath;
      result: NewMessageAttachment;
    };
    attachment_prepare_text_file_from_base64: {
      args: PrepareFromBase64;
      result: NewMessageAttachment;
    };
    attachment_prepare_text_file_from_bytes: {
      args: PrepareFromBytes;
      result: NewMessageAttachment;
    };
    attachment_prepare_image_file_from_path: {
      args: PrepareFromPath;
      result: NewMessageAttachment;
    };
    attachment_prepare_image_file_from_base64: {
      args: PrepareFromBase64;
      result: NewMessageAttachment;
    };
    attachment_prepare_image_file_from_bytes: {
      args: PrepareFromBytes;
      result: NewMessageAttachment;
    };
    attachment_read_stored_text: { args: { storagePath: string }; result: string };
    attachment_read_stored_image_preview: {
      args: { storagePath: string };
      result: StoredImageRead;
    };
    attachment_read_stored_image: { args: { storagePath: string }; result: StoredImageRead };
    attachment_read_image_file_from_path: {
      args: { input: { path: string; workspaceRoot: string } };
      result: StoredImageRead;
    };
    attachment_delete_stored_file: { args: { storagePath: string }; result: void };
  }
}
