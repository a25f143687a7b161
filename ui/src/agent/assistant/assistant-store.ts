// The chat screen's turn store: per conversation the shown messages, the turn state, the abort
// handle, an open question set, the error banner and a command's reply card. `sendPrompt` runs
// one turn from the first shown message to the released queue turn.
import { createStore, type StoreApi } from 'zustand/vanilla';
import { createId } from '../../data/ids';
import type { StoredMessage } from '../../data/messages';
import type { StoredTurnDraft } from '../../data/turn-drafts';
import { errorMessage } from '../../lib/backend';
import { isMissingCommand } from '../../lib/optional-command';
import type { ProviderConfig } from '../../models/providers/provider-types';
import { isAbortError } from '../../tools/errors';
import type { ApprovalDecision, ToolApprovals } from '../../tools/permissions/approvals';
import type { SessionTask } from '../../tools/tasks/session-tasks';
import type { DirectoryAccessEntry, PermissionAnswer, ToolCall } from '../../tools/types';
import { throwIfAborted } from '../loop/cancellation';
import {
  checkClarificationResponse,
  INACTIVE_CLARIFICATION_MESSAGE,
  type ClarificationRequest,
} from '../loop/clarification';
import { appendErrorToAnswer } from '../loop/events';
import type { TurnQueueApi } from '../queue/turn-queue';
import type { SessionState } from '../../data/session-state';
import type { SessionTurnRequest, SessionTurnResult, TurnCompaction } from '../session/turn-types';
import {
  displayMessageFromDraft,
  displayMessageFromRow,
  parseTurnDraft,
  type DisplayMessage,
  type TurnDraftPayload,
} from './display-messages';
import { DraftWriter, type DraftStore } from './draft-writer';
import {
  applyTurnEvent,
  failOpenCalls,
  isEmptyAnswer,
  isToolEvent,
  turnStateAfter,
  type AssistantTurnState,
  type TurnEvent,
} from './live-answer';
import { Throttle } from './throttle';

export const NO_PROVIDER_MESSAGE = 'Choose a provider before sending a message.';
export const TOOL_STOPPED_TEXT = 'Tool stopped before returning a result.';
export const FORCE_COMPLETE_FAILED = 'Could not force complete the plan.';
const PUBLISH_INTERVAL_MS = 50;

