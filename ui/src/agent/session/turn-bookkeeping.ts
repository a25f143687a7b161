// What a session turn does after its answer is stored: the working brief, compaction, the
// session's counters, tasks and prompt accounting, and the title of a new conversation. Failures
// become warnings.
import { touchConversation, updateConversation } from '../../data/conversations';
import { useConversationsStore } from '../../data/conversations-store';
import { listMessages, type StoredMessage } from '../../data/messages';
import { errorMessage } from '../../lib/backend';
import type { ResolvedModel } from '../../models/tasks/model-assignments';
import { generateConversationTitle } from '../../models/tasks/conversation-title';
import type { ModelTaskDeps } from '../../models/tasks/task-deps';
import type { SessionTask } from '../../data/session-tasks';
import { maybeCreateOrUpdateWorkingBriefForTurn, type WorkingBrief } from '../../memory';
import { updateCalibrationFactor } from '../context/token-estimate';
import type { PromptUsage } from '../prompt/prompt-usage';
import type { ConversationRow } from '../../data/stored-rows';
import type { TurnEvent } from '../assistant/live-answer';
import { readConversationSession, updateConversationSessionState } from '../../data/conversation-session';
import type { SessionState } from '../../data/session-state';
import type { TurnAnswer } from './turn-answer';
import { buildTurnPrompt, promptUsageRecord, type TurnSetting } from './turn-prompt';
import type { TurnCompaction } from './turn-types';

export interface BookkeepingInput {
  conversationId: string;
  sessionId: string;
  setting: TurnSetting;
  answer: TurnAnswer;
  assistantSequence: number;
  userText: string;
  isAgentConversation: boolean;
  /** Brings the dirty brief up to date now, when the prompt has grown to the compaction point. */
  reconcileBrief(brief: WorkingBrief): Promise<unknown>;
  providerId: string;
  model: string;
  /** The estimate the loop started from, for the calibration. */
  estimateBeforeLoop: number;
  compact(
    rows: readonly ConversationRow[],
    state: SessionState,
    usage: PromptUsage,
  ): Promise<TurnCompaction | null>;
  onEvent(event: TurnEvent): void;
  /** Inline summaries of the turn; the one made here is added. */
  compactions: TurnCompaction[];
}

/** Every in-progress task completed, or null when none was in progress. */
function completeInProgress(tasks: readonly SessionTask[]): SessionTask[] | null {
  if (!tasks.some((task) => task.status === 'in_progress')) return null;
  return tasks.map((task) =>
    task.status === 'in_progress' ? { ...task, status: 'completed', detail: null } : task,
  );
}

/** Runs the steps in order; answers the warnings of those that failed. */
export async function finishSessionBookkeeping(input: BookkeepingInput): Promise<string[]> {
  const warnings: string[] = [];
  const step = async <T>(what: string, work: () => Promise<T>): Promise<T | undefined> => {
    try {
      return await work();
    } catch (error) {
      warnings.push(`The reply was saved, but ${what}: ${errorMessage(error)}`);
      return undefined;
    }
  };
  const { conversationId, sessionId, setting } = input;

  await step('the conversation metadata could not be updated', () =>
    touchConversation(conversationId),
  );
  let state = (await readConversationSession(sessionId).catch(() => null))?.state;
  const brief = await step('the working brief could not be updated', () =>
    maybeCreateOrUpdateWorkingBriefForTurn({
      conversationId,
      userText: input.userText,
      toolCallCount: input.answer.toolCalls.length,
      assistantSequence: input.assistantSequence,
      sessionState: state ?? null,
      isAgentConversation: input.isAgentConversation,
    }),
  );
  let messages: StoredMessage[] | undefined = await step(
    'the updated conversation messages could not be reloaded',
    () => listMessages(conversationId),
  );
  if (state && messages) {
    const current = state;
    const prompt = buildTurnPrompt(setting, messages, current);
    if (brief?.dirty && prompt.usage.estimatedPromptTokens >= setting.budget.compactAtTokens) {
      await step('the working brief could not be reconciled', () => input.reconcileBrief(brief));
    }
    const inline = await step('context compaction could not finish cleanly', () =>
      input.compact(prompt.rows, current, prompt.usage),
    );
    if (inline) input.compactions.push(inline);
  }
  state =
    (
      await step('the session state could not be refreshed', () =>
        readConversationSession(sessionId),
      )
    )?.state ?? state;
  messages =
    (await step('the final conversation messages could not be reloaded', () =>
      listMessages(conversationId),
    )) ?? messages;
  if (!state) return warnings;

  const finalPrompt = buildTurnPrompt(setting, messages ?? [], state);
  const { budget } = setting;
  const { answer } = input;
  let completedTasks: SessionTask[] | null = null;
  await step('session bookkeeping could not be updated', () =>
    updateConversationSessionState(sessionId, (current) => {
      completedTasks = answer.text.trim() === '' ? null : completeInProgress(current.tasks);
      const calibrationFactor =
        updateCalibrationFactor(
          current.promptUsage?.calibrationFactor,
          input.estimateBeforeLoop,
          answer.firstInputTokens,
        ) ?? null;
      const promptUsage = promptUsageRecord(budget, finalPrompt, {
        lastInputTokens: answer.lastUsage?.inputTokens ?? null,
        lastOutputTokens: answer.lastUsage?.outputTokens ?? null,
        calibrationFactor,
      });
      return {
        ...current,
        turnCount: current.turnCount + 1,
        lastProviderId: input.providerId,
        lastModel: input.model,
        lastWorkspacePath: setting.workspacePath,
        tasks: completedTasks ?? current.tasks,
        promptUsage,
      };
    }),
  );
  if (completedTasks) input.onEvent({ type: 'tasks_updated', tasks: completedTasks });
  return warnings;
}

export interface TitleInput {
  conversationId: string;
  sessionId: string;
  userText: string;
  answerText: string;
  titleModel: ResolvedModel | null;
  modelTasks: ModelTaskDeps;
}

/** Names a new conversation in the background; failures are ignored. */
export function startTitleGeneration(input: TitleInput): void {
  const titleModel = input.titleModel;
  if (!titleModel) return;
  void generateConversationTitle(
    {
      providerConfig: titleModel.providerConfig,
      model: titleModel.model,
      assignmentId: 'conversation_title',
      assignmentSource: titleModel.source,
      assignmentConfigured: titleModel.configured,
      userMessage: input.userText,
      assistantReply: input.answerText,
      conversationId: input.conversationId,
      sessionId: input.sessionId,
    },
    input.modelTasks,
  )
    .then(async (title) => {
      await updateConversation(input.conversationId, { title });
      useConversationsStore.setState((state) => ({
        conversations: state.conversations.map((conversation) =>
          conversation.id === input.conversationId ? { ...conversation, title } : conversation,
        ),
      }));
    })
    .catch(() => undefined);
}
