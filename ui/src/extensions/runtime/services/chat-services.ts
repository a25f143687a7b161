// The chats, messages and context families: what an extension may read of the open chat and its
// messages, and the text it may hand to the chat's send path.
import { ExtensionApiError, invalidArgument } from '../../../extension-records/errors';
import { clampNumber, isPlainObject } from '../../../extension-records/json-values';

export interface ChatSummary {
  id: string;
  title: string;
  workspacePath: string | null;
  providerId: string | null;
  model: string | null;
  folderId: string | null;
  createdAt: string;
  updatedAt: string;
  messageCount: number;
}

export interface ChatMessage {
  id: string;
  role: 'user' | 'assistant' | 'tool';
  content: string;
  createdAt: string;
  model?: string;
  providerName?: string;
}

/** The chat window as the host services reach it. */
export interface ChatAccess {
  chats(): readonly ChatSummary[];
  openChatId(): string | null;
  /** The open chat's messages, oldest first. */
  openMessages(): readonly ChatMessage[];
  open(chatId: string): Promise<void>;
  /** Sends in the open chat, or in `chatId`, opening it when `activate` is set. */
  send(text: string, options?: { chatId?: string; activate?: boolean }): Promise<boolean>;
  /** A new chat; answers its id. */
  create?(request: NewChatRequest): Promise<string>;
  /** Scrolls the open chat to the message, highlighting it when asked. */
  reveal?(messageId: string, highlight: boolean): void;
}

export interface NewChatRequest {
  title?: string;
  draft?: string;
  workspacePath?: string;
  providerId?: string;
  model?: string;
  folderId?: string;
  switchTo: boolean;
}

export const USAGE_WARNING_TOKENS = 5_000;
const ROLES = ['user', 'assistant', 'tool'] as const;
const estimate = (characters: number) => Math.ceil(characters / 4);

export function chatsOf(access: ChatAccess | undefined): ChatAccess {
  if (!access) throw new ExtensionApiError('UNAVAILABLE', 'Chats are not available in this window.');
  return access;
}

export function currentChat(access: ChatAccess): ChatSummary | null {
  const id = access.openChatId();
  return access.chats().find((chat) => chat.id === id) ?? null;
}

export function chatById(access: ChatAccess, raw: unknown): ChatSummary | null {
  const id = typeof raw === 'string' ? raw : isPlainObject(raw) ? raw.chatId ?? raw.id : undefined;
  if (typeof id !== 'string' || id.trim() === '') throw invalidArgument('Chat requests need a chat ID.', { field: 'chatId' });
  return access.chats().find((chat) => chat.id === id) ?? null;
}

export function listChats(access: ChatAccess, raw: unknown): ChatSummary[] {
  const limit = clampNumber(isPlainObject(raw) ? raw.limit : undefined, 1, 100, 25);
  return [...access.chats()].sort((a, b) => b.updatedAt.localeCompare(a.updatedAt)).slice(0, limit);
}

function messageView(chatId: string, message: ChatMessage, index: number, includeContent = true) {
  return {
    id: message.id,
    chatId,
    index,
    role: message.role,
    content: includeContent ? message.content : '',
    contentLength: message.content.length,
    createdAt: message.createdAt,
    updatedAt: message.createdAt,
    model: message.model ?? null,
    providerId: null,
    providerName: message.providerName ?? null,
  };
}

function rolesOf(input: Record<string, unknown>): Set<string> | null {
  const given = Array.isArray(input.roles) ? input.roles : input.role !== undefined ? [input.role] : [];
  const roles = given.filter((role): role is string => ROLES.includes(role as (typeof ROLES)[number]));
  return roles.length > 0 ? new Set(roles) : null;
}

/** `list` and `listRecent` over the open chat's messages. */
export function listMessages(access: ChatAccess, raw: unknown) {
  const input = isPlainObject(raw) ? raw : {};
  const chatId = access.openChatId();
  if (!chatId || (typeof input.chatId === 'string' && input.chatId !== chatId)) return [];
  let list = access.openMessages().map((message, index) => ({ message, index }));
  const cutAt = (id: unknown) => (typeof id === 'string' ? list.findIndex(({ message }) => message.id === id) : -1);
  const after = cutAt(input.afterMessageId);
  if (after >= 0) list = list.slice(after + 1);
  const before = cutAt(input.beforeMessageId);
  if (before >= 0) list = list.slice(0, before);
  const roles = rolesOf(input);
  const query = typeof input.query === 'string' ? input.query.trim().toLowerCase() : '';
  list = list.filter(({ message }) => {
    if (roles && !roles.has(message.role)) return false;
    if (typeof input.createdAfter === 'string' && message.createdAt <= input.createdAfter) return false;
    if (typeof input.createdBefore === 'string' && message.createdAt >= input.createdBefore) return false;
    if (query === '') return true;
    return [message.id, message.role, message.content, message.model ?? '', message.providerName ?? '']
      .some((field) => field.toLowerCase().includes(query));
  });
  const descending = input.order === 'desc';
  if (descending) list.reverse();
  const limit = clampNumber(input.limit, 1, 100, 25);
  const offset = typeof input.offset === 'number' ? clampNumber(input.offset, 0, Number.MAX_SAFE_INTEGER, 0) : null;
  const window = descending || offset !== null ? list.slice(offset ?? 0, (offset ?? 0) + limit) : list.slice(-limit);
  return window.map(({ message, index }) => messageView(chatId, message, index, input.includeContent !== false));
}