/** The card a built-in command shows in the chat. */
export interface CommandReply {
  command: string;
  title: string;
  content: string;
  isStreaming?: boolean;
  error?: string | null;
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

export interface LoadedConversation {
  rows: StoredMessage[];
  drafts: StoredTurnDraft[];
  session: { id: string; state: SessionState } | null;
}

export interface PreparedUserMessage {
  content?: string;
  persistedUserContent?: string;
  modelInputContent?: string;
  userMetadata?: Record<string, unknown>;
}

/** A preparation may end the send with its own reply instead of a model turn. */
export type PreparationOutcome =
  | { kind: 'prepared'; message: PreparedUserMessage }
  | { kind: 'cancelled'; title: string; content: string };

export interface SendPromptArgs
  extends Omit<
    SessionTurnRequest,
    | 'providerConfig'
    | 'onEvent'
    | 'requestPermission'
    | 'requestClarification'
    | 'drainSteering'
    | 'signal'
  > {
  provider: ProviderConfig | null;
  /** The session the conversation keeps its state in; the conversation id when unknown. */
  sessionId?: string | null;
  prepareUserMessage?: (signal: AbortSignal) => Promise<PreparationOutcome>;
  onTurnAccepted?: () => void | Promise<void>;
  onTurnStarted?: () => void;
  onTurnComplete?: (result: SessionTurnResult) => void;
  onTurnFailed?: (failure: { error: string; aborted: boolean }) => void;
  /** Opens the conversation on screen; true unless false. */
  activate?: boolean;
}

export type SendOutcome = 'completed' | 'failed' | 'cancelled' | 'refused' | 'answered';

export interface PermissionRequesterOptions {
  conversationId: string;
  sessionId?: string;
  workspacePath?: string;
  directoryAccess?: readonly DirectoryAccessEntry[];
  signal?: AbortSignal;
}

export interface AssistantServices {
  runTurn(request: SessionTurnRequest): Promise<SessionTurnResult>;
  queue: TurnQueueApi;
  approvals: ToolApprovals;
  permissionRequester(
    options: PermissionRequesterOptions,
  ): (call: ToolCall) => Promise<PermissionAnswer>;
  loadConversation(conversationId: string): Promise<LoadedConversation>;
  drafts: DraftStore;
  ensureWorkspace(conversationId: string, workspacePath?: string | null): Promise<string | null>;
  /** Stores a question set's record in the session state. */
  saveClarification(sessionId: string, record: unknown): Promise<void>;
  /** Shows a session's task list. */
  showTasks(sessionId: string, tasks: readonly SessionTask[]): void;
  /** The task list on screen, and storing one in the session. */
  tasksOf(sessionId: string): readonly SessionTask[];
  writeTasks(sessionId: string, tasks: readonly SessionTask[]): Promise<void>;
  warn(message: string, error?: unknown): void;
}

export interface AssistantState {
  currentConversationId: string | null;
  conversations: Readonly<Record<string, ConversationView>>;
  loadMessages(conversationId: string): Promise<void>;
  activateEmptyConversation(conversationId: string): void;
  sendPrompt(args: SendPromptArgs): Promise<SendOutcome>;
  resolvePermission(decision: ApprovalDecision): Promise<void>;
  resolvePermissionRequest(requestId: string, decision: ApprovalDecision): Promise<boolean>;
  resolveClarificationRequest(requestId: string, response: unknown): boolean;
  cancelStream(conversationId?: string): void;
  /** Marks every task of the conversation's session completed, on screen first. */
  forceCompleteSessionTasks(conversationId: string): Promise<void>;
  clearError(conversationId?: string): void;
  setError(conversationId: string, error: string | null): void;
  setCommandReply(conversationId: string, reply: CommandReply | null): void;
  clearMessages(conversationId: string): void;
}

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

interface OpenClarification {
  conversationId: string;
  request: ClarificationRequest;
  answer: (response: unknown) => void;
  cancel: () => void;
}

export function createAssistantStore(services: AssistantServices): StoreApi<AssistantState> {
  const loadGenerations = new Map<string, number>();
  const openClarifications = new Map<string, OpenClarification>();

  return createStore<AssistantState>()((set, get) => {
    const viewOf = (conversationId: string): ConversationView =>
      get().conversations[conversationId] ?? emptyConversationView();

    /** Changes a conversation's view; a view at rest is dropped unless it is on screen. */
    const patch = (
      conversationId: string,
      change: (view: ConversationView) => Partial<ConversationView>,
    ) => {
      set((state) => {
        const current = state.conversations[conversationId] ?? emptyConversationView();
        const next = { ...current, ...change(current) };
        const conversations = { ...state.conversations };
        if (atRest(next) && conversationId !== state.currentConversationId) {
          delete conversations[conversationId];
        } else conversations[conversationId] = next;
        return { conversations };
      });
    };

    const activate = (conversationId: string) => {
      set((state) => {
        const conversations = { ...state.conversations };
        const previous = state.currentConversationId;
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
      });
    };

    const voidLoads = (conversationId: string) =>
      loadGenerations.set(conversationId, (loadGenerations.get(conversationId) ?? 0) + 1);

    const replaceMessage = (conversationId: string, message: DisplayMessage) =>
      patch(conversationId, (view) => ({
        messages: view.messages.map((shown) => (shown.id === message.id ? message : shown)),
      }));

    const removeMessage = (conversationId: string, id: string) =>
      patch(conversationId, (view) => ({
        messages: view.messages.filter((shown) => shown.id !== id),
      }));

    const closeClarifications = (conversationId: string) => {
      for (const [requestId, open] of openClarifications) {
        if (open.conversationId !== conversationId) continue;
        openClarifications.delete(requestId);
        open.cancel();
      }
    };

    async function runSend(args: SendPromptArgs): Promise<SendOutcome> {
      const conversationId = args.conversationId;
      voidLoads(conversationId);
      if (!args.provider) {
        patch(conversationId, () => ({ error: NO_PROVIDER_MESSAGE }));
        return 'refused';
      }
      const provider = args.provider;
      const controller = new AbortController();
      const signal = controller.signal;
      const userMessageId = args.userMessageId ?? createId();
      const assistantMessageId = args.assistantMessageId ?? createId();
      const sessionId = args.sessionId ?? viewOf(conversationId).sessionId ?? conversationId;
      const startedAt = new Date().toISOString();
      if (args.activate !== false) activate(conversationId);

      const userMessage: DisplayMessage = {
        id: userMessageId,
        role: 'user',
        content: args.persistedUserContent ?? args.content,
        createdAt: startedAt,
      };
      if (args.userMetadata?.dataProtection !== undefined)
        userMessage.dataProtection = args.userMetadata.dataProtection;
      let answer: DisplayMessage = {
        id: assistantMessageId,
        role: 'assistant',
        content: '',
        createdAt: startedAt,
        model: args.model,
        providerName: provider.name,
        providerType: provider.type,
        toolCalls: [],
        timeline: [],
      };
      if (args.routedBy !== undefined) answer.routedBy = args.routedBy;
      let turnState: AssistantTurnState = 'streaming';
      patch(conversationId, (view) => ({
        messages: [...view.messages, userMessage, answer],
        assistantState: 'streaming',
        abortController: controller,
        pendingClarification: null,
        error: null,
        sessionId,
      }));

      let holdsQueue = false;
      const begin = services.queue.begin(conversationId, userMessageId).then(
        () => {
          holdsQueue = true;
        },
        (error: unknown) => {
          if (!isMissingCommand(error, 'turn_queue_begin')) {
            services.warn('[assistant] prompt queue state unavailable for this turn', error);
          }
        },
      );
      const accepted = begin
        .then(() => args.onTurnAccepted?.())
        .catch((error: unknown) => {
          services.warn('[assistant] turn acceptance hook failed', error);
        });

      const publish = () => {
        replaceMessage(conversationId, answer);
        patch(conversationId, (view) =>
          view.assistantState === turnState ? {} : { assistantState: turnState },
        );
      };
      const publisher = new Throttle(publish, PUBLISH_INTERVAL_MS);
      const draft = (): TurnDraftPayload | null => {
        if (isEmptyAnswer(answer)) return null;
        return {
          assistantMessageId,
          userMessageId,
          content: answer.content,
          reasoning: answer.reasoning,
          toolCalls: answer.toolCalls,
          timeline: answer.timeline,
          createdAt: startedAt,
          model: args.model,
          providerName: provider.name,
          providerType: provider.type,
          routedBy: args.routedBy,
        };
      };
      const drafts = new DraftWriter(services.drafts, conversationId, draft, (error) =>
        services.warn('[assistant] failed to persist turn draft', error),
      );

      const onEvent = (event: TurnEvent) => {
        if (event.type === 'tasks_updated') services.showTasks(sessionId, event.tasks);
        if (event.type === 'clarification_request') {
          patch(conversationId, () => ({ pendingClarification: event.request }));
        }
        if (event.type === 'clarification_resolved')
          patch(conversationId, () => ({ pendingClarification: null }));
        answer = applyTurnEvent(answer, event);
        turnState = turnStateAfter(turnState, event);
        if (
          isToolEvent(event) ||
          event.type === 'awaiting_model' ||
          event.type.startsWith('clarification')
        ) {
          publisher.now();
        } else publisher.schedule();
        if (isToolEvent(event)) void drafts.now();
        else if (
          event.type === 'text_delta' ||
          event.type === 'reasoning_delta' ||
          event.type === 'text_retract'
        ) {
          drafts.later();
        }
      };

      const requestClarification = (request: ClarificationRequest) =>
        new Promise<unknown>((resolve, reject) => {
          const shown = { ...request, sessionId, conversationId, assistantMessageId };
          void services.saveClarification(sessionId, shown).catch(() => undefined);
          openClarifications.set(request.id, {
            conversationId,
            request,
            answer: (response) => {
              void services
                .saveClarification(sessionId, {
                  ...shown,
                  status: 'submitted',
                  submittedAt: new Date().toISOString(),
                  answers: (response as { answers?: unknown }).answers ?? null,
                  finalComment: (response as { finalComment?: unknown }).finalComment ?? null,
                })
                .catch(() => undefined);
              resolve(response);
            },
            cancel: () => {
              void services
                .saveClarification(sessionId, { ...shown, status: 'cancelled', answers: null })
                .catch(() => undefined);
              reject(new Error(INACTIVE_CLARIFICATION_MESSAGE));
            },
          });
          signal.addEventListener('abort', () => closeClarifications(conversationId), {
            once: true,
          });
        });

      let turnRequest: SessionTurnRequest = {
        ...args,
        providerConfig: provider,
        userMessageId,
        assistantMessageId,
        signal,
        onEvent,
        requestClarification,
      };
      let prepared = !args.prepareUserMessage;
      try {
        if (args.prepareUserMessage) {
          const outcome = await args.prepareUserMessage(signal);
          throwIfAborted(signal);
          if (outcome.kind === 'cancelled') {
            const parts = [outcome.title ? `**${outcome.title}**` : '', outcome.content].filter(
              (part) => part !== '',
            );
            answer = { ...answer, content: parts.join('\n\n') };
            publisher.now();
            return 'answered';
          }
          turnRequest = { ...turnRequest, ...outcome.message };
          replaceMessage(conversationId, {
            ...userMessage,
            content:
              outcome.message.persistedUserContent ??
              outcome.message.content ??
              userMessage.content,
          });
          prepared = true;
        }

        await begin;
        await accepted;
        const workspacePath = await services.ensureWorkspace(conversationId, args.workspacePath);
        throwIfAborted(signal);
        args.onTurnStarted?.();
        const result = await services.runTurn({
          ...turnRequest,
          workspacePath,
          requestPermission: services.permissionRequester({
            conversationId,
            sessionId,
            workspacePath: workspacePath ?? undefined,
            directoryAccess: args.directoryAccess,
            signal,
          }),
          drainSteering: holdsQueue
            ? async () =>
                (await services.queue.drainSteers(conversationId, userMessageId)).map(
                  (item) => item.content,
                )
            : undefined,
        });

        answer = { ...answer, durationMs: result.durationMs };
        if (result.memoryContext) answer.memoryContext = result.memoryContext;
        publisher.now();
        patch(conversationId, (view) => ({
          messages: withCompactions(view.messages, assistantMessageId, result.contextCompactions),
          sessionId: result.sessionId,
          error: result.warnings.length > 0 ? result.warnings.join('\n\n') : view.error,
        }));
        args.onTurnComplete?.(result);
        await drafts
          .discard(assistantMessageId)
          .catch((error: unknown) =>
            services.warn('[assistant] failed to clear turn draft', error),
          );
        return 'completed';
      } catch (error) {
        const aborted = isAbortError(error) || signal.aborted;
        const message = errorMessage(error);
        args.onTurnFailed?.({ error: message, aborted });
        if (!prepared) services.warn('[assistant] message preparation stopped', error);
        if (aborted) {
          answer = failOpenCalls(answer, TOOL_STOPPED_TEXT);
          if (isEmptyAnswer(answer)) {
            publisher.stop();
            removeMessage(conversationId, assistantMessageId);
            drafts.close();
            return 'cancelled';
          }
          answer = { ...answer, cancelled: true };
        } else {
          answer = failOpenCalls(
            answer,
            message.trim() === '' ? TOOL_STOPPED_TEXT : `${TOOL_STOPPED_TEXT} ${message}`,
          );
          if (!answer.content.includes(message))
            answer = { ...answer, content: appendErrorToAnswer(answer.content, message) };
          patch(conversationId, () => ({ error: message }));
        }
        publisher.now();
        await drafts.finalWrite();
        return aborted ? 'cancelled' : 'failed';
      } finally {
        publisher.stop();
        drafts.close();
        if (holdsQueue) {
          await services.queue
            .finish(conversationId, userMessageId)
            .catch((error: unknown) =>
              services.warn('[assistant] failed to finish prompt queue turn', error),
            );
        }
        await accepted;
        closeClarifications(conversationId);
        patch(conversationId, () => ({
          assistantState: 'idle',
          abortController: null,
          pendingClarification: null,
        }));
      }
    }

    return {
      currentConversationId: null,
      conversations: {},

      async loadMessages(conversationId) {
        const generation = (loadGenerations.get(conversationId) ?? 0) + 1;
        loadGenerations.set(conversationId, generation);
        const live = get().conversations[conversationId];
        if (live && live.assistantState !== 'idle') {
          activate(conversationId);
          return;
        }
        const loaded = await services.loadConversation(conversationId);
        if (loadGenerations.get(conversationId) !== generation) return;
        const messages = loaded.rows.map(displayMessageFromRow);
        const storedIds = new Set(loaded.rows.map((row) => row.id));
        const stale: string[] = [];
        for (const stored of loaded.drafts) {
          const payload = parseTurnDraft(stored.payload);
          if (!payload || storedIds.has(payload.assistantMessageId)) stale.push(stored.id);
          else messages.push(displayMessageFromDraft(payload));
        }
        if (stale.length > 0) {
          void Promise.all(stale.map((id) => services.drafts.remove(id))).catch((error: unknown) =>
            services.warn('[assistant] failed to clear stale turn drafts', error),
          );
        }
        if (loaded.session) services.showTasks(loaded.session.id, loaded.session.state.tasks);
        activate(conversationId);
        patch(conversationId, () => ({ messages, sessionId: loaded.session?.id ?? null }));
      },

      activateEmptyConversation(conversationId) {
        activate(conversationId);
      },

      sendPrompt: runSend,

      async resolvePermission(decision) {
        const conversationId = get().currentConversationId;
        if (!conversationId) return;
        const pending = services.approvals.pendingFor(conversationId);
        if (pending) await get().resolvePermissionRequest(pending.requestId, decision);
      },

      async resolvePermissionRequest(requestId, decision) {
        const pending = services.approvals.find(requestId);
        const answered = await services.approvals.resolve(requestId, decision);
        if (answered && pending) {
          patch(pending.conversationId, (view) =>
            view.assistantState === 'awaiting_permission' ? { assistantState: 'streaming' } : {},
          );
        }
        return answered;
      },

      resolveClarificationRequest(requestId, response) {
        const open = openClarifications.get(requestId);
        if (!open) return false;
        const checked = checkClarificationResponse(open.request, response);
        if (!checked.ok) return false;
        openClarifications.delete(requestId);
        open.answer(checked.value);
        return true;
      },

      cancelStream(conversationId = get().currentConversationId ?? undefined) {
        if (!conversationId) return;
        const running = get().conversations[conversationId]?.abortController ?? null;
        running?.abort();
        const pending = services.approvals.pendingFor(conversationId);
        if (pending) void services.approvals.resolve(pending.requestId, 'deny');
        closeClarifications(conversationId);
        patch(conversationId, (current) => {
          const messages = [...current.messages];
          for (let index = messages.length - 1; index >= 0; index--) {
            const message = messages[index]!;
            if (message.role !== 'assistant' || message.contextCompactionSummary !== undefined)
              continue;
            messages[index] = { ...message, cancelled: true };
            break;
          }
          // A running turn goes idle once it has released its queue turn.
          return {
            messages,
            pendingClarification: null,
            ...(running ? {} : { assistantState: 'idle' as const }),
          };
        });
      },

      clearError(conversationId = get().currentConversationId ?? undefined) {
        if (conversationId) patch(conversationId, () => ({ error: null }));
      },

      setError(conversationId, error) {
        patch(conversationId, () => ({ error }));
      },

      setCommandReply(conversationId, reply) {
        patch(conversationId, () => ({ commandReply: reply }));
      },

      clearMessages(conversationId) {
        patch(conversationId, () => ({ messages: [] }));
      },

      async forceCompleteSessionTasks(conversationId) {
        const sessionId = viewOf(conversationId).sessionId ?? conversationId;
        const before = services.tasksOf(sessionId);
        const completed = before.map((task) => ({
          ...task,
          status: 'completed' as const,
          detail: null,
        }));
        services.showTasks(sessionId, completed);
        try {
          await services.writeTasks(sessionId, completed);
        } catch (error) {
          services.showTasks(sessionId, before);
          patch(conversationId, () => ({
            error: errorMessage(error).trim() || FORCE_COMPLETE_FAILED,
          }));
        }
      },
    };
  });
}
