// The phone relay store: this desktop's record at the relay service, the paired phones, the
// pairing code, and the native relay connection, with incoming phone messages handed on.
import { create } from 'zustand';
import { type CloudAccountOperations, type CloudAccountState, makeDeviceKeyPair } from '../account';
import { NOT_CONFIGURED_TEXT } from '../models/cloud-endpoint';
import { errorMessage, type UnlistenFn } from '../lib/backend';
import type { CommandArgsParam, CommandName, CommandResult } from '../lib/commands';
import { logger } from '../lib/logger';
import { hasRelayCredentials, RELAY_NOT_ALLOWED_TEXT } from './relay-credentials';
import {
  REMOTE_RELAY_EVENT,
  type RemoteDesktop,
  type RemoteEnvelope,
  type RemoteKeyPair,
  type RemoteMobileDevice,
  type RelayEvent,
} from '../remote-envelopes/relay-commands';
import type { RemoteClient } from './visibility';

export type RelayStatus = 'idle' | 'connecting' | 'connected' | 'offline' | 'error';
export const LEGACY_KEYPAIR_KEY = 'vesk_tarn_remote_encryption_keypair_v1';
const LOG_TARGET = 'desktop.relay';
const IGNORED_TYPES = new Set(['relay.pong', 'secure.hello', 'secure.box']);

export interface PairingPayload extends Record<string, unknown> {
  code?: string;
  expiresAt?: string;
  desktopEncryptionPublicKey: string;
}

export interface RelayState {
  configured: boolean;
  loading: boolean;
  reconnecting: boolean;
  status: RelayStatus;
  error: string | null;
  desktop: RemoteDesktop | null;
  mobileDevices: RemoteMobileDevice[];
  pairingPayload: PairingPayload | null;
}

export interface RelayOperations {
  load(): Promise<void>;
  setEnabled(enabled: boolean): Promise<void>;
  createPairingCode(): Promise<void>;
  cancelPairingCode(): Promise<void>;
  revokeMobileDevice(id: string): Promise<void>;
  deleteMobileDevice(id: string): Promise<void>;
  ensureRelayConnection(options: { reason: string; force?: boolean }): Promise<void>;
  wakeRelayConnection(reason: string): Promise<void>;
  disconnect(): Promise<void>;
  /** The device a message comes from when it is an active paired one; null for anyone else. */
  clientOf(envelope: RemoteEnvelope): RemoteClient | null;
}

export type RelayStore = RelayState & RelayOperations;

type Account = Pick<CloudAccountState, 'configured' | 'authState' | 'cloudFeatures' | 'device'> &
  Pick<CloudAccountOperations, 'serviceRequest' | 'patchAuthState'>;

export interface RelayEnvironment {
  account(): Account;
  serverUrl(): string;
  appVersion(): Promise<string>;
  syncHeaders(appVersion: string): Record<string, string>;
  /** This device's name for the service. */
  deviceName(): string;
  invoke<C extends CommandName>(command: C, ...args: CommandArgsParam<C>): Promise<CommandResult<C>>;
  listen<T>(event: string, handler: (payload: T) => void): Promise<UnlistenFn>;
  legacyStorage: Pick<Storage, 'getItem' | 'removeItem'>;
  /** A request from an active paired device. */
  handleRequest(envelope: RemoteEnvelope, client: RemoteClient): Promise<void>;
  /** An answer to a device. */
  answer(type: string, requestId: string | undefined, deviceId: string, payload: unknown): void;
  /** Forgets what lives for one connection: turn mirrors, update approvals, uploads. */
  forgetConnection(): void;
  /** Drops what a device left unfinished once it is no longer active. */
  forgetDevice(deviceId: string): void;
}

const asStatus = (status: unknown): RelayStatus =>
  status === 'idle' || status === 'connecting' || status === 'connected' || status === 'offline'
    ? status
    : 'error';

function readLegacyKeyPair(storage: RelayEnvironment['legacyStorage']): RemoteKeyPair | null {
  try {
    const parsed = JSON.parse(storage.getItem(LEGACY_KEYPAIR_KEY) ?? '') as Partial<RemoteKeyPair>;
    if (typeof parsed.publicKey === 'string' && typeof parsed.privateKey === 'string') {
      return { publicKey: parsed.publicKey, privateKey: parsed.privateKey };
    }
  } catch {
    // Nothing usable was left there.
  }
  return null;
}

