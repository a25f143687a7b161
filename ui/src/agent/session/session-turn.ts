// One user message of a stored conversation turned into a stored answer: the user row first,
// the agent loop, the assistant row with its tool calls and transcript, then the session's
// bookkeeping, whose failures become warnings instead of failing the turn.
import { getConversation, readDirectoryAccess, touchConversation } from '../../data/conversations';
import { createId } from '../../data/ids';
import { createMessageAtNextSequence, listMessages } from '../../data/messages';
import { errorMessage } from '../../lib/backend';
import { readModelAssignments, resolveModelAssignment } from '../../models/tasks/model-assignments';
import { resolveShellEnvironment } from '../../tools/catalog';
import type { DirectoryAccessEntry } from '../../tools/types';
import { abortError, isAbortError, throwIfAborted } from '../loop/cancellation';
import type { AgentLoopResult } from '../loop/request';
import { loadInstructions } from '../prompt/instructions';
import { resolveWorkingStyle } from '../prompt/working-styles';
import { loadWorkspaceProfile, WORKSPACE_PROFILE_SETTING } from '../prompt/workspace-profile';
import type { TurnEvent } from '../assistant/live-answer';
import {
  ensureConversationWorkspacePath,
  getOrCreateConversationSession,
  readConversationSession,
  updateConversationSessionState,
} from './conversation-session';
import { compactSessionContext } from './session-compaction';
import { withActivity } from '../../data/session-state';
import { finishSessionBookkeeping, startTitleGeneration } from './turn-bookkeeping';
import { appSessionTurnDeps, type SessionTurnDeps } from './turn-deps';
import { TOOL_STOPPED_TEXT, TurnAnswer } from './turn-answer';
import { buildTurnPrompt, loopBudget, type TurnPrompt, type TurnSetting } from './turn-prompt';
import { shrinkTranscript } from './transcript';
import type { SessionTurnRequest, SessionTurnResult, TurnCompaction } from './turn-types';

const LOG_TARGET = 'assistant.turn';

function readDirectoryList(value: unknown): DirectoryAccessEntry[] {
  if (!Array.isArray(value)) return [];
  return value.flatMap((entry): DirectoryAccessEntry[] => {
    const record = entry as Partial<DirectoryAccessEntry> | null;
    if (!record || typeof record.path !== 'string' || record.path.trim() === '') return [];
    return [
      {
        path: record.path.trim(),
        access: record.access === 'read_write' ? 'read_write' : 'read_only',
      },
    ];
  });
}

