// What the chat screen shows of each conversation, and the changes the assistant store makes to
// it. A view at rest is dropped unless its conversation is on screen.
import type { StoredMessageAttachment } from '../../data/message-attachments';
import type { ClarificationRequest } from '../loop/clarification';
import type { SessionTurnResult, TurnCompaction } from '../session/turn-types';
import type { StatusRecord } from '../commands/status-text';
import type { LoadedConversation } from './assistant-types';
import {
  displayMessageFromDraft,
  displayMessageFromRow,
  parseTurnDraft,
  type DisplayMessage,
} from './display-messages';
import type { AssistantTurnState } from './live-answer';

/** The card a built-in command shows in the chat. */
export interface CommandReply {
  command: string;
  title: string;
  content: string;
  isStreaming?: boolean;
  error?: string | null;
  /** The question a side reply answers. */
  prompt?: string;
  compaction?: CompactionCard;
  /** What a "/status" card shows, as fields. */
  status?: StatusRecord;
}

/** What a "/compact" card knows of its compaction; counts and budget once it is done. */
export interface CompactionCard {
  state: 'running' | 'completed' | 'skipped';
  compactedMessageCount?: number;
  retainedMessageCount?: number;
  liveMessageCount?: number;
  estimatedPromptTokens?: number;
  promptBudgetTokens?: number;
  compactAtTokens?: number;
  compactToTokens?: number;
  contextWindowTokens?: number;
  skippedReason?: string | null;
}

export interface ConversationView {
  messages: DisplayMessage[];
  assistantState: AssistantTurnState;
  abortController: AbortController | null;
  pendingClarification: ClarificationRequest | null;
  error: string | null;
  commandReply: CommandReply | null;
  sessionId: string | null;
}

/** The fields of the store's state that hold the views. */
export interface ConversationViews {
  currentConversationId: string | null;
  conversations: Readonly<Record<string, ConversationView>>;
}

export type ViewChange = (view: ConversationView) => Partial<ConversationView>;

export function emptyConversationView(): ConversationView {
  return {
    messages: [],
    assistantState: 'idle',
    abortController: null,
    pendingClarification: null,
    error: null,
    commandReply: null,
    sessionId: null,
  };
}

function atRest(view: ConversationView): boolean {
  return (
    view.assistantState === 'idle' &&
    view.abortController === null &&
    view.pendingClarification === null &&
    view.error === null &&
    view.commandReply === null
  );
}

/** The views after `change` to the view of `conversationId`. */
export function patchView(
  views: ConversationViews,
  conversationId: string,
  change: ViewChange,
): Pick<ConversationViews, 'conversations'> {
  const current = views.conversations[conversationId] ?? emptyConversationView();
  const next = { ...current, ...change(current) };
  const conversations = { ...views.conversations };
  if (atRest(next) && conversationId !== views.currentConversationId) {
    delete conversations[conversationId];
  } else conversations[conversationId] = next;
  return { conversations };
}

/** The views with `conversationId` on screen; the one it replaces is dropped when at rest. */
export function activateView(views: ConversationViews, conversationId: string): ConversationViews {
  const conversations = { ...views.conversations };
  const previous = views.currentConversationId;
  if (
    previous &&
    previous !== conversationId &&
    conversations[previous] &&
    atRest(conversations[previous])
  ) {
    delete conversations[previous];
  }
  conversations[conversationId] ??= emptyConversationView();
  return { currentConversationId: conversationId, conversations };
}

export function replaceMessage(message: DisplayMessage): ViewChange {
  return (view) => ({
    messages: view.messages.map((shown) => (shown.id === message.id ? message : shown)),
  });
}

export function removeMessage(id: string): ViewChange {
  return (view) => ({ messages: view.messages.filter((shown) => shown.id !== id) });
}

/** A turn begins: its question and the answer it streams into are shown, and it holds the view. */
export function showTurnStart(
  userMessage: DisplayMessage,
  answer: DisplayMessage,
  abortController: AbortController,
  sessionId: string,
): ViewChange {
  return (view) => ({
    messages: [...view.messages, userMessage, answer],
    assistantState: 'streaming',
    abortController,
    pendingClarification: null,
    error: null,
    sessionId,
  });
}

/** The shown state once a turn has let go of the conversation. */
export const TURN_ENDED: ViewChange = () => ({
  assistantState: 'idle',
  abortController: null,
  pendingClarification: null,
});

/** Places inline summaries before or after the answer by their placement. */
function withCompactions(
  messages: DisplayMessage[],
  answerId: string,
  compactions: readonly TurnCompaction[],
): DisplayMessage[] {
  if (compactions.length === 0) return messages;
  const shown = (compaction: TurnCompaction): DisplayMessage => ({
    id: compaction.id,
    role: 'assistant',
    content: compaction.content,
    createdAt: compaction.createdAt,
    contextCompactionSummary: compaction.content,
  });
  const before = compactions.filter((c) => c.placement === 'before_assistant').map(shown);
  const after = compactions.filter((c) => c.placement !== 'before_assistant').map(shown);
  const index = messages.findIndex((message) => message.id === answerId);
  if (index < 0) return [...messages, ...before, ...after];
  return [
    ...messages.slice(0, index),
    ...before,
    messages[index]!,
    ...after,
    ...messages.slice(index + 1),
  ];
}

/** A finished turn's summaries around its answer, its session, and its warnings as the error. */
export function showTurnResult(answerId: string, result: SessionTurnResult): ViewChange {
  return (view) => ({
    messages: withCompactions(view.messages, answerId, result.contextCompactions),
    sessionId: result.sessionId,
    error: result.warnings.length > 0 ? result.warnings.join('\n\n') : view.error,
  });
}

/**
 * The last answer marked cancelled; a turn still running goes idle only once it has released its
 * queue turn.
 */
export function showCancelled(running: boolean): ViewChange {
  return (view) => {
    const messages = [...view.messages];
    for (let index = messages.length - 1; index >= 0; index--) {
      const message = messages[index]!;
      if (message.role !== 'assistant' || message.contextCompactionSummary !== undefined) continue;
      messages[index] = { ...message, cancelled: true };
      break;
    }
    return {
      messages,
      pendingClarification: null,
      ...(running ? {} : { assistantState: 'idle' as const }),
    };
  };
}

/**
 * The stored messages of a conversation with their attachments, followed by the drafts of
 * answers that were never stored; drafts whose answer was stored, or that cannot be read, are stale.
 */
export function loadedMessages(loaded: LoadedConversation): {
  messages: DisplayMessage[];
  staleDraftIds: string[];
} {
  const attachmentsOf = new Map<string, StoredMessageAttachment[]>();
  for (const attachment of loaded.attachments) {
    const held = attachmentsOf.get(attachment.messageId);
    if (held) held.push(attachment);
    else attachmentsOf.set(attachment.messageId, [attachment]);
  }
  const messages = loaded.rows.map((row) => {
    const message = displayMessageFromRow(row);
    const attachments = attachmentsOf.get(row.id);
    if (attachments) message.attachments = attachments;
    return message;
  });
  const storedIds = new Set(loaded.rows.map((row) => row.id));
  const staleDraftIds: string[] = [];
  for (const stored of loaded.drafts) {
    const payload = parseTurnDraft(stored.payload);
    if (!payload || storedIds.has(payload.assistantMessageId)) staleDraftIds.push(stored.id);
    else messages.push(displayMessageFromDraft(payload));
  }
  return { messages, staleDraftIds };
}
