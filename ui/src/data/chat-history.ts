// The backend's search and fetch over the chat history.
import { invoke } from '../lib/backend';

export type ChatSearchMode = 'hybrid' | 'keyword' | 'semantic';

export interface ChatHistorySearchRequest {
  query: string;
  limit?: number;
  searchMode?: ChatSearchMode;
  conversationId?: string;
  conversationIds?: string[];
  roles?: string[];
  sourceKinds?: string[];
  includeContent?: boolean;
  createdAfter?: string;
  createdBefore?: string;
  updatedAfter?: string;
  updatedBefore?: string;
  pinnedOnly?: boolean;
  workspacePath?: string;
  folderId?: string;
  botId?: string;
  sessionKinds?: string[];
}

export interface ChatHistoryHit {
  conversationId: string;
  conversationTitle: string;
  conversationUpdatedAt: string;
  workspacePath: string | null;
  folderId: string | null;
  botId: string | null;
  sessionKind: string | null;
  pinnedAt: string | null;
  messageId: string;
  role: string;
  sourceKind: 'message' | 'summary';
  snippet: string;
  contentLength: number;
  content?: string;
  messageSequence: number;
  messageCreatedAt: string;
  rank: number;
  score: number;
  matchKind: 'fts' | 'wildcard' | 'title' | 'semantic';
  matchReasons: string[];
}

export interface ChatHistoryFetchRequest {
  conversationId: string;
  messageId?: string;
  before?: number;
  after?: number;
  limit?: number;
  includeSummaries?: boolean;
  maxCharsPerMessage?: number;
}

export interface ChatHistoryFetchMessage {
  messageId: string;
  role: string;
  sourceKind: 'message' | 'summary';
  content: string;
  contentLength: number;
  truncated: boolean;
  messageSequence: number;
  messageCreatedAt: string;
}

export interface ChatHistoryWindow {
  conversationId: string;
  conversationTitle: string;
  conversationUpdatedAt: string;
  workspacePath: string | null;
  folderId: string | null;
  botId: string | null;
  sessionKind: string | null;
  pinnedAt: string | null;
  anchorMessageId: string | null;
  messages: ChatHistoryFetchMessage[];
}

declare module '../lib/commands' {
  interface BackendCommands {
    chat_history_search: { args: { request: ChatHistorySearchRequest }; result: ChatHistoryHit[] };
    chat_history_fetch: { args: { request: ChatHistoryFetchRequest }; result: ChatHistoryWindow };
  }
}

export function searchChatHistory(request: ChatHistorySearchRequest): Promise<ChatHistoryHit[]> {
  return invoke('chat_history_search', { request });
}

export function fetchChatHistory(request: ChatHistoryFetchRequest): Promise<ChatHistoryWindow> {
  return invoke('chat_history_fetch', { request });
}
