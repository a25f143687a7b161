// Mounts the quit flush for the lifetime of the window.
import { useMemo } from 'react';
import { invoke } from '../lib/backend';
import { useBackendEvent } from '../lib/use-backend-event';
import { createQuitFlush, flushSyncBeforeQuit, QUIT_REQUESTED_EVENT } from './quit-flush';

export function useQuitFlush(): void {
  const handler = useMemo(
    () => createQuitFlush(flushSyncBeforeQuit, () => invoke('plugin:process|exit', { code: 0 })),
    [],
  );
  useBackendEvent<null>(QUIT_REQUESTED_EVENT, () => void handler(), 'sync');
}
