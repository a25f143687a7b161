// The chats auto-organize looks at and what the model reads of each.
import { type Conversation, NEW_CONVERSATION_TITLE } from '../../data/conversations';
import type { StoredMessage } from '../../data/messages';

const EXCERPT_CHARS = 240;
const EDGE_MESSAGES = 2;
const LOCAL_BATCH = 10;
const REMOTE_BATCH = 50;

export interface MessageExcerpt {
  role: 'user' | 'assistant';
  excerpt: string;
}

export interface ChatSnapshot {
  conversation_id: string;
  title: string;
  pinned: boolean;
  updated_at: string;
  workspace: string | null;
  first_messages: MessageExcerpt[];
  last_messages: MessageExcerpt[];
}

/** Chats in no folder, except untitled ones without messages. */
export function eligibleChats<T extends Pick<Conversation, 'folderId' | 'title' | 'messageCount'>>(
  chats: readonly T[],
): T[] {
  return chats.filter(
    (chat) =>
      chat.folderId === null && !(chat.title === NEW_CONVERSATION_TITLE && chat.messageCount === 0),
  );
}

/** White space collapsed, cut to 240 characters (237 and "..." when longer). */
export function excerpt(content: string): string {
  const text = content.replace(/\s+/g, ' ').trim();
  const chars = [...text];
  return chars.length > EXCERPT_CHARS ? `${chars.slice(0, EXCERPT_CHARS - 3).join('')}...` : text;
}

type SnapshotChat = Pick<Conversation, 'id' | 'title' | 'pinnedAt' | 'updatedAt' | 'workspacePath'>;

export function chatSnapshot(
  chat: SnapshotChat,
  messages: readonly Pick<StoredMessage, 'role' | 'content' | 'sequence'>[],
): ChatSnapshot {
  const excerpts = [...messages]
    .sort((a, b) => a.sequence - b.sequence)
    .filter((message) => message.role === 'user' || message.role === 'assistant')
    .map((message) => ({ role: message.role as MessageExcerpt['role'], excerpt: excerpt(message.content) }))
    .filter((message) => message.excerpt !== '');
  const first = excerpts.slice(0, EDGE_MESSAGES);
  const last = excerpts.slice(first.length).slice(-EDGE_MESSAGES);
  const workspace = chat.workspacePath?.split(/[\\/]/).filter(Boolean).pop() ?? null;
  return {
    conversation_id: chat.id,
    title: chat.title,
    pinned: chat.pinnedAt !== null,
    updated_at: chat.updatedAt,
    workspace,
    first_messages: first,
    last_messages: last,
  };
}

/** Providers that run on this machine take 10 chats a request, all others 50. */
export function batchSize(providerType: string): number {
  return providerType === 'ollama' || providerType === 'mlx' ? LOCAL_BATCH : REMOTE_BATCH;
}

export function inBatches<T>(items: readonly T[], size: number): T[][] {
  const batches: T[][] = [];
  for (let start = 0; start < items.length; start += size) batches.push(items.slice(start, start + size));
  return batches;
}
