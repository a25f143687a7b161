// What a session turn stores: the note of a loaded workspace profile, the user row, the answer
// row with its metadata and the usage of its tool calls.
import { touchConversation } from '../../data/conversations';
import { createId } from '../../data/ids';
import type { NewMessageAttachment } from '../../data/message-attachments';
import {
  createMessageAtNextSequence,
  createMessageRowAtNextSequence,
  createMessageWithAttachmentsAtNextSequence,
  listMessages,
  type StoredMessage,
} from '../../data/messages';
import { withActivity, type SessionState } from '../../data/session-state';
import { errorMessage } from '../../lib/backend';
import type { ProviderConfig } from '../../models/providers/provider-types';
import { loadAttachmentExpansions } from '../prompt/attachment-context';
import type { WorkspaceProfileFile } from '../prompt/inputs';
import type { AttachmentExpansion } from '../prompt/provider-messages';
import type { RedactText } from '../loop/data-protection';
import type { AgentLoopResult } from '../loop/request';
import { updateConversationSessionState } from '../../data/conversation-session';
import { shrinkTranscript } from './transcript';
import type { TurnAnswer } from './turn-answer';
import type { SessionTurnDeps } from './turn-deps';

const TOOL_USAGE_LOG_TARGET = 'tool.usage';

/**
 * Notes in the session's activity that the profile files were loaded, unless the last such note
 * names the same files. The state as it is afterwards; unchanged when the note cannot be stored.
 */
export async function noteWorkspaceProfile(
  sessionId: string,
  state: SessionState,
  files: readonly WorkspaceProfileFile[],
): Promise<SessionState> {
  const detail = files.map((file) => file.name).join(', ');
  const noted = state.activity.some(
    (entry) =>
      entry.commandName === 'workspace_profile' &&
      entry.status === 'completed' &&
      entry.detail === detail,
  );
  if (files.length === 0 || noted) return state;
  return updateConversationSessionState(sessionId, (current) =>
    withActivity(current, {
      id: createId(),
      kind: 'command',
      commandName: 'workspace_profile',
      title: 'Loaded workspace profile',
      detail,
      status: 'completed',
      tone: 'conversation',
      createdAt: new Date().toISOString(),
    }),
  ).catch(() => state);
}

export interface UserMessage {
  id: string;
  conversationId: string;
  content: string;
  metadata: Record<string, unknown> | null;
  attachments: readonly NewMessageAttachment[];
}

/**
 * Stores the user row; answers the conversation's messages with it and their attachment
 * expansions. A row without attachments is one statement: the earlier messages are read while it
 * is stored (the read is sent first, and statements run in the order sent), and it is added to
 * them, never twice. A row with attachments is stored with them in a transaction, and everything
 * is read after it. With `redact`, what the expansions include of text files is redacted.
 */
export async function storeUserMessage(
  message: UserMessage,
  redact?: RedactText,
): Promise<[StoredMessage[], Map<string, AttachmentExpansion>]> {
  const { attachments, ...fields } = message;
  const { conversationId } = message;
  const touch = () => void touchConversation(conversationId).catch(() => undefined);
  if (attachments.length > 0) {
    await createMessageWithAttachmentsAtNextSequence({ ...fields, role: 'user' }, attachments);
    touch();
    const listing = listMessages(conversationId);
    return Promise.all([listing, loadAttachmentExpansions(conversationId, listing, redact)]);
  }
  const earlier = listMessages(conversationId);
  const stored = createMessageRowAtNextSequence({ ...fields, role: 'user' });
  const [before, row, expansions] = await Promise.all([
    earlier,
    stored,
    loadAttachmentExpansions(conversationId, earlier, redact),
  ]);
  touch();
  return [[...before.filter((other) => other.id !== row.id), row], expansions];
}

export interface StoredAnswer {
  id: string;
  conversationId: string;
  answer: TurnAnswer;
  providerConfig: ProviderConfig;
  model: string;
  /** The messages the loop started from; what it added becomes the stored transcript. */
  promptMessageCount: number;
  loopResult: AgentLoopResult | null;
  durationMs: number;
  cancelled: boolean;
  routedBy: unknown;
  memoryContext: { packCount: number; packTitles: string[] } | null;
}

/** Stores the answer row; resolves with its sequence number. */
export function storeAnswer(stored: StoredAnswer): Promise<number> {
  const { answer, providerConfig, loopResult } = stored;
  const metadata: Record<string, unknown> = {
    providerId: providerConfig.id,
    providerName: providerConfig.name,
    providerType: providerConfig.type,
    model: stored.model,
  };
  if (loopResult)
    metadata.providerTranscript = shrinkTranscript(
      loopResult.messages.slice(stored.promptMessageCount),
    );
  if (answer.reasoning.trim() !== '') metadata.reasoning = answer.reasoning;
  if (stored.durationMs >= 0) metadata.durationMs = stored.durationMs;
  if (stored.cancelled) metadata.cancelled = true;
  if (stored.memoryContext) metadata.memoryContext = stored.memoryContext;
  if (stored.routedBy !== undefined) metadata.routedBy = stored.routedBy;
  return createMessageAtNextSequence({
    id: stored.id,
    conversationId: stored.conversationId,
    role: 'assistant',
    content: answer.text,
    toolCalls: answer.toolCalls,
    metadata,
  });
}

/** Records how the answer's tool calls ended; a failure is only logged. */
export async function recordAnswerToolUsage(
  deps: SessionTurnDeps,
  stored: Pick<StoredAnswer, 'id' | 'conversationId' | 'answer' | 'providerConfig' | 'model'>,
  sessionId: string,
): Promise<void> {
  const { providerConfig } = stored;
  const context = {
    providerId: providerConfig.id,
    providerName: providerConfig.name,
    providerType: providerConfig.type,
    model: stored.model,
    conversationId: stored.conversationId,
    sessionId,
    messageId: stored.id,
  };
  const calls = stored.answer.toolCalls.map((call) => ({
    toolCallId: call.id,
    toolName: call.name,
    status: call.status as 'pending' | 'executing' | 'completed' | 'failed',
  }));
  await deps.recordToolUsage(calls, context).catch((error: unknown) =>
    deps.log('WARN', TOOL_USAGE_LOG_TARGET, 'tool_usage_log_failed', 'Tool usage was not saved', {
      ...context,
      calls: calls.length,
      error: errorMessage(error),
    }),
  );
}

/** A cancelled turn still moves its conversation up the list. */
export async function touchCancelledConversation(conversationId: string): Promise<void> {
  await touchConversation(conversationId).catch((error: unknown) =>
    console.warn('[assistant] failed to touch the cancelled conversation', error),
  );
}