export function createRelayStore(environment: RelayEnvironment) {
  return create<RelayStore>()((set, get) => {
    let listening: Promise<void> | null = null;
    let activeAtPairing: Set<string> | null = null;
    // Switch flips begun and still on their way: a load that overlaps one may carry the record
    // from before it, and must not undo it.
    let switchFlips = 0;
    let flipsOnTheirWay = 0;

    const credentials = () => hasRelayCredentials(environment.account());
    const request = <T>(method: string, path: string, body?: unknown) =>
      environment.account().serviceRequest<T>(method, path, body);

    function fail(error: unknown, fallback: string): string {
      const message = errorMessage(error).trim() || fallback;
      logger.error(LOG_TARGET, 'relay_failed', fallback, { error: message });
      set({ status: 'error', error: fallback });
      return message;
    }

    /** Drops the pairing payload once a phone that was not active when it was made is active. */
    function takeDevices(devices: RemoteMobileDevice[]): void {
      const active = new Set(devices.filter((device) => device.status === 'active').map((device) => device.id));
      for (const device of get().mobileDevices) {
        if (device.status === 'active' && !active.has(device.id)) environment.forgetDevice(device.id);
      }
      const paired =
        activeAtPairing !== null &&
        devices.some((device) => device.status === 'active' && !activeAtPairing!.has(device.id));
      if (paired) {
        activeAtPairing = null;
        set({ mobileDevices: devices, pairingPayload: null });
      } else set({ mobileDevices: devices });
    }

    async function identity(): Promise<RemoteKeyPair> {
      const account = environment.account();
      const state = account.authState ?? {};
      if (!state.userId) throw new Error('Sign in to Vesk Tarn Cloud before pairing a phone.');
      if (state.remoteEncryptionPublicKey && state.remoteEncryptionPrivateKey) {
        return { publicKey: state.remoteEncryptionPublicKey, privateKey: state.remoteEncryptionPrivateKey };
      }
      const pair = readLegacyKeyPair(environment.legacyStorage) ?? makeDeviceKeyPair();
      await account.patchAuthState({
        remoteEncryptionPublicKey: pair.publicKey,
        remoteEncryptionPrivateKey: pair.privateKey,
      });
      environment.legacyStorage.removeItem(LEGACY_KEYPAIR_KEY);
      return pair;
    }

    function onMessage(envelope: RemoteEnvelope): void {
      if (envelope.type === 'error') {
        const message = (envelope.payload as { message?: unknown } | null)?.message;
        set({ error: typeof message === 'string' ? message : 'Vesk Tarn Go relay returned an error.' });
        return;
      }
      if (IGNORED_TYPES.has(envelope.type)) return;
      const client = get().clientOf(envelope);
      if (!client) {
        logger.warn(LOG_TARGET, 'message_refused', 'Ignored a message from a device that is not paired', {
          type: envelope.type,
        });
        return;
      }
      environment.handleRequest(envelope, client).catch((error: unknown) => {
        environment.answer('error', envelope.requestId ?? envelope.id, client.deviceId, {
          message: errorMessage(error),
        });
      });
    }

    function listenOnce(): Promise<void> {
      listening ??= environment
        .listen<RelayEvent>(REMOTE_RELAY_EVENT, (event) => {
          if (event.event === 'status') set({ status: asStatus(event.status), error: event.error ?? null });
          else if (event.event === 'message') onMessage(event.message);
        })
        .then(() => undefined)
        .catch((error: unknown) => {
          listening = null;
          throw error;
        });
      return listening;
    }

    async function ensure(reason: string, force = false): Promise<void> {
      const { desktop } = get();
      if (!credentials() || !desktop?.enabled) {
        logger.info(LOG_TARGET, 'connect_skipped', 'Relay connection skipped', { reason });
        await disconnect();
        return;
      }
      set({ status: 'connecting' });
      try {
        await listenOnce();
        const account = environment.account();
        const version = await environment.appVersion().catch(() => '');
        const answer = await environment.invoke('remote_relay_connect', {
          input: {
            serverUrl: environment.serverUrl(),
            token: account.authState?.sessionToken ?? '',
            syncHeaders: environment.syncHeaders(version),
            desktop,
            mobileDevices: get().mobileDevices,
            encryptionKeypair: await identity(),
            reason,
            force,
          },
        });
        set({ status: asStatus(answer?.status), error: answer?.error ?? null });
      } catch (error) {
        fail(error, 'Failed to connect Vesk Tarn Go to this desktop.');
      }
    }

    async function disconnect(): Promise<void> {
      try {
        await environment.invoke('remote_relay_disconnect');
      } catch (error) {
        logger.warn(LOG_TARGET, 'disconnect_failed', 'Relay disconnect failed', { error: errorMessage(error) });
      }
      environment.forgetConnection();
      set({ status: 'idle' });
    }

    function requireCredentials(): void {
      if (!credentials()) throw new Error(RELAY_NOT_ALLOWED_TEXT);
    }

    return {
      configured: false,
      loading: false,
      reconnecting: false,
      status: 'idle',
      error: null,
      desktop: null,
      mobileDevices: [],
      pairingPayload: null,

      async load() {
        const account = environment.account();
        set({ configured: account.configured });
        if (!credentials()) {
          // Cleared before the wait, so that it cannot clear a switch flipped meanwhile.
          set({ desktop: null, mobileDevices: [], pairingPayload: null });
          await disconnect();
          if (!account.configured) set({ status: 'error', error: NOT_CONFIGURED_TEXT });
          return;
        }
        set({ loading: true });
        const flipsBefore = switchFlips;
        const flippingAtStart = flipsOnTheirWay > 0;
        try {
          const answer = await request<{ desktop: RemoteDesktop; mobileDevices: RemoteMobileDevice[] }>(
            'GET',
            'api/app/remote/desktop',
          );
          takeDevices(answer?.mobileDevices ?? []);
          if (flippingAtStart || flipsOnTheirWay > 0 || switchFlips !== flipsBefore) return;
          set({ desktop: answer?.desktop ?? null, error: null });
          if (get().desktop?.enabled) await ensure('settings_loaded');
          else await disconnect();
        } catch (error) {
          fail(error, 'Failed to load mobile remote settings.');
        } finally {
          set({ loading: false });
        }
      },

      async setEnabled(enabled) {
        set({ loading: true });
        try {
          requireCredentials();
          switchFlips += 1;
          flipsOnTheirWay += 1;
          const answer = await request<{ desktop: RemoteDesktop }>('POST', 'api/app/remote/desktop/enable', {
            enabled,
            name: environment.deviceName(),
          }).finally(() => (flipsOnTheirWay -= 1));
          set({ desktop: answer.desktop, error: null });
          if (enabled) await ensure('desktop_enabled');
          else {
            activeAtPairing = null;
            set({ pairingPayload: null });
            await disconnect();
          }
        } catch (error) {
          throw new Error(fail(error, 'Failed to update mobile remote access.'));
        } finally {
          set({ loading: false });
        }
      },

      async createPairingCode() {
        requireCredentials();
        const answer = await request<{ payload: Record<string, unknown> }>(
          'POST',
          'api/app/remote/desktop/pairing-code',
        );
        const pair = await identity();
        activeAtPairing = new Set(get().mobileDevices.filter((d) => d.status === 'active').map((d) => d.id));
        set({ pairingPayload: { ...answer.payload, desktopEncryptionPublicKey: pair.publicKey } });
        if (get().desktop?.enabled) await ensure('pairing_code_created');
      },

      async cancelPairingCode() {
        const code = get().pairingPayload?.code;
        activeAtPairing = null;
        set({ pairingPayload: null });
        if (code) await request('POST', 'api/app/remote/desktop/pairing-code/cancel', { code }).catch(() => undefined);
      },

      async revokeMobileDevice(id) {
        const answer = await request<{ mobileDevices: RemoteMobileDevice[] }>(
          'POST',
          `api/app/remote/desktop/mobile-devices/${encodeURIComponent(id)}/revoke`,
        );
        takeDevices(answer.mobileDevices);
        if (get().desktop?.enabled) await ensure('mobile_device_revoked');
      },

      async deleteMobileDevice(id) {
        const answer = await request<{ mobileDevices: RemoteMobileDevice[] }>(
          'DELETE',
          `api/app/remote/desktop/mobile-devices/${encodeURIComponent(id)}`,
        );
        takeDevices(answer.mobileDevices);
        if (get().desktop?.enabled) await ensure('mobile_device_deleted');
      },

      async ensureRelayConnection({ reason, force = false }) {
        if (force) set({ reconnecting: true });
        try {
          await ensure(reason, force);
        } finally {
          set({ reconnecting: false });
        }
      },

      async wakeRelayConnection(reason) {
        if (!get().desktop?.enabled) return;
        try {
          await listenOnce();
          const answer = await environment.invoke('remote_relay_wake', { reason });
          set({ status: asStatus(answer?.status), error: answer?.error ?? null });
        } catch {
          await ensure(`${reason}:native_wake_failed`, true);
        }
      },

      disconnect,

      clientOf(envelope) {
        const deviceId = envelope.source?.deviceId;
        if (!deviceId) return null;
        const device = get().mobileDevices.find((each) => each.id === deviceId && each.status === 'active');
        if (!device) return null;
        return { deviceId, fullScope: device.clientKind === 'desktop' };
      },
    };
  });
}
