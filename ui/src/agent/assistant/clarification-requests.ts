// Question sets the model asked during a send, open until the user answers them or the turn
// ends. Every change of a set is also kept in the session state.
import {
  checkClarificationResponse,
  INACTIVE_CLARIFICATION_MESSAGE,
  type ClarificationRequest,
} from '../loop/clarification';
import type { AssistantServices } from './assistant-types';

interface OpenClarification {
  conversationId: string;
  request: ClarificationRequest;
  answer: (response: unknown) => void;
  cancel: () => void;
}

/** The open question sets by request id. */
export type OpenClarifications = Map<string, OpenClarification>;

export interface ClarificationTurn {
  conversationId: string;
  sessionId: string;
  assistantMessageId: string;
  signal: AbortSignal;
}

/** Opens `request`; resolves with the user's answers, rejects once the set is closed. */
export function askClarification(
  open: OpenClarifications,
  services: Pick<AssistantServices, 'saveClarification'>,
  turn: ClarificationTurn,
  request: ClarificationRequest,
): Promise<unknown> {
  const { conversationId, sessionId, assistantMessageId, signal } = turn;
  return new Promise<unknown>((resolve, reject) => {
    const shown = { ...request, sessionId, conversationId, assistantMessageId };
    void services.saveClarification(sessionId, shown).catch(() => undefined);
    open.set(request.id, {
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
    signal.addEventListener('abort', () => closeClarifications(open, conversationId), {
      once: true,
    });
  });
}

/** Answers an open set; false when it is not open or the answers do not fit it. */
export function answerClarification(
  open: OpenClarifications,
  requestId: string,
  response: unknown,
): boolean {
  const clarification = open.get(requestId);
  if (!clarification) return false;
  const checked = checkClarificationResponse(clarification.request, response);
  if (!checked.ok) return false;
  open.delete(requestId);
  clarification.answer(checked.value);
  return true;
}

/** Cancels every open set of the conversation. */
export function closeClarifications(open: OpenClarifications, conversationId: string): void {
  for (const [requestId, clarification] of open) {
    if (clarification.conversationId !== conversationId) continue;
    open.delete(requestId);
    clarification.cancel();
  }
}
