// Rows of `outbound_channel_messages`: what the backend's outbox sends to chats.
import { getAppDb } from './app-db';

/** The bot id of outbox rows that no agent's processing waits for. */
export const CHANNEL_SYSTEM_BOT_ID = '__channel_system__';

export interface OutboxRow {
  id: string;
  botId: string;
  channelId: string;
  chatId: string;
  messageId: string;
  content: string | null;
  kind: 'message' | 'approval_request';
  payloadJson: string | null;
  deliveryAttemptId: string | null;
  contextConversationId: string | null;
}

const orNull = (text: string | null | undefined) => (text?.trim() ? text.trim() : null);

/** Inserts a pending row; a second row for the same message id is ignored. */
export async function insertOutboxRow(row: OutboxRow): Promise<void> {
  const db = await getAppDb();
  await db.execute(
    `INSERT OR IGNORE INTO outbound_channel_messages
       (id, bot_id, channel_id, chat_id, message_id, content, kind, payload_json,
        delivery_attempt_id, context_conversation_id, status)
     VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, 'pending')`,
    [
      row.id,
      row.botId,
      row.channelId,
      row.chatId,
      row.messageId,
      row.content,
      row.kind,
      row.payloadJson,
      orNull(row.deliveryAttemptId),
      orNull(row.contextConversationId),
    ],
  );
}

/** Queues an agent's stored answer; the outbox reads its text from the message when it sends. */
export async function queueStoredReply(reply: {
  botId: string;
  channelId: string;
  chatId: string;
  messageId: string;
  conversationId: string | null;
}): Promise<void> {
  await insertOutboxRow({
    id: crypto.randomUUID(),
    botId: reply.botId,
    channelId: reply.channelId,
    chatId: reply.chatId,
    messageId: reply.messageId,
    content: null,
    kind: 'message',
    payloadJson: null,
    deliveryAttemptId: null,
    contextConversationId: reply.conversationId,
  });
}

export interface ChannelText {
  channelId: string;
  chatId: string;
  text: string;
  botId?: string | null;
  deliveryAttemptId?: string | null;
  contextConversationId?: string | null;
}

/** Queues a plain text to a chat; null (nothing queued) when the address or the text is blank. */
export async function queueChannelText(message: ChannelText): Promise<string | null> {
  const channelId = message.channelId.trim();
  const chatId = message.chatId.trim();
  const text = message.text.trim();
  if (!channelId || !chatId || !text) return null;
  const id = crypto.randomUUID();
  await insertOutboxRow({
    id,
    botId: orNull(message.botId) ?? CHANNEL_SYSTEM_BOT_ID,
    channelId,
    chatId,
    messageId: id,
    content: text,
    kind: 'message',
    payloadJson: null,
    deliveryAttemptId: message.deliveryAttemptId ?? null,
    contextConversationId: message.contextConversationId ?? null,
  });
  return id;
}

/** An approval question as the outbox row carries it; the backend renders it for the platform. */
export interface ChannelApprovalPayload {
  title: string;
  description: string;
  detail: string | null;
  requester_id: string;
  code: string;
  allow_bare_command: boolean;
  platform: string | null;
  trigger_word: string | null;
}

/** Queues an approval question to a chat; answers the row id. */
export async function queueChannelApprovalRequest(request: {
  channelId: string;
  chatId: string;
  payload: ChannelApprovalPayload;
  contextConversationId: string | null;
}): Promise<string> {
  const channelId = request.channelId.trim();
  const chatId = request.chatId.trim();
  if (!channelId || !chatId) throw new Error('Approval requests need a chat.');
  if (!request.payload.title.trim()) throw new Error('Approval requests need a title.');
  const id = crypto.randomUUID();
  await insertOutboxRow({
    id,
    botId: CHANNEL_SYSTEM_BOT_ID,
    channelId,
    chatId,
    messageId: id,
    content: null,
    kind: 'approval_request',
    payloadJson: JSON.stringify(request.payload),
    deliveryAttemptId: null,
    contextConversationId: request.contextConversationId,
  });
  return id;
}