export function messageById(access: ChatAccess, raw: unknown) {
  const id = typeof raw === 'string' ? raw : isPlainObject(raw) ? raw.messageId ?? raw.id : undefined;
  const chatId = access.openChatId();
  const index = access.openMessages().findIndex((message) => message.id === id);
  if (!chatId || index < 0) return null;
  return messageView(chatId, access.openMessages()[index] as ChatMessage, index);
}

export function activeMessage(access: ChatAccess) {
  const messages = access.openMessages();
  const chatId = access.openChatId();
  if (!chatId || messages.length === 0) return null;
  return messageView(chatId, messages[messages.length - 1] as ChatMessage, messages.length - 1);
}

/** The text `send` and `append` hand to the chat. */
export function outgoingText(raw: unknown, kind: 'send' | 'append'): string {
  const text = kind === 'send'
    ? typeof raw === 'string' ? raw : isPlainObject(raw) ? raw.text : undefined
    : isPlainObject(raw) ? raw.content : typeof raw === 'string' ? raw : undefined;
  if (typeof text !== 'string' || text.trim() === '') {
    throw invalidArgument(kind === 'send' ? 'Messages need text.' : 'Messages need content.', { field: kind === 'send' ? 'text' : 'content' });
  }
  return text;
}

export function currentChatWithMessages(access: ChatAccess, raw: unknown) {
  const input = isPlainObject(raw) ? raw : {};
  const chat = currentChat(access);
  const messages = chat && input.includeMessages === 'recent'
    ? listMessages(access, { limit: clampNumber(input.maxMessages, 1, 100, 10) })
    : [];
  return { chat, messages, text: messages.map((message) => `${message.role}: ${message.content}`).join('\n\n') };
}

export function workspaceOf(access: ChatAccess) {
  const path = currentChat(access)?.workspacePath ?? null;
  return path ? { path, name: path.split('/').filter(Boolean).pop() ?? path } : null;
}

export function contextUsage(access: ChatAccess) {
  const byRole: Record<string, { characters: number; estimatedTokens: number }> = {};
  let characters = 0;
  for (const message of access.openMessages()) {
    const entry = (byRole[message.role] ??= { characters: 0, estimatedTokens: 0 });
    entry.characters += message.content.length;
    entry.estimatedTokens = estimate(entry.characters);
    characters += message.content.length;
  }
  const estimatedTokens = estimate(characters);
  const shouldSummarize = estimatedTokens >= USAGE_WARNING_TOKENS;
  return {
    byRole,
    total: { characters, estimatedTokens },
    shouldSummarize,
    ...(shouldSummarize ? { reason: 'Current visible context is large. Summarize before making another model call.' } : {}),
  };
}

/** The brief of the open chat; excerpts only when asked and `messages.read` is granted. */
export function chatBrief(access: ChatAccess, raw: unknown, draftLength: number, mayReadMessages: boolean) {
  const input = isPlainObject(raw) ? raw : {};
  const detail = input.includeMessages === 'none' || input.includeMessages === 'excerpts' ? input.includeMessages : 'metadata';
  if (detail === 'excerpts' && !mayReadMessages) {
    throw new ExtensionApiError('PERMISSION_DENIED', 'Message excerpts need the messages.read permission.', { permission: 'messages.read' });
  }
  const chat = currentChat(access);
  const workspace = workspaceOf(access);
  const maxExcerpt = clampNumber(input.maxExcerptCharacters, 40, 1_000, 240);
  const recent =
    detail === 'none'
      ? []
      : listMessages(access, { limit: clampNumber(input.maxMessages, 1, 100, 8) }).map(({ content, ...metadata }) =>
          detail === 'excerpts' ? { ...metadata, excerpt: content.slice(0, maxExcerpt) } : metadata,
        );
  const model = chat?.model ? `${chat.model}${chat.providerId ? ` (${chat.providerId})` : ''}` : 'none';
  return {
    lines: [
      `Workspace: ${workspace?.path ?? 'none'}`,
      'View: chat',
      `Model: ${model}`,
      `Visible messages: ${access.openMessages().length}`,
      `Draft: ${draftLength} characters`,
    ],
    chat,
    workspace,
    view: 'chat',
    model: { providerId: chat?.providerId ?? null, model: chat?.model ?? null },
    activeMessage: recent[recent.length - 1] ?? null,
    recentMessages: recent,
    composer: { textLength: draftLength, hasText: draftLength > 0 },
    usage: contextUsage(access),
  };
}
