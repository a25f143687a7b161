// Whether a held turn may have steering waiting, kept from the queue's update events, so that a
// steering point with nothing queued asks the backend nothing. Until the events are heard, and
// after any snapshot with pending steers, the next steering point asks.
import type { UnlistenFn } from '../../lib/backend';
import type { TurnQueueApi } from '../queue/turn-queue';

export interface SteerWatch {
  /** Runs the drain unless the events tell that no steer arrived since the last one began. */
  drain<T>(run: () => Promise<T[]>): Promise<T[]>;
  stop(): void;
}

export function watchSteers(queue: TurnQueueApi, conversationId: string): SteerWatch {
  let unlisten: UnlistenFn | null = null;
  let stopped = false;
  let waiting = true;
  queue
    .onUpdate((snapshot) => {
      if (snapshot.conversation_id === conversationId && snapshot.pending_steer_count > 0)
        waiting = true;
    })
    .then(
      (stop) => {
        if (stopped) stop();
        else unlisten = stop;
      },
      () => undefined,
    );
  return {
    async drain(run) {
      if (unlisten === null) return run();
      if (!waiting) return [];
      waiting = false;
      try {
        return await run();
      } catch (error) {
        waiting = true;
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
