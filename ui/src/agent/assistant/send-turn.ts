// One send of the chat screen, from the first shown messages to the released queue turn.
import { createId } from '../../data/ids';
import { refusedPromptText } from '../../data-protection';
import { errorMessage } from '../../lib/backend';
import { isAbortError } from '../../lib/errors';
import { throwIfAborted } from '../loop/cancellation';
import type { ClarificationRequest } from '../loop/clarification';
import type { SessionTurnRequest } from '../session/turn-types';
import type { SendOutcome, SendPromptArgs } from './assistant-types';
import { chatContainerAgent } from './chat-container-agent';
import { askClarification, closeClarifications } from './clarification-requests';
import { replaceMessage, showTurnStart, TURN_ENDED } from './conversation-views';
import {
  discardTurnDraft,
  showAskedApprovals,
  showTurnFailure,
  showTurnSuccess,
  startLiveTurn,
  turnEventHandler,
} from './live-turn';
import { holdQueueTurn, releaseQueueTurn, steeringDrain } from './queue-hold';
import {
  emptyAnswerOf,
  preparationReply,
  settledUserMessage,
  turnDraftOf,
  userMessageOf,
  type TurnIdentity,
} from './turn-messages';
import type { TurnStore } from './turn-store';

export const NO_PROVIDER_MESSAGE = 'Choose a provider before sending a message.';

export async function sendPrompt(store: TurnStore, args: SendPromptArgs): Promise<SendOutcome> {
  const { services } = store;
  const conversationId = args.conversationId;
  store.loads.supersede(conversationId);
  if (!args.provider) {
    store.patch(conversationId, () => ({ error: NO_PROVIDER_MESSAGE }));
    return 'refused';
  }
  const provider = args.provider;
  const controller = new AbortController();
  const signal = controller.signal;
  const ids: TurnIdentity = {
    userMessageId: args.userMessageId ?? createId(),
    assistantMessageId: args.assistantMessageId ?? createId(),
    startedAt: new Date().toISOString(),
  };
  const { userMessageId, assistantMessageId } = ids;
  const sessionId = args.sessionId ?? store.viewOf(conversationId).sessionId ?? conversationId;
  // Asked before the page renders the turn, so the backend answers while it renders. The budget
  // may probe a local runtime: it resolves meanwhile too.
  const promptBudget = services.resolveBudget(provider, args.model);
  const queueHold = holdQueueTurn(services, conversationId, userMessageId, args.onTurnAccepted);
  // The turn's first reads go out with the queue's answer and the page's render, unless a
  // preparation step (which may wait for the user) comes first.
  const opening = args.prepareUserMessage
    ? undefined
    : services.readTurnOpening?.(conversationId, args.workspacePath);
  opening?.catch(() => undefined);
  if (args.activate !== false) store.activate(conversationId);

  const userMessage = userMessageOf(args, ids);
  const answer = emptyAnswerOf(args, provider, ids);
  store.patch(conversationId, showTurnStart(userMessage, answer, controller, sessionId));

  const turn = startLiveTurn(store, conversationId, answer, (shown) =>
    turnDraftOf(shown, args, provider, ids),
  );
  const onEvent = turnEventHandler(store, turn, sessionId);
  const stopShowingApprovals = showAskedApprovals(store, turn);
  const requestClarification = (request: ClarificationRequest) =>
    askClarification(
      store.clarifications,
      services,
      { conversationId, sessionId, assistantMessageId, signal },
      request,
    );

  let turnRequest: SessionTurnRequest = {
    ...args,
    containerBotId: args.containerBotId ?? chatContainerAgent(),
    providerConfig: provider,
    promptBudget,
    opening,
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
        store.patch(conversationId, replaceMessage(settledUserMessage(userMessage, userMessage.content)));
        turn.answer = { ...turn.answer, content: preparationReply(outcome) };
        turn.publisher.now();
        return 'answered';
      }
      turnRequest = { ...turnRequest, ...outcome.message };
      store.patch(
        conversationId,
        replaceMessage(
          settledUserMessage(
            userMessageOf({ ...args, ...outcome.message }, ids),
            outcome.message.persistedUserContent ?? outcome.message.content ?? userMessage.content,
          ),
        ),
      );
      prepared = true;
    }

    await queueHold.begun;
    await queueHold.accepted;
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
        containerBotId: turnRequest.containerBotId,
        signal,
      }),
      drainSteering: steeringDrain(services, queueHold, conversationId, userMessageId),
    });

    showTurnSuccess(store, turn, result);
    args.onTurnComplete?.(result);
    await discardTurnDraft(store, turn);
    return 'completed';
  } catch (error) {
    const aborted = isAbortError(error) || signal.aborted;
    const message = errorMessage(error);
    args.onTurnFailed?.({ error: message, aborted });
    if (!prepared) {
      services.warn('[assistant] message preparation stopped', error);
      const refused = refusedPromptText(error);
      store.patch(
        conversationId,
        replaceMessage(settledUserMessage(userMessage, refused ?? userMessage.content)),
      );
    }
    return await showTurnFailure(store, turn, { message, aborted });
  } finally {
    stopShowingApprovals();
    turn.publisher.stop();
    turn.drafts.close();
    await releaseQueueTurn(services, queueHold, conversationId, userMessageId);
    closeClarifications(store.clarifications, conversationId);
    store.patch(conversationId, TURN_ENDED);
  }
}
