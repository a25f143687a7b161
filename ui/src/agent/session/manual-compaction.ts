// Compaction on request: the conversation's context is read as a turn of "/compact" would read it,
// then compacted at once, whatever its size.
import { touchConversation } from '../../data/conversations';
import { listMessages } from '../../data/messages';
import { resolveModelAssignment } from '../../models/tasks/model-assignments';
import { resolveShellEnvironment } from '../../tools';
import type { CompactionHistoryEntry } from '../context/compaction-storage';
import type {
  CompactionSkipReason,
  InlineSummaryMessage,
} from '../context/conversation-compaction';
import { throwIfAborted } from '../loop/cancellation';
import {
  getOrCreateConversationSession,
  readConversationSession,
  updateConversationSessionState,
} from '../../data/conversation-session';
import { compactStoredSession } from './session-compaction';
import { appSessionTurnDeps, type SessionTurnDeps } from './turn-deps';
import { readTurnInputsAt, readTurnOpening, readTurnPlace, turnSetting } from './turn-inputs';
import { buildTurnPrompt, loopBudget, promptUsageRecord } from './turn-prompt';
import type { SessionTurnRequest } from './turn-types';

const COMMAND_TEXT = '/compact';

/** A turn's request without the user's text. */
export type ManualCompactionRequest = Omit<SessionTurnRequest, 'content'>;

export interface ManualCompactionResult {
  sessionId: string;
  compacted: boolean;
  summary: string | null;
  inlineMessage: InlineSummaryMessage | null;
  historyEntry: CompactionHistoryEntry | null;
  skippedReason: CompactionSkipReason | null;
  estimatedPromptTokens: number;
  contextWindowTokens: number;
  promptBudgetTokens: number;
  compactAtTokens: number;
  compactToTokens: number;
  liveMessageCount: number;
}

export async function runManualContextCompaction(
  request: ManualCompactionRequest,
  deps: SessionTurnDeps = appSessionTurnDeps(),
): Promise<ManualCompactionResult> {
  const { conversationId, providerConfig, model, signal } = request;
  const turn = { ...request, content: COMMAND_TEXT };
  const { conversation, storedAccess } = await readTurnOpening(conversationId, deps.getSetting);
  if (!conversation) throw new Error(`Conversation ${conversationId} not found`);
  const place = await readTurnPlace(turn, conversation, storedAccess);
  const [session, inputs, stored] = await Promise.all([
    getOrCreateConversationSession(conversationId),
    readTurnInputsAt(turn, conversation, deps, place, request.promptBudget),
    listMessages(conversationId),
  ]);
  const toolset = await deps.loopServices.tools.createToolset(inputs.flags, {});
  const setting = turnSetting(inputs, {
    shellEnvironment: resolveShellEnvironment({
      containerBotId: request.containerBotId,
      hostPlatform: inputs.hostPlatform,
    }),
    modelInput: COMMAND_TEXT,
    coreTools: toolset.offered(),
    availableToolNames: toolset.availableNames(),
  });
  const prompt = buildTurnPrompt(setting, stored, session.state);
  throwIfAborted(signal);

  const result = await compactStoredSession({
    conversationId,
    sessionId: session.id,
    rows: prompt.rows,
    state: session.state,
    model,
    summaryModel: resolveModelAssignment({
      assignmentId: 'context_summary',
      assignments: inputs.assignments,
      providers: request.availableProviders ?? [providerConfig],
      fallbackProvider: providerConfig,
      fallbackModel: model,
    }),
    providerConfig,
    budget: loopBudget(inputs.budget),
    estimatedPromptTokens: prompt.usage.estimatedPromptTokens,
    fixedPromptTokens: prompt.usage.fixedPromptTokens,
    placement: 'manual',
    trigger: 'manual',
    force: true,
    protectToolOutputs: request.dataProtectionToolOutputsEnabled === true,
    signal,
    modelTasks: deps.modelTasks,
    log: deps.log,
  });

  // The usage is estimated again over what the next turn will see.
  const [latest, rows] = await Promise.all([
    readConversationSession(session.id),
    listMessages(conversationId),
  ]);
  const after = buildTurnPrompt(setting, rows, latest?.state ?? session.state);
  await updateConversationSessionState(session.id, (current) => ({
    ...current,
    promptUsage: promptUsageRecord(inputs.budget, after, {
      lastInputTokens: current.promptUsage?.lastInputTokens ?? null,
      lastOutputTokens: current.promptUsage?.lastOutputTokens ?? null,
      calibrationFactor: current.promptUsage?.calibrationFactor ?? null,
    }),
  }));
  await touchConversation(conversationId);

  const made = 'inlineMessage' in result ? result : null;
  return {
    sessionId: session.id,
    compacted: made !== null,
    summary: result.summary,
    inlineMessage: made?.inlineMessage ?? null,
    historyEntry: made?.historyEntry ?? null,
    skippedReason: 'skippedReason' in result ? result.skippedReason : null,
    estimatedPromptTokens: after.usage.estimatedPromptTokens,
    contextWindowTokens: inputs.budget.contextWindowTokens,
    promptBudgetTokens: inputs.budget.promptBudgetTokens,
    compactAtTokens: inputs.budget.compactAtTokens,
    compactToTokens: inputs.budget.compactToTokens,
    liveMessageCount: after.contextRows.length,
  };
}
