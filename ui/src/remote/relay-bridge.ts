// The relay bridge of the main shell: loads the relay once the cloud account is loaded and allows
// it, wakes the connection when the window comes back, and disconnects when it ends.
import { useEffect } from 'react';
import { useCloudAccount } from '../account';
import { startUpdateBroadcast, useRelayStore } from './app-relay';
import { hasRelayCredentials } from './relay-credentials';

const WAKE_EVENTS: readonly [EventTarget, string, string][] = [
  [window, 'focus', 'window_focus'],
  [window, 'online', 'network_online'],
  [document, 'visibilitychange', 'document_visible'],
];

export function useRelayBridge(active: boolean): void {
  const loaded = useCloudAccount((state) => state.loaded);
  const allowed = useCloudAccount((state) => hasRelayCredentials(state));
  const sessionToken = useCloudAccount((state) => state.authState?.sessionToken ?? null);
  const running = active && loaded;

  useEffect(() => {
    if (!running) return;
    const relay = useRelayStore.getState();
    if (allowed && sessionToken) void relay.load();
    else void relay.disconnect();
  }, [running, allowed, sessionToken]);

  useEffect(() => {
    if (!running) return;
    const stopBroadcast = startUpdateBroadcast();
    const wakes = WAKE_EVENTS.map(([target, event, reason]) => {
      const wake = () => {
        if (event === 'visibilitychange' && document.visibilityState !== 'visible') return;
        void useRelayStore.getState().wakeRelayConnection(reason);
      };
      target.addEventListener(event, wake);
      return () => target.removeEventListener(event, wake);
    });
    return () => {
      stopBroadcast();
      for (const stop of wakes) stop();
      void useRelayStore.getState().disconnect();
    };
  }, [running]);
}
