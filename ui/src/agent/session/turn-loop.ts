// How a session turn runs its model work: compaction before the loop when the prompt reached the
// threshold, and the agent loop, whose failure goes into the answer.
import { listMessages } from '../../data/messages';
import type { SessionState } from '../../data/session-state';
import { errorMessage } from '../../lib/backend';
import type { ProviderAdapter } from '../../models/adapters/types';
import type { ProviderConfig } from '../../models/providers/provider-types';
import type { ResolvedModel } from '../../models/tasks/model-assignments';
import type { TurnEvent } from '../assistant/live-answer';
import type { CompactionPlacement } from '../context/compaction-storage';
import { abortError, isAbortError } from '../loop/cancellation';
import type { AgentLoopResult } from '../loop/request';
import type { PromptUsage } from '../prompt/prompt-usage';
import type { ConversationRow } from '../../data/stored-rows';
import { readConversationSession } from '../../data/conversation-session';
import { compactSessionContext } from './session-compaction';
import { loopFailureText, TOOL_STOPPED_TEXT, type TurnAnswer } from './turn-answer';
import type { SessionTurnDeps } from './turn-deps';
import { buildTurnPrompt, loopBudget, type TurnPrompt, type TurnSetting } from './turn-prompt';
import type { SessionTurnRequest, TurnCompaction } from './turn-types';

const LOG_TARGET = 'assistant.turn';

/** Whether the user message went through Data Protection's prompt check. */
export const promptWasProtected = (metadata: Record<string, unknown> | undefined) => {
  const record = metadata?.dataProtection;
  return typeof record === 'object' && record !== null && (record as { applied?: unknown }).applied === true;
};

/** Compacts the session's context at `placement`; answers the inline summary it stored. */
export type TurnCompactor = (
  rows: readonly ConversationRow[],
  state: SessionState,
  usage: PromptUsage,
  placement: CompactionPlacement,
) => Promise<TurnCompaction | null>;

export function sessionCompactor(turn: {
  conversationId: string;
  sessionId: string;
  providerConfig: ProviderConfig;
  model: string;
  summaryModel: ResolvedModel | null;
  setting: TurnSetting;
  signal?: AbortSignal;
  protectToolOutputs?: boolean;
  deps: SessionTurnDeps;
}): TurnCompactor {
  return (rows, state, usage, placement) =>
    compactSessionContext({
      conversationId: turn.conversationId,
      sessionId: turn.sessionId,
      rows,
      state,
      model: turn.model,
      summaryModel: turn.summaryModel,
      providerConfig: turn.providerConfig,
      budget: loopBudget(turn.setting.budget),
      estimatedPromptTokens: usage.estimatedPromptTokens,
      fixedPromptTokens: usage.fixedPromptTokens,
      placement,
      signal: turn.signal,
      protectToolOutputs: turn.protectToolOutputs,
      modelTasks: turn.deps.modelTasks,
      log: turn.deps.log,
    });
}

export interface CompactedStart {
  prompt: TurnPrompt;
  state: SessionState;
  /** The inline summary made here, if any. */
  compactions: TurnCompaction[];
}

/**
 * Compacts first when the prompt reached the threshold, then rebuilds the prompt over what is
 * stored now. Only a cancellation of the compaction fails the turn.
 */
export async function compactBeforeLoop(turn: {
  conversationId: string;
  sessionId: string;
  setting: TurnSetting;
  prompt: TurnPrompt;
  state: SessionState;
  compact: TurnCompactor;
}): Promise<CompactedStart> {
  const { prompt, state } = turn;
  const compactions: TurnCompaction[] = [];
  if (prompt.usage.estimatedPromptTokens < turn.setting.budget.compactAtTokens) {
    return { prompt, state, compactions };
  }
  try {
    const inline = await turn.compact(prompt.rows, state, prompt.usage, 'before_assistant');
    if (inline) compactions.push(inline);
  } catch (error) {
    if (isAbortError(error)) throw error;
  }
  const latest = (await readConversationSession(turn.sessionId))?.state ?? state;
  return {
    prompt: buildTurnPrompt(turn.setting, await listMessages(turn.conversationId), latest),
    state: latest,
    compactions,
  };
}

export interface LoopTurn {
  request: SessionTurnRequest;
  deps: SessionTurnDeps;
  setting: TurnSetting;
  prompt: TurnPrompt;
  state: SessionState;
  sessionId: string;
  assistantMessageId: string;
  hostPlatform: string | undefined;
  adapter: ProviderAdapter;
  answer: TurnAnswer;
  onEvent(event: TurnEvent): void;
}

export interface LoopOutcome {
  loopResult: AgentLoopResult | null;
  cancelled: boolean;
}

/**
 * Runs the agent loop. A failure is recorded in the answer; a cancellation leaves the answer's
 * open calls stopped, and rejects when nothing was answered yet.
 */
export async function runTurnLoop(turn: LoopTurn): Promise<LoopOutcome> {
  const { request, deps, setting, prompt, state, answer } = turn;
  const { conversationId, signal, providerConfig, model } = request;
  let loopResult: AgentLoopResult | null = null;
  let cancelled = false;
  try {
    loopResult = await deps.runLoop({
      ...prompt.inputs,
      gitContext: setting.gitContext ?? null,
      ...setting.flags,
      allowSubagents: prompt.profile.allowSubagents,
      messages: prompt.messages,
      provider: turn.adapter,
      providerConfig,
      availableProviders: request.availableProviders,
      model,
      signal,
      onEvent: turn.onEvent,
      requestPermission: request.requestPermission ?? (async () => 'deny'),
      requestClarification: request.requestClarification,
      drainSteering: request.drainSteering,
      conversationId,
      turnId: turn.assistantMessageId,
      sessionId: turn.sessionId,
      requesterId: request.requesterId,
      containerBotId: request.containerBotId,
      hostPlatform: turn.hostPlatform,
      shellEnvironment: setting.shellEnvironment,
      promptBudget: loopBudget(setting.budget),
      calibrationFactor: state.promptUsage?.calibrationFactor,
      sessionTasks: state.tasks,
      dataProtectionToolOutputsEnabled: request.dataProtectionToolOutputsEnabled,
      promptWasProtected: promptWasProtected(request.userMetadata),
      projectInstructions: setting.instructions.projectInstructions,
      projectInstructionSourceCount: setting.instructions.projectSourceCount,
      modelRequestTask: 'chat_turn',
      initialLoadedToolNames: request.initialLoadedToolNames,
      activeKnowledgeSources: request.activeKnowledgeSources,
      services: deps.loopServices,
    });
  } catch (error) {
    if (isAbortError(error) || signal?.aborted) cancelled = true;
    else {
      // The screen shows the failure in the answer as the stored row will.
      turn.onEvent({ type: 'error', message: loopFailureText(errorMessage(error)) });
      answer.recordFailure(errorMessage(error));
      deps.log('ERROR', LOG_TARGET, 'turn_loop_failed', 'Assistant turn stopped before finishing', {
        conversationId,
        error: errorMessage(error),
      });
    }
  }
  if (signal?.aborted) cancelled = true;
  if (cancelled && answer.isEmpty) throw abortError();
  if (cancelled) answer.failOpenCalls(TOOL_STOPPED_TEXT);
  return { loopResult, cancelled };
}
