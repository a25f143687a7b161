// The direct sharing switch and the host behind it: saved in the settings, it starts and stops
// the backend's direct-link host with the secure sessions behind it on every address of this
// computer or the one the user chose, keeps the addresses others can reach it at, the linking
// code it shows and the clients linked to it.
import { create } from 'zustand';
import { errorMessage, invoke } from '../lib/backend';
import { getSetting, setSetting } from '../data/settings';
import type { DirectHostAddress } from '../remote';
import { appHostEnvironment } from './app-direct-host';
import type { LinkedClient } from './direct-host';
import { LINKED_CLIENTS_SETTING, loadHostIdentity, loadLinkedClients, startDirectHost, type RunningDirectHost } from './host-wiring';
import { encodeLinkCode } from './link-code';
import { makePairingCode, type PairingCode } from './pairing';

export const DIRECT_SHARING_SETTING = 'vesk_tarn_remote_direct_sharing_enabled';
export const DEFAULT_DIRECT_PORT = 39391;
/** The one address the host listens on; every address of this computer while unset. */
export const DIRECT_ADDRESS_SETTING = 'vesk_tarn_remote_direct_sharing_address';
/** The choice that lets only programs on this computer, such as a tunnel or proxy, reach the host. */
export const THIS_COMPUTER_ONLY = '127.0.0.1';

interface DirectSharingState {
  enabled: boolean;
  running: boolean;
  port: number;
  /** The address the host listens on, null for every address. */
  listenAddress: string | null;
  /** This computer's addresses as the backend finds them. */
  addresses: DirectHostAddress[];
  pairingCode: PairingCode | null;
  clients: LinkedClient[];
  /** The host identity's public key, once known. */
  hostPublicKey: string | null;
  error: string | null;
  loadEnabled(): Promise<void>;
  setEnabled(enabled: boolean): Promise<void>;
  /** Saves the address to listen on (null: every address) and restarts a running host on it. */
  setListenAddress(address: string | null): Promise<void>;
  start(port?: number): Promise<void>;
  stop(): Promise<void>;
  loadClients(): Promise<void>;
  newPairingCode(): void;
  clearPairingCode(): void;
  /** The link code for client desktops, or null while there is nothing to build it from. */
  buildLinkCode(): string | null;
  revokeClient(id: string): Promise<void>;
}

let runningHost: RunningDirectHost | null = null;
let stopWatchingClients: (() => void) | null = null;
let expiryTimer: ReturnType<typeof setTimeout> | null = null;

function setCode(code: PairingCode | null) {
  if (expiryTimer) clearTimeout(expiryTimer);
  expiryTimer = null;
  useDirectSharing.setState({ pairingCode: code });
  if (code) {
    expiryTimer = setTimeout(() => {
      if (useDirectSharing.getState().pairingCode === code) setCode(null);
    }, Math.max(0, code.expiresAt - Date.now()));
  }
}

const hostEnvironment = {
  ...appHostEnvironment,
  pairingCode: () => useDirectSharing.getState().pairingCode,
  setPairingCode: setCode,
};

/** Where others reach a host listening on `listenAddress`: every address, or only that one. */
export function reachableAddresses(addresses: DirectHostAddress[], listenAddress: string | null): { kind: string; address: string }[] {
  if (listenAddress === null) return addresses;
  return [addresses.find((entry) => entry.address === listenAddress) ?? { kind: 'address', address: listenAddress }];
}

/** The host name a link code carries: the same-network name without ".local". */
function linkHostName(addresses: { kind: string; address: string }[]): string {
  const name = addresses.find((address) => address.kind === 'hostname')?.address.replace(/\.local$/i, '');
  return name || 'Remote computer';
}

export const useDirectSharing = create<DirectSharingState>()((set, get) => ({
  enabled: false,
  running: false,
  port: DEFAULT_DIRECT_PORT,
  listenAddress: null,
  addresses: [],
  pairingCode: null,
  clients: [],
  hostPublicKey: null,
  error: null,
  async loadEnabled() {
    const enabled = (await getSetting(DIRECT_SHARING_SETTING)) === true;
    const address = await getSetting(DIRECT_ADDRESS_SETTING);
    set({ enabled, listenAddress: typeof address === 'string' ? address : null });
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
  async setListenAddress(address) {
    set({ listenAddress: address, error: null });
    try {
      await setSetting(DIRECT_ADDRESS_SETTING, address);
      if (get().running) {
        await get().stop();
        await get().start();
      }
    } catch (error) {
      set({ error: errorMessage(error) });
    }
  },
  async start(port = DEFAULT_DIRECT_PORT) {
    try {
      await get().loadClients();
      stopWatchingClients ??= appHostEnvironment.watchSetting(LINKED_CLIENTS_SETTING, () => void get().loadClients());
      const actual = await invoke('remote_direct_host_start', { port, address: get().listenAddress });
      try {
        runningHost ??= await startDirectHost(hostEnvironment);
      } catch (error) {
        // Without its secure sessions the listener could answer no one.
        await invoke('remote_direct_host_stop').catch(() => undefined);
        throw error;
      }
      set({ running: true, port: actual, hostPublicKey: runningHost.identity.publicKey, error: null });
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
    stopWatchingClients?.();
    stopWatchingClients = null;
    setCode(null);
    set({ running: false, port: DEFAULT_DIRECT_PORT, addresses: [] });
  },
  async loadClients() {
    const clients = await loadLinkedClients(hostEnvironment);
    const hostPublicKey = get().hostPublicKey ?? (await loadHostIdentity(hostEnvironment)).publicKey;
    set({ clients, hostPublicKey });
  },
  newPairingCode() {
    if (get().running) setCode(makePairingCode(Date.now()));
  },
  clearPairingCode() {
    setCode(null);
  },
  buildLinkCode() {
    const { running, pairingCode, port, hostPublicKey } = get();
    const addresses = reachableAddresses(get().addresses, get().listenAddress);
    if (!running || !pairingCode || addresses.length === 0 || !hostPublicKey) return null;
    return encodeLinkCode({
      addresses: addresses.map((address) => address.address),
      port,
      code: pairingCode.code,
      hostName: linkHostName(addresses),
      hostPublicKey,
    });
  },
  async revokeClient(id) {
    const clients = (await loadLinkedClients(hostEnvironment)).map((client) =>
      client.id === id && client.status === 'active' ? { ...client, status: 'revoked' as const, revokedAt: Date.now() } : client,
    );
    await setSetting(LINKED_CLIENTS_SETTING, clients);
    set({ clients });
    // The running host follows the saved list and closes the client's connection.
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
