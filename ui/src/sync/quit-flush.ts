// Saving unsent changes when the app quits: the backend tells the window, waits a bounded time,
// and the window ends the process itself as soon as the flush is over.
import { useDataSync } from './sync-store';

export const QUIT_REQUESTED_EVENT = 'app-quit-requested';

declare module '../lib/commands' {
  interface BackendCommands {
    'plugin:process|exit': { args: { code: number }; result: void };
  }
}

/** A quit handler that flushes once and then exits, whatever the flush did; later requests are ignored. */
export function createQuitFlush(flush: () => Promise<void>, exit: () => Promise<void>): () => Promise<void> {
  let started = false;
  return async () => {
    if (started) return;
    started = true;
    await flush().catch(() => undefined);
    await exit();
  };
}

export const flushSyncBeforeQuit = () => useDataSync.getState().flushBeforeClose();
