// The direct sharing switch and the host behind it: saved in the settings, it starts and stops
// the backend's direct-link host with the secure sessions behind it, and keeps the addresses others
// can reach it at.
import { create } from 'zustand';
import { errorMessage, invoke } from '../lib/backend';
import { getSetting, setSetting } from '../data/settings';
import type { DirectHostAddress } from '../remote/direct-link-commands';
import { appHostEnvironment } from './app-direct-host';
import { startDirectHost, type RunningDirectHost } from './host-wiring';

export const DIRECT_SHARING_SETTING = 'vesk_tarn_remote_direct_sharing_enabled';
export const DEFAULT_DIRECT_PORT = 39391;

interface DirectSharingState {
  enabled: boolean;
  running: boolean;
  port: number;
  addresses: DirectHostAddress[];
  error: string | null;
  loadEnabled(): Promise<void>;
  setEnabled(enabled: boolean): Promise<void>;
  start(port?: number): Promise<void>;
  stop(): Promise<void>;
}

let runningHost: RunningDirectHost | null = null;

export const useDirectSharing = create<DirectSharingState>()((set, get) => ({
  enabled: false,
  running: false,
  port: DEFAULT_DIRECT_PORT,
  addresses: [],
  error: null,
  async loadEnabled() {
    const enabled = (await getSetting(DIRECT_SHARING_SETTING)) === true;
    set({ enabled });
    if (enabled && !get().running) await get().start();
  },
  async setEnabled(enabled) {
    set({ enabled, error: null });
    try {
      await setSetting(DIRECT_SHARING_SETTING, enabled);
      if (enabled) await get().start();
      else await get().stop();
    } catch (error) {
      set({ error: errorMessage(error) });
    }
  },
  async start(port = DEFAULT_DIRECT_PORT) {
    try {
      const actual = await invoke('remote_direct_host_start', { port });
      try {
        runningHost ??= await startDirectHost(appHostEnvironment);
      } catch (error) {
        // Without its secure sessions the listener could answer no one.
        await invoke('remote_direct_host_stop').catch(() => undefined);
        throw error;
      }
      set({ running: true, port: actual, error: null });
    } catch (error) {
      set({ running: false, error: errorMessage(error) });
      return;
    }
    void invoke('remote_direct_host_addresses')
      .then((addresses) => set({ addresses }))
      .catch((error: unknown) => set({ error: errorMessage(error) }));
  },
  async stop() {
    await invoke('remote_direct_host_stop');
    runningHost?.stop();
    runningHost = null;
    set({ running: false, port: DEFAULT_DIRECT_PORT, addresses: [] });
  },
}));

const ADDRESS_LABELS: Record<string, string> = {
  tailscale: 'Tailscale',
  lan: 'Home or office network',
  hostname: 'Same-network name',
};

/** The label shown beside an address of this kind. */
export function addressLabel(kind: string): string {
  return ADDRESS_LABELS[kind] ?? 'Address';
}
