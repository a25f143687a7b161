// Conversation compaction of a session turn, over the stored messages and the session state.
import {
  createMessageAtNextSequence,
  deleteMessage,
  readMessageCreatedAt,
  updateMessage,
  type StoredMessage,
} from '../../data/messages';
import { nowIso } from '../../data/time';
import type { ProviderConfig } from '../../models/providers/provider-types';
import { generateCompactionSummary } from '../../models/tasks/compaction-summary';
import type { ResolvedModel } from '../../models/tasks/model-assignments';
import type { ModelTaskDeps } from '../../models/tasks/task-deps';
import { readCompactedContext } from '../context/compacted-context';
import type {
  CompactionHistoryEntry,
  CompactionPlacement,
  CompactionStore,
  CompactionTrigger,
  HandoffSummary,
} from '../context/compaction-storage';
import {
  compactConversationContext,
  toSummaryMessages,
  type ConversationCompactionResult,
} from '../context/conversation-compaction';
import type { LoopPromptBudget } from '../loop/request';
import type { LogWriter } from '../../lib/logger';
import type { ConversationRow, StoredToolCall } from '../../data/stored-rows';
import { updateConversationSessionState } from '../../data/conversation-session';
import type { SessionState } from '../../data/session-state';
import type { TurnCompaction } from './turn-types';

export function conversationRow(message: StoredMessage): ConversationRow {
  return {
    id: message.id,
    role: message.role,
    content: message.content,
    metadata: message.metadata,
    toolCalls: message.toolCalls as StoredToolCall[] | null,
  };
}

const compactionStore: CompactionStore = {
  async createInlineSummary(conversationId, message) {
    await createMessageAtNextSequence({
      id: message.id,
      conversationId,
      role: 'assistant',
      content: message.content,
      metadata: message.metadata,
    });
    return { createdAt: (await readMessageCreatedAt(message.id)) ?? nowIso() };
  },
  deleteMessage,
  updateMessageMetadata: (messageId, metadata) => updateMessage(messageId, { metadata }),
  async updateSessionFields(sessionId, fields) {
    await updateConversationSessionState(sessionId, (state) => ({
      ...state,
      contextSummary: fields.contextSummary,
      handoffSummary: fields.handoffSummary as unknown as Record<string, unknown> | null,
      compactedContext: fields.compactedContext as unknown as Record<string, unknown> | null,
      compactionHistory: fields.compactionHistory as unknown as Record<string, unknown>[],
    }));
  },
};

export interface TurnCompactionInput {
  conversationId: string;
  sessionId: string;
  rows: readonly ConversationRow[];
  state: SessionState;
  /** The turn's model; the summary runs on the "context_summary" assignment. */
  model: string;
  summaryModel: ResolvedModel | null;
  providerConfig: ProviderConfig;
  budget: LoopPromptBudget;
  estimatedPromptTokens: number;
  fixedPromptTokens: number;
  placement: CompactionPlacement;
  trigger?: CompactionTrigger;
  /** Compacts whatever the estimate is. */
  force?: boolean;
  signal?: AbortSignal;
  /** Tool results stay out of the summary request while Data Protection guards tool outputs. */
  protectToolOutputs?: boolean;
  modelTasks: ModelTaskDeps;
  log: LogWriter;
}

/** Compacts when the estimate reached the threshold; answers the inline summary it stored. */
export async function compactSessionContext(
  input: TurnCompactionInput,
): Promise<TurnCompaction | null> {
  const result = await compactStoredSession(input);
  return 'inlineMessage' in result ? result.inlineMessage : null;
}

/** Compacts the stored conversation; answers what was made, or why nothing was. */
export async function compactStoredSession(
  input: TurnCompactionInput,
): Promise<ConversationCompactionResult> {
  const summaryModel = input.summaryModel ?? {
    providerConfig: input.providerConfig,
    model: input.model,
    source: 'fallback' as const,
    configured: false,
  };
  const { state } = input;
  return compactConversationContext({
    conversationId: input.conversationId,
    sessionId: input.sessionId,
    rows: input.rows,
    session: {
      contextSummary: state.contextSummary,
      handoffSummary: state.handoffSummary as unknown as HandoffSummary | null,
      compactedContext: readCompactedContext(state.compactedContext),
      compactionHistory: state.compactionHistory as unknown as CompactionHistoryEntry[],
      activity: state.activity,
      tasks: state.tasks,
      shellCwd: state.shell.cwd,
    },
    summarize: (rows, previousSummary, signal) =>
      generateCompactionSummary(
        {
          providerConfig: summaryModel.providerConfig,
          model: summaryModel.model,
          assignmentId: 'context_summary',
          assignmentSource: summaryModel.source,
          assignmentConfigured: summaryModel.configured,
          messages: toSummaryMessages(rows, { withoutToolResults: input.protectToolOutputs }),
          previousSummary,
          promptBudgetTokens: input.budget.promptBudgetTokens,
          conversationId: input.conversationId,
          sessionId: input.sessionId,
          signal,
        },
        input.modelTasks,
      ),
    model: input.model,
    budget: input.budget,
    estimatedPromptTokens: input.estimatedPromptTokens,
    fixedPromptTokens: input.fixedPromptTokens,
    placement: input.placement,
    trigger: input.trigger,
    force: input.force,
    calibrationFactor: state.promptUsage?.calibrationFactor,
    signal: input.signal,
    store: compactionStore,
    log: input.log,
  });
}
