// Everything the composer submits, and every queued prompt the queue releases, passes here before
// a turn starts: a side question is answered on its card; a busy conversation queues the rest
// except "/goal"; an agent's conversation hands the prompt to its agent; a built-in command is
// answered without a model; a saved shortcut or a skill named after "/" expands the text; then the
// target conversation, provider and model are settled (a virtual model's router picks the model),
// knowledge providers add their context and the assistant store runs the turn, after which the
// standing goal may queue the next one.
import type { StoreApi } from 'zustand/vanilla';
import type { Conversation, ConversationFields, NewConversation } from '../../data/conversations';
import type { NewMessageAttachment } from '../../data/message-attachments';
import { errorMessage } from '../../lib/backend';
import { VIRTUAL_PROVIDER_ID, type ModelChoice } from '../../models/lists/model-selection';
import type { ProviderConfig } from '../../models/providers/provider-types';
import type { AssistantState } from '../assistant/assistant-store';
import type { PreparationOutcome, PreparedUserMessage } from '../assistant/assistant-types';
import type { PrepareUserMessage, ScoutSendInput } from '../context-scout/send-hook';
import type { PromptQueueState } from '../queue/prompt-queue';
import type { TurnQueueItem } from '../queue/turn-queue';
import {
  actsWhileBusy,
  parseBuiltinCommand,
  parseSlashCommand,
  type ParsedBuiltinCommand,
} from '../commands/command-table';
import { findSyncCommand, type SyncCommand } from '../../sync';
import type { WindowCommandTarget } from '../commands/window-commands';
import type { SessionTurnResult } from '../session/turn-types';
import { parseBtwCommand } from '../side-reply/btw-command';
import type { InputExpansion } from './input-expansion';
import { shortcutActivity } from './shortcut-activity';
import type { SessionActivity } from '../../data/session-state';
import { AGENT_GONE_MESSAGE, sendToAgent, type AgentRoute } from './agent-send';
import { visionRefusal } from './vision-check';
import type { MilestoneNotifier, PreSendCheck } from './send-contributions';
import { createId } from '../../data/ids';
import type { MessageMilestone } from './milestones';
import { withPreSendCheck } from './pre-send-check';
import {
  knowledgeApplies,
  withKnowledgeContext,
  type KnowledgeProviders,
} from './knowledge-context';
import { CHOOSE_KNOWLEDGE_SOURCE, chooseKnowledgeSources, type KnowledgeChoiceDeps } from './knowledge-choice';
import type { KnowledgeSource } from '../prompt/inputs';
import {
  VIRTUAL_ENTRY_GONE_MESSAGE,
  type RoutedBy,
  type RoutingInput,
  type RoutingOutcome,
} from './virtual-routing';
import {
  type DataProtection,
  protectedPreparation,
  type ProtectionChoice,
} from '../../data-protection';

const NOTHING_PROTECTED: ProtectionChoice = { prompts: false, toolOutputs: false, keepOriginals: false };

export const CHOOSE_MODEL_MESSAGE = 'Choose a provider and model before sending a message.';

/** Whether a banner only asked for a model, and one is now chosen. */
export function isAnsweredModelRequest(
  banner: string | null | undefined,
  choice: ModelChoice | null,
): boolean {
  return banner === CHOOSE_MODEL_MESSAGE && choice !== null;
}

export interface SendOptions {
  /** A queued send names its conversation; it then uses that conversation's own model. */
  targetConversationId?: string;
  /** Called once the turn holds its place (a queued prompt is then acknowledged). */
  onAccepted?: () => void | Promise<void>;
  activate?: boolean;
  /** Prepared in the composer; stored with the user message. */
  attachments?: readonly NewMessageAttachment[];
  /**
   * A reviewed preflight: the message it makes of the prompt once Data Protection checked it;
   * no other preparation runs.
   */
  reviewed?: (content: string) => PreparedUserMessage;
}

