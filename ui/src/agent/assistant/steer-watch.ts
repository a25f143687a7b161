// Whether a held turn may have steering waiting, kept from the queue's update events, so that a
// steering point with nothing queued asks the backend nothing. When the events were heard before
// the queue gave the turn, its answer tells what was waiting then; otherwise, and after any
// snapshot with pending steers, the next steering point asks.
import type { UnlistenFn } from '../../lib/backend';
import type { TurnQueueApi, TurnQueueSnapshot } from '../queue/turn-queue';

export interface SteerWatch {
  /** Takes the queue's answer to the turn's begin. */
  begun(snapshot: TurnQueueSnapshot): void;
  /** Runs the drain unless the events tell that no steer arrived since the last one began. */
  drain<T>(run: () => Promise<T[]>): Promise<T[]>;
  stop(): void;
}

export function watchSteers(queue: TurnQueueApi, conversationId: string): SteerWatch {
  let unlisten: UnlistenFn | null = null;
  let stopped = false;
  let known = false;
  let arrived = false;
  queue
    .onUpdate((snapshot) => {
      if (snapshot.conversation_id === conversationId && snapshot.pending_steer_count > 0)
        arrived = true;
    })
    .then(
      (stop) => {
        if (stopped) stop();
        else unlisten = stop;
      },
      () => undefined,
    );
  return {
    begun(snapshot) {
      if (unlisten === null) return;
      known = true;
      if (snapshot.pending_steer_count > 0) arrived = true;
    },
    async drain(run) {
      if (unlisten === null) return run();
      if (known && !arrived) return [];
      known = true;
      arrived = false;
      try {
        return await run();
      } catch (error) {
        arrived = true;
        throw error;
      }
    },
    stop() {
      stopped = true;
      unlisten?.();
      unlisten = null;
    },
  };
}
