// The answer of a running send as the screen shows it: turn events change it, a throttle puts it
// into the store and a draft writer saves it while it streams.
import { appendErrorToAnswer } from '../loop/events';
import { TOOL_STOPPED_TEXT } from '../session/turn-answer';
import type { SessionTurnResult } from '../session/turn-types';
import { removeMessage, replaceMessage, showTurnResult } from './conversation-views';
import type { DisplayMessage, TurnDraftPayload } from './display-messages';
import { DraftWriter } from './draft-writer';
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
import type { TurnStore } from './turn-store';

const PUBLISH_INTERVAL_MS = 50;

export interface LiveTurn {
  conversationId: string;
  answer: DisplayMessage;
  state: AssistantTurnState;
  publisher: Throttle;
  drafts: DraftWriter;
  /** The last event was a text delta: further text waits for the throttle. */
  inText: boolean;
}

export function startLiveTurn(
  store: TurnStore,
  conversationId: string,
  answer: DisplayMessage,
  draftOf: (answer: DisplayMessage) => TurnDraftPayload | null,
): LiveTurn {
  // One change of the store per repaint: the answer and the state together.
  const publish = () => {
    const showAnswer = replaceMessage(turn.answer);
    store.patch(conversationId, (view) =>
      view.assistantState === turn.state
        ? showAnswer(view)
        : { ...showAnswer(view), assistantState: turn.state },
    );
  };
  const turn: LiveTurn = {
    conversationId,
    answer,
    state: 'streaming',
    publisher: new Throttle(publish, PUBLISH_INTERVAL_MS),
    drafts: new DraftWriter(
      store.services.drafts,
      conversationId,
      () => draftOf(turn.answer),
      (error) => store.services.warn('[assistant] failed to persist turn draft', error),
    ),
    inText: false,
  };
  return turn;
}

/**
 * Questions, errors and the first text after other events are shown at once; tool changes and
 * further text at the throttle's pace (at once after 50 ms without a change), so a fast tool turn
 * repaints the page once per 50 ms rather than at every event: each repaint holds the bridge
 * answers the next step waits for. A permission check is a tool change too, as the saved rules
 * answer most without asking; an approval that waits for the user is shown at once when it is
 * asked (`showAskedApprovals`). Text is saved at the drafts' pace.
 */
export function showTurnEvent(turn: LiveTurn, event: TurnEvent): void {
  turn.answer = applyTurnEvent(turn.answer, event);
  turn.state = turnStateAfter(turn.state, event);
  const firstText = event.type === 'text_delta' && !turn.inText;
  turn.inText = event.type === 'text_delta';
  if (
    firstText ||
    event.type === 'error' ||
    event.type.startsWith('clarification')
  ) {
    turn.publisher.now();
  } else turn.publisher.schedule();
  if (isToolEvent(event)) turn.drafts.soon();
  else if (
    event.type === 'text_delta' ||
    event.type === 'reasoning_delta' ||
    event.type === 'text_retract'
  ) {
    turn.drafts.later();
  }
}

/** Shows the turn at once whenever an approval of its conversation starts waiting for the user. */
export function showAskedApprovals(store: TurnStore, turn: LiveTurn): () => void {
  return store.services.approvals.onPending(turn.conversationId, () => turn.publisher.now());
}

/**
 * What a turn's events do on screen: the answer changes, the session's task list and the
 * conversation's open question set follow.
 */
export function turnEventHandler(
  store: TurnStore,
  turn: LiveTurn,
  sessionId: string,
): (event: TurnEvent) => void {
  const { conversationId } = turn;
  return (event) => {
    if (event.type === 'tasks_updated') store.services.showTasks(sessionId, event.tasks);
    if (event.type === 'clarification_request') {
      store.patch(conversationId, () => ({ pendingClarification: event.request }));
    }
    if (event.type === 'clarification_resolved')
      store.patch(conversationId, () => ({ pendingClarification: null }));
    showTurnEvent(turn, event);
  };
}

/** Shows a finished turn's answer with its summaries. */
export function showTurnSuccess(store: TurnStore, turn: LiveTurn, result: SessionTurnResult): void {
  turn.answer = { ...turn.answer, durationMs: result.durationMs };
  if (result.memoryContext) turn.answer.memoryContext = result.memoryContext;
  turn.publisher.now();
  store.patch(turn.conversationId, showTurnResult(turn.answer.id, result));
}

/** The answer is stored: its draft goes. */
export async function discardTurnDraft(store: TurnStore, turn: LiveTurn): Promise<void> {
  await turn.drafts
    .discard(turn.answer.id)
    .catch((error: unknown) =>
      store.services.warn('[assistant] failed to clear turn draft', error),
    );
}

/**
 * Shows how a turn ended without a result: a cancelled one keeps what it had (an empty answer is
 * removed), a failed one adds the error. Returns the outcome of the send.
 */
export async function showTurnFailure(
  store: TurnStore,
  turn: LiveTurn,
  failure: { message: string; aborted: boolean },
): Promise<'cancelled' | 'failed'> {
  const { message, aborted } = failure;
  if (aborted) {
    turn.answer = failOpenCalls(turn.answer, TOOL_STOPPED_TEXT);
    if (isEmptyAnswer(turn.answer)) {
      turn.publisher.stop();
      store.patch(turn.conversationId, removeMessage(turn.answer.id));
      turn.drafts.close();
      return 'cancelled';
    }
    turn.answer = { ...turn.answer, cancelled: true };
  } else {
    turn.answer = failOpenCalls(
      turn.answer,
      message.trim() === '' ? TOOL_STOPPED_TEXT : `${TOOL_STOPPED_TEXT} ${message}`,
    );
    if (!turn.answer.content.includes(message))
      turn.answer = { ...turn.answer, content: appendErrorToAnswer(turn.answer.content, message) };
    store.patch(turn.conversationId, () => ({ error: message }));
  }
  turn.publisher.now();
  await turn.drafts.finalWrite();
  return aborted ? 'cancelled' : 'failed';
}