/** Runs a turn of the conversation with the caller's flags. */
export async function runConversationSessionTurn(
  request: SessionTurnRequest,
  deps: SessionTurnDeps = appSessionTurnDeps(),
): Promise<SessionTurnResult> {
  const startedAt = Date.now();
  const { conversationId, signal, providerConfig, model } = request;
  const conversation = await getConversation(conversationId);
  if (!conversation) throw new Error(`Conversation ${conversationId} not found`);

  const workspacePath = await ensureConversationWorkspacePath(
    conversationId,
    conversation.workspacePath ?? request.workspacePath,
  );
  const directoryAccess = readDirectoryList(
    (await readDirectoryAccess(conversationId)) ?? request.directoryAccess ?? [],
  );

  const flags = {
    allowShellAccess: request.allowShellAccess,
    allowFileEdits: request.allowFileEdits,
    allowWebAccess: request.allowWebAccess,
    allowWebSearch: request.allowWebSearch ?? request.allowWebAccess ?? true,
    searchLensEnabled: request.searchLensEnabled,
    allowSubagents: request.allowSubagents,
    allowComputerUse: request.allowComputerUse,
    computerUseImages: false,
    shellAvailable: request.allowShellAccess !== false,
  };
  const [instructions, workingStyle, profile, hostPlatform, caveman, budget, assignments] =
    await Promise.all([
      loadInstructions(
        workspacePath,
        directoryAccess,
        request.customInstructions,
        deps.readTextFile,
      ),
      deps
        .getSetting<string>('default_working_style')
        .catch(() => null)
        .then((fallback) =>
          resolveWorkingStyle(request.workingStyle ?? conversation.workingStyle, [], fallback),
        ),
      deps
        .getSetting<boolean>(WORKSPACE_PROFILE_SETTING)
        .catch(() => false)
        .then((enabled) =>
          loadWorkspaceProfile(workspacePath, enabled === true, {
            readTextFile: deps.readTextFile,
            fileExists: deps.fileExists,
          }),
        ),
      deps.hostPlatform(),
      deps.getSetting<boolean>('caveman_talk_enabled').catch(() => null),
      deps.resolveBudget(providerConfig, model),
      readModelAssignments(deps.assignmentSettings).catch(() => ({})),
    ]);

  const session = await getOrCreateConversationSession(conversationId);
  let state = session.state;
  const profileDetail = profile.files.map((file) => file.name).join(', ');
  if (
    profile.files.length > 0 &&
    !state.activity.some(
      (entry) =>
        entry.commandName === 'workspace_profile' &&
        entry.status === 'completed' &&
        entry.detail === profileDetail,
    )
  ) {
    state = await updateConversationSessionState(session.id, (current) =>
      withActivity(current, {
        id: createId(),
        kind: 'command',
        commandName: 'workspace_profile',
        title: 'Loaded workspace profile',
        detail: profileDetail,
        status: 'completed',
        tone: 'conversation',
        createdAt: new Date().toISOString(),
      }),
    ).catch(() => state);
  }

  const storedContent = request.persistedUserContent ?? request.content;
  const modelInput = request.modelInputContent ?? storedContent;
  const adapter = deps.modelTasks.createAdapter(providerConfig);
  const providers = request.availableProviders ?? [providerConfig];
  const assignmentFor = (assignmentId: string) =>
    resolveModelAssignment({
      assignmentId,
      assignments,
      providers,
      fallbackProvider: providerConfig,
      fallbackModel: model,
    });

  throwIfAborted(signal);
  const userMessageId = request.userMessageId ?? createId();
  const assistantMessageId = request.assistantMessageId ?? createId();
  await createMessageAtNextSequence({
    id: userMessageId,
    conversationId,
    role: 'user',
    content: storedContent,
    metadata: request.userMetadata ?? null,
  });
  await touchConversation(conversationId).catch(() => undefined);

  const shellEnvironment = resolveShellEnvironment({
    containerBotId: request.containerBotId,
    hostPlatform,
  });
  const coreToolset = await deps.loopServices.tools.createToolset(flags, {});
  const setting: TurnSetting = {
    workspacePath,
    directoryAccess,
    instructions,
    workingStyle,
    profileFiles: profile.files,
    cavemanTalkEnabled: caveman === true,
    shellEnvironment,
    flags,
    budget,
    modelInput,
    coreTools: coreToolset.offered(),
  };
  let prompt: TurnPrompt = buildTurnPrompt(setting, await listMessages(conversationId), state);

  const compactions: TurnCompaction[] = [];
  if (prompt.usage.estimatedPromptTokens >= budget.compactAtTokens) {
    try {
      const inline = await compactSessionContext({
        conversationId,
        sessionId: session.id,
        rows: prompt.rows,
        state,
        model,
        summaryModel: assignmentFor('context_summary'),
        providerConfig,
        budget: loopBudget(budget),
        estimatedPromptTokens: prompt.usage.estimatedPromptTokens,
        fixedPromptTokens: prompt.usage.fixedPromptTokens,
        placement: 'before_assistant',
        signal,
        modelTasks: deps.modelTasks,
        log: deps.log,
      });
      if (inline) compactions.push(inline);
    } catch (error) {
      if (isAbortError(error)) throw error;
    }
    state = (await readConversationSession(session.id))?.state ?? state;
    prompt = buildTurnPrompt(setting, await listMessages(conversationId), state);
  }
  const estimateBeforeLoop = prompt.usage.estimatedPromptTokens;
  const userRowsBefore = prompt.contextRows.filter((row) => row.role === 'user').length;

  throwIfAborted(signal);
  if (workspacePath) setting.gitContext = await deps.gitSummary(workspacePath);

  const answer = new TurnAnswer();
  const onEvent = (event: TurnEvent) => {
    answer.apply(event);
    request.onEvent?.(event);
  };
  let loopResult: AgentLoopResult | null = null;
  let cancelled = false;
  try {
    loopResult = await deps.runLoop({
      ...prompt.inputs,
      gitContext: setting.gitContext ?? null,
      ...flags,
      allowSubagents: prompt.profile.allowSubagents,
      messages: prompt.messages,
      provider: adapter,
      providerConfig,
      availableProviders: request.availableProviders,
      model,
      signal,
      onEvent,
      requestPermission: request.requestPermission ?? (async () => 'deny'),
      requestClarification: request.requestClarification,
      drainSteering: request.drainSteering,
      conversationId,
      turnId: assistantMessageId,
      sessionId: session.id,
      requesterId: request.requesterId,
      containerBotId: request.containerBotId,
      hostPlatform,
      shellEnvironment,
      promptBudget: loopBudget(budget),
      calibrationFactor: state.promptUsage?.calibrationFactor,
      sessionTasks: state.tasks,
      dataProtectionToolOutputsEnabled: request.dataProtectionToolOutputsEnabled,
      modelRequestTask: 'chat_turn',
      initialLoadedToolNames: request.initialLoadedToolNames,
      services: deps.loopServices,
    });
  } catch (error) {
    if (isAbortError(error) || signal?.aborted) cancelled = true;
    else {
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

  const metadata: Record<string, unknown> = {
    providerId: providerConfig.id,
    providerName: providerConfig.name,
    providerType: providerConfig.type,
    model,
  };
  if (loopResult)
    metadata.providerTranscript = shrinkTranscript(
      loopResult.messages.slice(prompt.messages.length),
    );
  if (answer.reasoning.trim() !== '') metadata.reasoning = answer.reasoning;
  const durationMs = Math.round(Date.now() - startedAt);
  if (durationMs >= 0) metadata.durationMs = durationMs;
  if (cancelled) metadata.cancelled = true;
  if (request.routedBy !== undefined) metadata.routedBy = request.routedBy;
  const assistantSequence = await createMessageAtNextSequence({
    id: assistantMessageId,
    conversationId,
    role: 'assistant',
    content: answer.text,
    toolCalls: answer.toolCalls,
    metadata,
  });

  await deps
    .recordToolUsage(
      answer.toolCalls.map((call) => ({
        toolCallId: call.id,
        toolName: call.name,
        status: call.status as 'pending' | 'executing' | 'completed' | 'failed',
      })),
      {
        providerId: providerConfig.id,
        providerName: providerConfig.name,
        providerType: providerConfig.type,
        model,
        conversationId,
        sessionId: session.id,
        messageId: assistantMessageId,
      },
    )
    .catch(() => undefined);

  if (cancelled) {
    await touchConversation(conversationId).catch((error: unknown) =>
      console.warn('[assistant] failed to touch the cancelled conversation', error),
    );
    throw abortError();
  }

  const warnings = await finishSessionBookkeeping({
    conversationId,
    sessionId: session.id,
    setting,
    answer,
    assistantSequence,
    providerId: providerConfig.id,
    model,
    estimateBeforeLoop,
    compact: (rows, current, usage) =>
      compactSessionContext({
        conversationId,
        sessionId: session.id,
        rows,
        state: current,
        model,
        summaryModel: assignmentFor('context_summary'),
        providerConfig,
        budget: loopBudget(budget),
        estimatedPromptTokens: usage.estimatedPromptTokens,
        fixedPromptTokens: usage.fixedPromptTokens,
        placement: 'after_assistant',
        signal,
        modelTasks: deps.modelTasks,
        log: deps.log,
      }),
    onEvent,
    compactions,
  });

  if (userRowsBefore === 1) {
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
    memoryContext: null,
  };
}

/** The chat screen's turn: web access is always on. */
export function runChatSessionTurn(
  request: SessionTurnRequest,
  deps?: SessionTurnDeps,
): Promise<SessionTurnResult> {
  return runConversationSessionTurn({ ...request, allowWebAccess: true }, deps);
}