export interface SendPipelineDeps {
  assistant: StoreApi<AssistantState>;
  queue: StoreApi<PromptQueueState>;
  openConversationId(): string | null;
  conversation(id: string): Conversation | undefined;
  startConversation(input: NewConversation): Promise<Conversation>;
  updateConversation(id: string, fields: ConversationFields): Promise<void>;
  /** What the composer has selected. */
  selection(): ModelChoice | null;
  providers(): ProviderConfig[];
  reloadConversations(): Promise<void>;
  /** The error banner of a conversation, or of the screen when no conversation is open. */
  showError(conversationId: string | null, message: string): void;
  /** Answers a "/btw" question on a card of the conversation (null: none open). */
  btw?(question: string, conversationId: string | null, chosen: ChosenModel | null): Promise<void>;
  /** The workspace preflight's preparation of the message, when it applies to the send. */
  contextScout?(input: ScoutSendInput): PrepareUserMessage | undefined;
  /** Answers a built-in command without a model turn. */
  command?(parsed: ParsedBuiltinCommand, target: WindowCommandTarget): Promise<void>;
  /** Answers a Data Sync command without a model turn. */
  syncCommand?(command: SyncCommand, target: WindowCommandTarget): Promise<void>;
  /** After every completed turn: the standing goal's judge and continuation. */
  afterTurn?(input: {
    conversationId: string;
    sessionId: string;
    result: SessionTurnResult;
    provider: ProviderConfig;
    model: string;
  }): Promise<void>;
  /** Whether a released queued prompt may still run (a stale goal continuation may not). */
  isQueuedItemCurrent?(item: TurnQueueItem, conversationId: string): Promise<boolean>;
  /** What Data Protection guards in the window's own conversations, and the service doing it. */
  dataProtection?: {
    choice(): ProtectionChoice;
    protection: Pick<DataProtection, 'preparePrompt' | 'isReady' | 'recordRun'>;
  };
  /** The agents an agent conversation's prompts go to; null while they cannot take any. */
  agents?(): AgentRoute | null;
  /** What a "/name" for a saved shortcut or a skill becomes before the request leaves. */
  expandInput?(content: string, conversation: Conversation | undefined): Promise<InputExpansion | null>;
  /** Routes a send of a virtual model to the concrete model it picks. */
  routeVirtualModel?(input: RoutingInput): Promise<RoutingOutcome>;
  /** The knowledge providers of extensions, while there are any. */
  knowledge?(): KnowledgeProviders | null;
  /** Asks for and remembers the sources of providers that need them chosen. */
  knowledgeChoice?: KnowledgeChoiceDeps;
  /** Runs an extension's slash command named by the text; false when none has that name. */
  extensionCommand?(content: string, conversationId: string | null): Promise<boolean>;
  /** The extensions' pre-send hooks, while there are any. */
  preSend?(): PreSendCheck | null;
  /** The extensions' post-message hooks, while there are any. */
  milestones?(): MilestoneNotifier | null;
  /** Adds a line to a session's activity. */
  recordActivity?(sessionId: string, activity: SessionActivity): Promise<void>;
}

export interface ChosenModel {
  provider: ProviderConfig;
  model: string;
}

/** The provider of a choice and its model, while the provider exists and is not hidden. */
function chosenModel(
  choice: { providerId: string | null; model: string | null } | null,
  providers: readonly ProviderConfig[],
): ChosenModel | null {
  if (!choice?.providerId || !choice.model) return null;
  const provider = providers.find(
    (candidate) => candidate.id === choice.providerId && !candidate.hidden,
  );
  return provider ? { provider, model: choice.model } : null;
}

type Choice = { providerId: string | null; model: string | null } | null;

/**
 * What a send runs with: a queued prompt its conversation's own choice when it has one (which
 * gives no model while that provider is gone or hidden), any other send the composer's selection.
 */
function dispatchChoice(
  deps: SendPipelineDeps,
  conversation: Conversation | undefined,
  queuedSend: boolean,
): Choice {
  return queuedSend && conversation?.providerId ? conversation : deps.selection();
}

/** The virtual model a choice names, which picks a concrete model for each message. */
function virtualEntryOf(choice: Choice): string | null {
  return choice?.providerId === VIRTUAL_PROVIDER_ID && choice.model ? choice.model : null;
}

/** Whether queued prompts of the conversation can be sent without the user choosing a model. */
export function canSendQueued(deps: SendPipelineDeps, conversationId: string): boolean {
  const choice = dispatchChoice(deps, deps.conversation(conversationId), true);
  return virtualEntryOf(choice) !== null || chosenModel(choice, deps.providers()) !== null;
}

/**
 * Answers true when a turn ran or the prompt was queued, false when it was refused (the reason
 * is shown as the error banner).
 */
