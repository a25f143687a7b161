// Runs the window's own syncs while the main shell is active and the account is loaded; a device
// that becomes ready to sync (sign-in, recovery, starting over) syncs at once.
import { useEffect } from 'react';
import { useCloudAccount } from '../account';
import { useStartupStore } from '../startup';
import { startSyncScheduler } from './scheduler';
import { appSyncBackend } from './sync-backend';
import { canSyncNow, deviceReady, useDataSync, type SyncTrigger } from './sync-store';

async function scheduledSync(trigger: SyncTrigger) {
  const result = await useDataSync.getState().syncNow({ trigger });
  const state = useDataSync.getState();
  return { downloaded: result?.downloaded ?? 0, needsChoice: state.firstSyncChoice !== null, failed: state.syncError !== null };
}

function listenWindow(event: 'online' | 'focus' | 'visibilitychange', run: () => void): () => void {
  const target = event === 'visibilitychange' ? document : window;
  target.addEventListener(event, run);
  return () => target.removeEventListener(event, run);
}

export function useDataSyncScheduler(mainShellActive: boolean): void {
  const syncReady = useStartupStore((state) => state.syncReady);
  const loaded = useCloudAccount((state) => state.loaded);

  useEffect(() => {
    if (mainShellActive && syncReady) void useCloudAccount.getState().load();
  }, [mainShellActive, syncReady]);

  useEffect(() => {
    if (!mainShellActive || !loaded) return undefined;
    const stopScheduler = startSyncScheduler({
      sync: scheduledSync,
      queuedStatus: () => appSyncBackend.queuedStatus(),
      canSync: canSyncNow,
      hidden: () => document.visibilityState === 'hidden',
      now: () => Date.now(),
      random: Math.random,
      setTimer: (run, ms) => {
        const id = setTimeout(run, ms);
        return () => clearTimeout(id);
      },
      setRepeat: (run, ms) => {
        const id = setInterval(run, ms);
        return () => clearInterval(id);
      },
      onWindow: listenWindow,
    });
    let wasReady = deviceReady();
    const stopWatching = useCloudAccount.subscribe(() => {
      const ready = deviceReady();
      if (ready && !wasReady) void useDataSync.getState().syncNow({ trigger: 'auth' });
      if (!useCloudAccount.getState().authState?.sessionToken) useDataSync.getState().clearResults();
      wasReady = ready;
    });
    return () => {
      stopScheduler();
      stopWatching();
    };
  }, [mainShellActive, loaded]);
}
