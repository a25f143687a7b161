// The conversation's prompt-queue turn a send holds while it runs. Without the queue commands the
// send runs without one.
import { isMissingCommand } from '../../lib/optional-command';
import type { AssistantServices } from './assistant-types';
import { type SteerWatch, watchSteers } from './steer-watch';

export interface QueueHold {
  /** Settles once the queue has answered; never rejects. */
  begun: Promise<void>;
  /** Settles once the acceptance hook has run after that; never rejects. */
  accepted: Promise<void>;
  /** Whether the queue gave the send its turn. */
  held(): boolean;
  steers: SteerWatch;
}

export function holdQueueTurn(
  services: AssistantServices,
  conversationId: string,
  turnId: string,
  onTurnAccepted?: () => void | Promise<void>,
): QueueHold {
  let held = false;
  const steers = watchSteers(services.queue, conversationId);
  const begun = services.queue.begin(conversationId, turnId).then(
    (snapshot) => {
      held = true;
      steers.begun(snapshot);
    },
    (error: unknown) => {
      if (!isMissingCommand(error, 'turn_queue_begin')) {
        services.warn('[assistant] prompt queue state unavailable for this turn', error);
      }
    },
  );
  const accepted = begun
    .then(() => onTurnAccepted?.())
    .catch((error: unknown) => {
      services.warn('[assistant] turn acceptance hook failed', error);
    });
  return { begun, accepted, held: () => held, steers };
}

/** The steering messages that arrived for a held turn; undefined when the send holds none. */
export function steeringDrain(
  services: AssistantServices,
  hold: QueueHold,
  conversationId: string,
  turnId: string,
): (() => Promise<string[]>) | undefined {
  if (!hold.held()) return undefined;
  return async () =>
    (await hold.steers.drain(() => services.queue.drainSteers(conversationId, turnId))).map(
      (item) => item.content,
    );
}

/** Gives the queue turn back, then waits for the acceptance hook. */
export async function releaseQueueTurn(
  services: AssistantServices,
  hold: QueueHold,
  conversationId: string,
  turnId: string,
): Promise<void> {
  hold.steers.stop();
  if (hold.held()) {
    await services.queue
      .finish(conversationId, turnId)
      .catch((error: unknown) =>
        services.warn('[assistant] failed to finish prompt queue turn', error),
      );
  }
  await hold.accepted;
}