export async function handleSend(
  deps: SendPipelineDeps,
  content: string,
  options: SendOptions = {},
): Promise<boolean> {
  const queuedSend = options.targetConversationId !== undefined;
  let targetId = options.targetConversationId ?? deps.openConversationId();
  const assistant = deps.assistant.getState();
  const showError = (message: string) =>
    deps.showError(targetId ?? deps.openConversationId(), message);

  const existing = targetId ? deps.conversation(targetId) : undefined;
  const choice = dispatchChoice(deps, existing, queuedSend);
  const dispatch = chosenModel(choice, deps.providers());
  const virtualEntry = dispatch ? null : virtualEntryOf(choice);
  // A side question is answered at once, beside a running turn rather than after it.
  const btwQuestion = parseBtwCommand(content);
  if (btwQuestion !== null && deps.btw) {
    await deps.btw(btwQuestion, targetId, dispatch);
    return true;
  }

  // An agent's conversation goes to its agent, while the agent exists.
  const agentConversation = existing?.botId ? { ...existing, botId: existing.botId } : null;
  const agents = agentConversation ? (deps.agents?.() ?? null) : null;
  let agentStatus: string | null | undefined;
  try {
    agentStatus =
      agentConversation && agents ? await agents.status(agentConversation.botId) : undefined;
  } catch (error) {
    showError(errorMessage(error));
    return false;
  }
  if (agentStatus === null) {
    showError(AGENT_GONE_MESSAGE);
    return false;
  }

  const busy =
    targetId !== null && (assistant.conversations[targetId]?.assistantState ?? 'idle') !== 'idle';
  const builtin = deps.command ? parseBuiltinCommand(content) : null;
  const syncCommand = deps.syncCommand ? findSyncCommand(parseSlashCommand(content)?.name ?? '') : null;
  const commandTarget = (): WindowCommandTarget => {
    const open = targetId ? deps.conversation(targetId) : undefined;
    let settled: Conversation | undefined;
    return {
      conversationId: targetId,
      sessionId: open ? (open.sessionId ?? open.id) : null,
      busy,
      hasModel: dispatch !== null,
      model: dispatch,
      async ensureConversation() {
        settled = await settleConversation(deps, existing, choiceOf(dispatch!), queuedSend);
        targetId = settled.id;
        return { conversationId: settled.id, sessionId: settled.sessionId ?? settled.id };
      },
      async sendGoalPrompt(conversationId, text) {
        const conversation = deps.conversation(conversationId) ?? settled;
        if (conversation) await startTurn(deps, conversation, dispatch!, text, options);
      },
    };
  };
  // A busy conversation queues everything but "/goal", whose other commands act at once.
  const commandNow = (builtin !== null || syncCommand !== null) && (!busy || actsWhileBusy(content));
  if (targetId && busy && !commandNow) {
    try {
      await deps.queue.getState().submit(targetId, content, 'queue', null, options.attachments);
      return true;
    } catch (error) {
      showError(errorMessage(error));
      return false;
    }
  }
  if (agentConversation && !busy) {
    try {
      return await sendToAgent(
        {
          route: agents,
          updateConversation: deps.updateConversation,
          showError,
          drainQueue: (id) => void deps.queue.getState().drain(id),
        },
        {
          conversation: agentConversation,
          status: agentStatus,
          content,
          attachments: options.attachments,
          onAccepted: options.onAccepted,
          queuedSend,
          dispatch,
        },
      );
    } catch (error) {
      showError(errorMessage(error));
      return false;
    }
  }
  if (syncCommand && commandNow) {
    try {
      await deps.syncCommand!(syncCommand, commandTarget());
      return true;
    } catch (error) {
      showError(errorMessage(error));
      return false;
    }
  }
  if (builtin && commandNow) {
    try {
      await deps.command!(builtin, commandTarget());
      return true;
    } catch (error) {
      showError(errorMessage(error));
      return false;
    }
  }
  if (deps.extensionCommand && content.trimStart().startsWith('/')) {
    try {
      if (await deps.extensionCommand(content, targetId)) return true;
    } catch (error) {
      showError(errorMessage(error));
      return false;
    }
  }
  if (!dispatch && virtualEntry === null) {
    showError(CHOOSE_MODEL_MESSAGE);
    return false;
  }
  // A virtual model's pick is not known yet; the image goes to whatever it picks.
  const refusal = dispatch
    ? visionRefusal(options.attachments ?? [], dispatch.provider, dispatch.model)
    : null;
  if (refusal !== null) {
    showError(refusal);
    return false;
  }
  let expansion: InputExpansion | null;
  try {
    expansion = (await deps.expandInput?.(content, existing)) ?? null;
  } catch (error) {
    showError(errorMessage(error));
    return false;
  }
  if (expansion?.kind === 'refused') {
    showError(expansion.message);
    return false;
  }
  let conversation: Conversation;
  let target: ChosenModel;
  let routedBy: RoutedBy | undefined;
  try {
    const settledChoice = dispatch
      ? choiceOf(dispatch)
      : { providerId: VIRTUAL_PROVIDER_ID, model: virtualEntry! };
    conversation = await settleConversation(deps, existing, settledChoice, queuedSend);
    if (dispatch) {
      target = dispatch;
    } else {
      const routed = deps.routeVirtualModel
        ? await deps.routeVirtualModel({
            entryId: virtualEntry!,
            conversationId: conversation.id,
            text: content,
            isContinuation: queuedSend,
          })
        : ({ kind: 'refused', message: VIRTUAL_ENTRY_GONE_MESSAGE } as const);
      if (routed.kind === 'refused') {
        deps.showError(conversation.id, routed.message);
        return false;
      }
      target = { provider: routed.provider, model: routed.model };
      routedBy = routed.routedBy;
    }
  } catch (error) {
    showError(errorMessage(error));
    return false;
  }
  const knowledge = knowledgeApplies(content, queuedSend) ? (deps.knowledge?.() ?? null) : null;
  const knowledgeIds = knowledge ? knowledge.forConversation(conversation.id) : [];
  const scoped = knowledge?.scoped?.(knowledgeIds) ?? [];
  let chosen: { selectedScopes: Record<string, string[]>; sources: KnowledgeSource[] } | undefined;
  if (scoped.length > 0) {
    const outcome = deps.knowledgeChoice
      ? await chooseKnowledgeSources(deps.knowledgeChoice, scoped, conversation.id).catch(
          (error: unknown) => ({ kind: 'refused', message: errorMessage(error) }) as const,
        )
      : ({ kind: 'refused', message: CHOOSE_KNOWLEDGE_SOURCE } as const);
    if (outcome.kind === 'refused') {
      deps.showError(conversation.id, outcome.message);
      return false;
    }
    chosen = outcome;
  }
  const turn: TurnExtras = {
    routedBy,
    knowledge: knowledge
      ? { providers: knowledge, ids: knowledgeIds, selectedScopes: chosen?.selectedScopes }
      : undefined,
    ...(chosen && chosen.sources.length > 0 ? { activeKnowledgeSources: chosen.sources } : {}),
  };
  // A shortcut's template is the message; a skill's text goes to the model, the chat shows the
  // text as typed.
  if (expansion?.kind === 'shortcut') {
    return startTurn(deps, conversation, target, expansion.content, options, {
      ...turn,
      shortcutName: expansion.name,
    });
  }
  return startTurn(deps, conversation, target, content, options, {
    ...turn,
    modelInputContent: expansion?.modelInputContent,
    initialLoadedToolNames: expansion?.loadedToolNames,
  });
}

