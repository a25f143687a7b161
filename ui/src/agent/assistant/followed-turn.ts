// A turn that runs outside the store (an agent's) shown like one of the store's own: the question
// and the answer at once, the answer from the turn's events, the conversation busy until the turn
// ends, and the conversation's stop reaching the turn.
import type { NewMessageAttachment } from '../../data/message-attachments';
import type { ProviderConfig } from '../../models/providers/provider-types';
import type { ClarificationRequest } from '../loop/clarification';
import type { SessionTurnResult } from '../session/turn-types';
import { askClarification, closeClarifications } from './clarification-requests';
import { showTurnStart, TURN_ENDED } from './conversation-views';
import type { TurnEvent } from './live-answer';
import {
  discardTurnDraft,
  showTurnFailure,
  showTurnSuccess,
  startLiveTurn,
  turnEventHandler,
} from './live-turn';
import { emptyAnswerOf, turnDraftOf, userMessageOf, type TurnIdentity } from './turn-messages';
import type { TurnStore } from './turn-store';

export interface FollowTurnArgs {
  conversationId: string;
  sessionId: string;
  userMessageId: string;
  assistantMessageId: string;
  /** The question as stored. */
  content: string;
  attachments?: readonly NewMessageAttachment[];
  userMetadata?: Record<string, unknown>;
  provider: ProviderConfig;
  model: string;
  /** Stops the turn; the conversation's stop calls it. */
  stop(): void;
}

export type TurnOutcome = { result: SessionTurnResult } | { error: string; aborted: boolean };

export interface FollowedTurn {
  onEvent(event: TurnEvent): void;
  /** Shows a question set the turn asks on its conversation; absent when it is not shown. */
  requestClarification?(request: ClarificationRequest): Promise<unknown>;
  /** Shows how the turn ended and lets go of the conversation. */
  end(outcome: TurnOutcome): Promise<void>;
}

export function followTurn(store: TurnStore, args: FollowTurnArgs): FollowedTurn {
  const { conversationId, sessionId } = args;
  store.loads.supersede(conversationId);
  const ids: TurnIdentity = {
    userMessageId: args.userMessageId,
    assistantMessageId: args.assistantMessageId,
    startedAt: new Date().toISOString(),
  };
  const answer = emptyAnswerOf(args, args.provider, ids);
  const controller = new AbortController();
  controller.signal.addEventListener('abort', () => args.stop(), { once: true });
  store.patch(
    conversationId,
    showTurnStart(userMessageOf(args, ids), answer, controller, sessionId),
  );
  const turn = startLiveTurn(store, conversationId, answer, (shown) =>
    turnDraftOf(shown, args, args.provider, ids),
  );

  return {
    onEvent: turnEventHandler(store, turn, sessionId),
    requestClarification: (request) =>
      askClarification(
        store.clarifications,
        store.services,
        {
          conversationId,
          sessionId,
          assistantMessageId: args.assistantMessageId,
          signal: controller.signal,
        },
        request,
      ),
    async end(outcome) {
      try {
        if ('result' in outcome) {
          showTurnSuccess(store, turn, outcome.result);
          await discardTurnDraft(store, turn);
        } else {
          await showTurnFailure(store, turn, { message: outcome.error, aborted: outcome.aborted });
        }
      } finally {
        turn.publisher.stop();
        turn.drafts.close();
        closeClarifications(store.clarifications, conversationId);
        store.patch(conversationId, TURN_ENDED);
      }
    },
  };
}
