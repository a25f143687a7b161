// One user message of a stored conversation turned into a stored answer: the user row first,
// the agent loop, the assistant row with its tool calls and transcript, then the session's
// bookkeeping, whose failures become warnings instead of failing the turn.
import { createId } from '../../data/ids';
import { resolveModelAssignment } from '../../models/tasks/model-assignments';
import { resolveShellEnvironment } from '../../tools';
import type { TurnEvent } from '../assistant/live-answer';
import { abortError, throwIfAborted } from '../loop/cancellation';
import { redactingOne, userTextRedactor } from '../loop/data-protection';
import { applyPromptRules } from '../rules/prompt-rules';
import { getOrCreateConversationSession } from '../../data/conversation-session';
import { redactingModelTasks } from '../../data-protection';
import { enrichSearchPreviews } from './search-previews';
import { TurnAnswer } from './turn-answer';
import { finishSessionBookkeeping, startTitleGeneration } from './turn-bookkeeping';
import { appSessionTurnDeps, type SessionTurnDeps } from './turn-deps';
import {
  capabilityFlags,
  readTurnInputsAt,
  readTurnOpeningWith,
  readTurnPlace,
  startTurnSettingReads,
  turnGitSummary,
  turnSetting,
  turnWorkingStyle,
} from './turn-inputs';
import { compactBeforeLoop, promptWasProtected, runTurnLoop, sessionCompactor } from './turn-loop';
import { buildTurnPrompt } from './turn-prompt';
import {
  noteWorkspaceProfile,
  recordAnswerToolUsage,
  storeAnswer,
  storeUserMessage,
  touchCancelledConversation,
} from './turn-records';
import type { SessionTurnRequest, SessionTurnResult } from './turn-types';
import {
  loadAttachedMemoryPacks,
  loadWorkingBriefPrompt,
  memoryContextOf,
  reconcileWorkingBriefNow,
  turnMemoryOwners,
} from '../../memory';