const choiceOf = ({ provider, model }: ChosenModel) => ({ providerId: provider.id, model });

/** The target conversation with the dispatch choice: started when missing, else updated to it. */
async function settleConversation(
  deps: SendPipelineDeps,
  existing: Conversation | undefined,
  { providerId, model }: { providerId: string; model: string },
  queuedSend: boolean,
): Promise<Conversation> {
  if (!existing) return deps.startConversation({ providerId, model });
  if (!queuedSend && (existing.providerId !== providerId || existing.model !== model)) {
    await deps.updateConversation(existing.id, { providerId, model });
  }
  return existing;
}

/** What the pipeline settled for a turn besides its text and model. */
interface TurnExtras {
  /** The virtual model that picked the turn's model. */
  routedBy?: RoutedBy;
  /** The knowledge providers whose context the message gets. */
  knowledge?: {
    providers: KnowledgeProviders;
    ids: readonly string[];
    selectedScopes?: Readonly<Record<string, readonly string[]>>;
  };
  /** The knowledge sources chosen for the turn. */
  activeKnowledgeSources?: readonly KnowledgeSource[];
  /** A skill's instructions, sent to the model in place of the text. */
  modelInputContent?: string;
  initialLoadedToolNames?: string[];
  /** The saved shortcut whose template is the text; its run is recorded in the session. */
  shortcutName?: string;
}

/**
 * Runs the turn of a settled conversation, records a shortcut's run, then reloads the list and
 * drains its queue.
 */
