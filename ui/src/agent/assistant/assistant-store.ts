// The chat screen's turn store: per conversation the shown messages, the turn state, the abort
// handle, an open question set, the error banner and a command's reply card. The store wires its
// state to the view changes and the turn control of the modules beside it.
import { createStore, type StoreApi } from 'zustand/vanilla';
import type { ApprovalDecision } from '../../tools';
import type { AssistantServices, SendOutcome, SendPromptArgs } from './assistant-types';
import { answerClarification, type OpenClarifications } from './clarification-requests';
import { loadConversationView } from './conversation-loading';
import { LoadGenerations } from './load-generations';
import { followTurn, type FollowedTurn, type FollowTurnArgs } from './followed-turn';
import {
  activateView,
  emptyConversationView,
  patchView,
  TURN_ENDED,
  type CommandReply,
  type ConversationView,
} from './conversation-views';
import { RunningTurns } from './running-turns';
import { sendPrompt } from './send-turn';
import { cancelTurn, completeSessionTasks, resolvePermissionRequest } from './turn-actions';
import type { TurnStore } from './turn-store';

export interface AssistantState {
  currentConversationId: string | null;
  conversations: Readonly<Record<string, ConversationView>>;
  loadMessages(conversationId: string): Promise<void>;
  activateEmptyConversation(conversationId: string): void;
  sendPrompt(args: SendPromptArgs): Promise<SendOutcome>;
  /** Runs work other than a turn as the conversation's turn: it streams until the work ends. */
  holdConversation<T>(
    conversationId: string,
    work: (signal: AbortSignal) => Promise<T>,
  ): Promise<T>;
  /**
   * Shows a turn run elsewhere (an agent's) in its conversation while that is on screen and free;
   * otherwise the conversation is only reloaded at the end, when it is on screen by then.
   */
  followTurn(args: FollowTurnArgs): FollowedTurn;
  resolvePermission(decision: ApprovalDecision): Promise<void>;
  resolvePermissionRequest(requestId: string, decision: ApprovalDecision): Promise<boolean>;
  resolveClarificationRequest(requestId: string, response: unknown): boolean;
  cancelStream(conversationId?: string): void;
  /** Cancels the conversation's running turn like `cancelStream` and settles once it has ended. */
  stopTurn(conversationId: string): Promise<void>;
  /** Marks every task of the conversation's session completed, on screen first. */
  forceCompleteSessionTasks(conversationId: string): Promise<void>;
  clearError(conversationId?: string): void;
  setError(conversationId: string, error: string | null): void;
  setCommandReply(conversationId: string, reply: CommandReply | null): void;
  clearMessages(conversationId: string): void;
}

export function createAssistantStore(services: AssistantServices): StoreApi<AssistantState> {
  const clarifications: OpenClarifications = new Map();
  const loads = new LoadGenerations();
  const running = new RunningTurns();

  return createStore<AssistantState>()((set, get) => {
    const turns: TurnStore = {
      services,
      clarifications,
      loads,
      viewOf: (conversationId) => get().conversations[conversationId] ?? emptyConversationView(),
      patch: (conversationId, change) => set((state) => patchView(state, conversationId, change)),
      activate: (conversationId) => set((state) => activateView(state, conversationId)),
    };

    return {
      currentConversationId: null,
      conversations: {},

      loadMessages: (conversationId) => loadConversationView(turns, conversationId),

      activateEmptyConversation: (conversationId) => turns.activate(conversationId),

      sendPrompt: (args) => running.track(args.conversationId, sendPrompt(turns, args)),

      holdConversation(conversationId, work) {
        const controller = new AbortController();
        turns.patch(conversationId, () => ({
          assistantState: 'streaming',
          abortController: controller,
          error: null,
        }));
        const held = work(controller.signal).finally(() => turns.patch(conversationId, TURN_ENDED));
        return running.track(conversationId, held);
      },

      followTurn(args) {
        const { conversationId } = args;
        const shown = () => get().currentConversationId === conversationId;
        if (shown() && turns.viewOf(conversationId).assistantState === 'idle') {
          const followed = followTurn(turns, args);
          // Listed as running, so that stopping the conversation waits for the turn's end.
          let ended: () => void = () => undefined;
          void running.track(conversationId, new Promise<void>((resolve) => (ended = resolve)));
          return {
            onEvent: followed.onEvent,
            requestClarification: followed.requestClarification,
            end: (outcome) => followed.end(outcome).finally(ended),
          };
        }
        return {
          onEvent: () => undefined,
          async end() {
            if (shown()) await loadConversationView(turns, conversationId);
          },
        };
      },

      async resolvePermission(decision) {
        const conversationId = get().currentConversationId;
        if (!conversationId) return;
        const pending = services.approvals.pendingFor(conversationId);
        if (pending) await get().resolvePermissionRequest(pending.requestId, decision);
      },

      resolvePermissionRequest: (requestId, decision) =>
        resolvePermissionRequest(turns, requestId, decision),

      resolveClarificationRequest: (requestId, response) =>
        answerClarification(clarifications, requestId, response),

      cancelStream(conversationId = get().currentConversationId ?? undefined) {
        if (conversationId) cancelTurn(turns, conversationId);
      },

      async stopTurn(conversationId) {
        while (running.has(conversationId)) {
          cancelTurn(turns, conversationId);
          await running.ended(conversationId);
        }
      },

      clearError(conversationId = get().currentConversationId ?? undefined) {
        if (conversationId) turns.patch(conversationId, () => ({ error: null }));
      },

      setError: (conversationId, error) => turns.patch(conversationId, () => ({ error })),

      setCommandReply: (conversationId, reply) =>
        turns.patch(conversationId, () => ({ commandReply: reply })),

      clearMessages: (conversationId) => turns.patch(conversationId, () => ({ messages: [] })),

      forceCompleteSessionTasks: (conversationId) => completeSessionTasks(turns, conversationId),
    };
  });
}