/** Runs a turn of the conversation with the caller's flags. */
export async function runConversationSessionTurn(
  request: SessionTurnRequest,
  deps: SessionTurnDeps = appSessionTurnDeps(),
): Promise<SessionTurnResult> {
  const startedAt = Date.now();
  const { conversationId, signal, providerConfig, model } = request;
  // The budget may probe a local runtime, the slowest read of the turn: it starts first.
  const budget = request.promptBudget ?? deps.resolveBudget(providerConfig, model);
  const opening = await (request.opening ??
    readTurnOpeningWith(conversationId, deps, request.workspacePath));
  const { conversation, storedAccess, rules, hasMessages } = opening;
  if (!conversation) throw new Error(`Conversation ${conversationId} not found`);

  // The workspace is settled before anything is stored (a chat's send settled it already, and
  // this costs no round trip then).
  const place = await readTurnPlace(request, conversation, storedAccess);
  const { workspacePath } = place;
  // The repository summary runs in the backend while the turn is prepared here.
  const gitContext = turnGitSummary(opening, workspacePath, deps);
  // What needs neither the stored rows nor the turn's inputs is asked beside them: the toolset,
  // and the attached memory, whose owners the working style completes.
  const settings = opening.settings ?? startTurnSettingReads(deps);
  const toolset = deps.loopServices.tools.createToolset(capabilityFlags(request), {});
  toolset.catch(() => undefined);
  const memoryPacks = turnWorkingStyle(request, conversation, settings)
    .then((style) => turnMemoryOwners(conversation, style.id, request.memoryOwners))
    .then(loadAttachedMemoryPacks);
  memoryPacks.catch(() => undefined);
  const workingBrief = loadWorkingBriefPrompt(conversationId);
  workingBrief.catch(() => undefined);

  // The user row is stored first; the session and the turn's inputs are read meanwhile. A session
  // that cannot be made fails the turn with its user row stored.
  throwIfAborted(signal);
  const storedContent = request.persistedUserContent ?? request.content;
  const userMessageId = request.userMessageId ?? createId();
  const assistantMessageId = request.assistantMessageId ?? createId();
  // While the prompt is protected, so are the attached files the model reads with it.
  const redactUserTexts = userTextRedactor(
    promptWasProtected(request.userMetadata),
    deps.loopServices.redactUserTexts,
  );
  const storedRows = storeUserMessage(
    {
      id: userMessageId,
      conversationId,
      content: storedContent,
      metadata: request.userMetadata ?? null,
      attachments: request.attachments ?? [],
    },
    redactUserTexts ? (text) => redactingOne(redactUserTexts)(text, signal) : undefined,
  );
  // A new session takes the conversation's workspace, which the place has settled.
  const [session, inputs, [stored, expansions]] = await Promise.all([
    getOrCreateConversationSession(conversationId),
    readTurnInputsAt(request, conversation, deps, place, budget, settings),
    storedRows,
  ]);
  const modelInput = applyPromptRules(rules, {
    workspacePath,
    prompt: request.modelInputContent ?? storedContent,
    sessionStarts: !hasMessages,
    conversationId,
    sessionId: session.id,
  });
  const { hostPlatform } = inputs;
  const noted = await noteWorkspaceProfile(session.id, session.state, inputs.profileFiles);
  const coreToolset = await toolset;
  const adapter = deps.modelTasks.createAdapter(providerConfig);
  const providers = request.availableProviders ?? [providerConfig];
  const assignmentFor = (assignmentId: string) =>
    resolveModelAssignment({
      assignmentId,
      assignments: inputs.assignments,
      providers,
      fallbackProvider: providerConfig,
      fallbackModel: model,
    });

  const shellEnvironment = resolveShellEnvironment({
    containerBotId: request.containerBotId,
    hostPlatform,
  });
  const setting = turnSetting(inputs, {
    shellEnvironment,
    modelInput,
    coreTools: coreToolset.offered(),
    availableToolNames: coreToolset.availableNames(),
  });
  setting.attachmentExpansions = expansions;
  setting.attachedMemoryPacks = await memoryPacks;
  setting.workingBrief = await workingBrief;
  const memoryContext = memoryContextOf(setting.attachedMemoryPacks);
  const compact = sessionCompactor({
    conversationId,
    sessionId: session.id,
    providerConfig,
    model,
    summaryModel: assignmentFor('context_summary'),
    setting,
    signal,
    protectToolOutputs: request.dataProtectionToolOutputsEnabled === true,
    deps,
  });
  const { prompt, state, compactions } = await compactBeforeLoop({
    conversationId,
    sessionId: session.id,
    setting,
    prompt: buildTurnPrompt(setting, stored, noted),
    state: noted,
    compact,
  });
  const estimateBeforeLoop = prompt.usage.estimatedPromptTokens;
  const userRowsBefore = prompt.contextRows.filter((row) => row.role === 'user').length;

  throwIfAborted(signal);
  if (gitContext) setting.gitContext = await gitContext;

  const answer = new TurnAnswer();
  const onEvent = (event: TurnEvent) => {
    answer.apply(event);
    request.onEvent?.(event);
  };
  const { loopResult, cancelled } = await runTurnLoop({
    request,
    deps,
    setting,
    prompt,
    state,
    sessionId: session.id,
    assistantMessageId,
    hostPlatform,
    adapter,
    answer,
    onEvent,
  });

  const storedAnswer = { id: assistantMessageId, conversationId, answer, providerConfig, model };
  const assistantSequence = await storeAnswer({
    ...storedAnswer,
    promptMessageCount: prompt.messages.length,
    loopResult,
    durationMs: Math.round(Date.now() - startedAt),
    cancelled,
    routedBy: request.routedBy,
    memoryContext,
  });
  if (!cancelled && request.searchLensEnabled !== false) {
    await enrichSearchPreviews(assistantMessageId, answer, deps, onEvent);
  }
  await recordAnswerToolUsage(deps, storedAnswer, session.id);
  if (cancelled) {
    await touchCancelledConversation(conversationId);
    throw abortError();
  }

  const warnings = await finishSessionBookkeeping({
    conversationId,
    sessionId: session.id,
    setting,
    answer,
    assistantSequence,
    userText: storedContent,
    isAgentConversation: conversation.botId !== null,
    // The brief's request carries the attached packs and the stored texts: while the prompt is
    // protected, it is redacted as a whole, or not sent.
    reconcileBrief: (brief) =>
      reconcileWorkingBriefNow(
        brief,
        conversationId,
        { providers, fallbackProviderId: providerConfig.id, fallbackModel: model },
        redactUserTexts
          ? { ...deps, modelTasks: redactingModelTasks(deps.modelTasks, redactUserTexts, () => true) }
          : deps,
      ),
    providerId: providerConfig.id,
    model,
    estimateBeforeLoop,
    compact: (rows, current, usage) => compact(rows, current, usage, 'after_assistant'),
    onEvent,
    compactions,
  });

  if ((userRowsBefore === 1 || request.untitled) && !request.keepTitle) {
    startTitleGeneration({
      conversationId,
      sessionId: session.id,
      userText: modelInput,
      answerText: answer.text,
      titleModel: assignmentFor('conversation_title'),
      modelTasks: deps.modelTasks,
    });
  }

  return {
    sessionId: session.id,
    userMessageId,
    assistantMessageId,
    assistantContent: answer.text,
    assistantReasoning: answer.reasoning,
    toolCalls: answer.toolCalls,
    contextCompactions: compactions,
    warnings,
    durationMs: Date.now() - startedAt,
    usage: loopResult?.usage ?? { inputTokens: 0, outputTokens: 0 },
    memoryContext,
  };
}

/** The chat screen's turn: web access is always on. */
export function runChatSessionTurn(
  request: SessionTurnRequest,
  deps?: SessionTurnDeps,
): Promise<SessionTurnResult> {
  return runConversationSessionTurn({ ...request, allowWebAccess: true }, deps);
}