async function startTurn(
  deps: SendPipelineDeps,
  conversation: Conversation,
  { provider, model }: ChosenModel,
  content: string,
  options: SendOptions,
  extras: TurnExtras = {},
): Promise<boolean> {
  const { shortcutName, knowledge, routedBy, modelInputContent, ...skillTurn } = extras;
  const queuedSend = options.targetConversationId !== undefined;
  const conversationId = conversation.id;
  const sessionId = conversation.sessionId ?? conversationId;
  let turnSessionId = sessionId;
  const reviewed = options.reviewed;
  const protection = deps.dataProtection;
  const choice = protection?.choice() ?? NOTHING_PROTECTED;
  const scout = (text: string) =>
    deps.contextScout?.({
      content: text,
      queuedSend,
      conversation,
      provider,
      model,
      providers: deps.providers(),
      protectToolOutputs: choice.toolOutputs,
    });
  const knowledgeAndScout = (text: string) =>
    knowledge
      ? withKnowledgeContext(
          knowledge.providers,
          knowledge.ids,
          {
            conversationId,
            workspacePath: conversation.workspacePath,
            providerId: provider.id,
            model,
            selectedScopes: knowledge.selectedScopes,
            warn: (message, error) => console.warn(message, error),
          },
          text,
          scout(text),
        )
      : scout(text);
  const preSend = deps.preSend?.() ?? null;
  const withKnowledge = (text: string) =>
    preSend
      ? withPreSendCheck(
          preSend,
          { conversationId, workspacePath: conversation.workspacePath, providerId: provider.id, model },
          text,
          knowledgeAndScout(text),
        )
      : knowledgeAndScout(text);
  const next = reviewed
    ? (text: string) => async (): Promise<PreparationOutcome> => ({
        kind: 'prepared',
        message: reviewed(text),
      })
    : withKnowledge;
  const prepareUserMessage = protection
    ? protectedPreparation(protection.protection, choice, content, next, {
        reviewed: !!reviewed,
        modelInput: modelInputContent,
      })
    : next(content);
  const notify = deps.milestones?.() ?? null;
  const messageIds = notify ? { userMessageId: createId(), assistantMessageId: createId() } : {};
  const milestone = (phase: MessageMilestone['phase'], assistantContentLength = 0) =>
    notify?.({
      phase,
      conversationId,
      workspacePath: conversation.workspacePath,
      providerId: provider.id,
      model,
      userMessageId: messageIds.userMessageId ?? null,
      assistantMessageId: messageIds.assistantMessageId ?? null,
      userContentLength: content.length,
      assistantContentLength,
    });

  const outcome = await deps.assistant.getState().sendPrompt({
    conversationId,
    content,
    provider,
    model,
    availableProviders: deps.providers(),
    sessionId: conversation.sessionId,
    workspacePath: conversation.workspacePath,
    directoryAccess: conversation.directoryAccess,
    onTurnAccepted: options.onAccepted,
    activate: options.activate,
    attachments: options.attachments,
    ...skillTurn,
    ...(modelInputContent !== undefined ? { modelInputContent } : {}),
    ...(routedBy ? { routedBy } : {}),
    prepareUserMessage,
    dataProtectionDisplayState: protection && choice.prompts ? 'checking' : undefined,
    dataProtectionToolOutputsEnabled: choice.toolOutputs,
    ...messageIds,
    onTurnStarted() {
      milestone('message.sent');
      milestone('assistant.started');
    },
    onTurnComplete(result) {
      // A conversation's first turn creates its session.
      turnSessionId = result.sessionId || sessionId;
      milestone('assistant.completed', result.assistantContent.length);
      void deps.afterTurn?.({ conversationId, sessionId: turnSessionId, result, provider, model });
    },
    onTurnFailed({ aborted }) {
      milestone(aborted ? 'assistant.stopped' : 'assistant.failed');
    },
  });
  if (outcome === 'refused') return false;
  if (shortcutName !== undefined && outcome !== 'answered') {
    await deps
      .recordActivity?.(turnSessionId, shortcutActivity(shortcutName, outcome === 'failed'))
      .catch((error: unknown) => console.warn('[send] failed to record the shortcut run', error));
  }
  await deps.reloadConversations().catch(() => undefined);
  void deps.queue.getState().drain(conversationId);
  return true;
}

/** Sends a prompt the queue released, with the attachments queued with it. */
export async function sendQueuedPrompt(
  deps: SendPipelineDeps,
  item: TurnQueueItem,
  conversationId: string,
  acknowledge: () => Promise<void>,
): Promise<boolean> {
  // A continuation of a goal that changed since it was queued is acknowledged without running.
  if (deps.isQueuedItemCurrent && !(await deps.isQueuedItemCurrent(item, conversationId))) {
    await acknowledge();
    return true;
  }
  return handleSend(deps, item.content, {
    targetConversationId: conversationId,
    onAccepted: acknowledge,
    attachments: item.attachments,
  });
}
