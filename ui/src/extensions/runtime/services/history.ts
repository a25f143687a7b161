// `messages.search` and `messages.fetchHistory`: the backend's chat-history search and fetch,
// with the extension's request bounded and the answer in the extension's own field names.
import type {
  ChatHistoryFetchRequest,
  ChatHistoryHit,
  ChatHistorySearchRequest,
  ChatHistoryWindow,
} from '../../../data/chat-history';
import { invalidArgument } from '../../../extension-records/errors';
import { clampNumber, isPlainObject } from '../../../extension-records/json-values';

export interface HistoryAccess {
  /** False until the extension platform has finished starting. */
  ready(): boolean;
  search(request: ChatHistorySearchRequest): Promise<ChatHistoryHit[]>;
  fetch(request: ChatHistoryFetchRequest): Promise<ChatHistoryWindow>;
}

const texts = (value: unknown): string[] => (Array.isArray(value) ? value : value === undefined ? [] : [value]).filter(
  (entry): entry is string => typeof entry === 'string',
);

export function searchRequest(raw: unknown): ChatHistorySearchRequest {
  const input = isPlainObject(raw) ? raw : typeof raw === 'string' ? { query: raw } : {};
  const query = typeof input.query === 'string' ? input.query.trim() : '';
  if (query === '') throw invalidArgument('Chat history search needs a query.', { field: 'query' });
  const roles = [...new Set([...texts(input.roles), ...texts(input.role)].filter((role) => role === 'user' || role === 'assistant'))];
  const sources = input.source === 'summaries' ? ['summary'] : input.source === 'messages' ? ['message'] : texts(input.sourceKinds);
  const sourceKinds = sources.filter((kind) => kind === 'message' || kind === 'summary');
  return {
    query,
    limit: clampNumber(input.limit, 1, 500, 20),
    ...(typeof input.chatId === 'string' ? { conversationId: input.chatId } : {}),
    ...(roles.length > 0 ? { roles } : {}),
    ...(sourceKinds.length > 0 ? { sourceKinds } : {}),
    ...(typeof input.createdAfter === 'string' ? { createdAfter: input.createdAfter } : {}),
    ...(typeof input.createdBefore === 'string' ? { createdBefore: input.createdBefore } : {}),
    includeContent: input.includeContent === true,
  };
}

export function searchHits(hits: readonly ChatHistoryHit[]) {
  return hits.map((hit) => ({
    chatId: hit.conversationId,
    chatTitle: hit.conversationTitle,
    messageId: hit.messageId,
    role: hit.role,
    source: hit.sourceKind,
    snippet: hit.snippet,
    ...(hit.content !== undefined ? { content: hit.content } : {}),
    contentLength: hit.contentLength,
    score: hit.score,
    matchKind: hit.matchKind,
    matchReasons: hit.matchReasons,
    sequence: hit.messageSequence,
    createdAt: hit.messageCreatedAt,
    updatedAt: hit.conversationUpdatedAt,
  }));
}

export function fetchRequest(raw: unknown): ChatHistoryFetchRequest {
  const input = isPlainObject(raw) ? raw : {};
  if (typeof input.chatId !== 'string' || input.chatId.trim() === '') {
    throw invalidArgument('Chat history fetches need a chat ID.', { field: 'chatId' });
  }
  return {
    conversationId: input.chatId,
    ...(typeof input.messageId === 'string' ? { messageId: input.messageId } : {}),
    before: clampNumber(input.before, 0, 49, 4),
    after: clampNumber(input.after, 0, 49, 4),
    limit: clampNumber(input.limit, 1, 50, 12),
    includeSummaries: input.includeSummaries === true,
    maxCharsPerMessage: clampNumber(input.maxCharsPerMessage, 1, 12_000, 4_000),
  };
}

export function historyWindow(window: ChatHistoryWindow) {
  return {
    chatId: window.conversationId,
    chatTitle: window.conversationTitle,
    anchorMessageId: window.anchorMessageId,
    updatedAt: window.conversationUpdatedAt,
    messages: window.messages.map((message) => ({
      messageId: message.messageId,
      role: message.role,
      source: message.sourceKind,
      content: message.content,
      contentLength: message.contentLength,
      truncated: message.truncated,
      sequence: message.messageSequence,
      createdAt: message.messageCreatedAt,
    })),
  };
}
