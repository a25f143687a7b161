// The cloud account store: the login state, this device as the service sees it, the account's
// devices and features, and the operations of the account screens. One operation runs at a time.
import { create } from 'zustand';
import { logger } from '../lib/logger';
import {
  featuresOf,
  syncAccountOf,
  type CloudDevice,
  type CloudFeatures,
  type CloudUser,
  type DevicesAnswer,
  type ExchangeAnswer,
  type KeyMaterials,
  type SessionAnswer,
  type SyncAccount,
} from './account-types';
import { appAccountEnvironment, deviceNameFor, type AccountEnvironment } from './account-environment';
import { withoutKeys, type SyncAuthState } from './auth-state';
import { NOT_CONFIGURED_TEXT } from '../models/cloud-endpoint';
import {
  makeDeviceKeyPair,
  unwrapDeviceEnvelope,
  unwrapRecoveryEnvelope,
  wrapForDevice,
  wrapWithRecoveryKey,
} from './envelopes';
import { makeRecoveryKey, makeRootKey, recoveryProof, rootKeyFingerprint, rootKeyProofSecret } from './root-key';
import { createServiceClient, isSessionExpired } from './service-client';
import { signInCallback } from './sign-in-link';
import type { CloudPromoCampaign } from '../models/providers/cloud-promo-provider';

export const SESSION_EXPIRED_TEXT = 'Your Cloud Sync session expired. Sign in again to continue syncing.';
export const RECOVERY_KEY_MISMATCH_TEXT =
  "That recovery key didn't match. Double-check for typos, extra spaces, or missing characters.";

export interface CloudAccountState {
  configured: boolean;
  loaded: boolean;
  loading: boolean;
  authBusy: boolean;
  user: CloudUser | null;
  device: CloudDevice | null;
  devices: CloudDevice[];
  syncAccount: SyncAccount | null;
  cloudFeatures: CloudFeatures | null;
  authState: SyncAuthState | null;
  authError: string | null;
  promoBusy: boolean;
  cloudPromos: CloudPromoCampaign[];
}

export interface CloudAccountOperations {
  load(): Promise<void>;
  requestMagicLink(email: string): Promise<boolean>;
  startSocialSignIn(provider: string): Promise<void>;
  completeSignInCode(code: string): Promise<void>;
  handleDeepLink(url: string): Promise<void>;
  refreshAccount(): Promise<void>;
  approveDevice(id: string): Promise<void>;
  revokeDevice(id: string): Promise<void>;
  removeDevice(id: string): Promise<void>;
  recoverDevice(recoveryKey: string): Promise<void>;
  resetSyncAccount(): Promise<boolean>;
  signOut(): Promise<void>;
  /** A request to the cloud service with this account's session. */
  serviceRequest<T = unknown>(method: string, path: string, body?: unknown): Promise<T>;
  /** Saves the login state with `patch` applied; answers the saved state. */
  patchAuthState(patch: Partial<SyncAuthState>): Promise<SyncAuthState>;
  /** Ends a session the service no longer accepts: signed out, keys dropped, the user told. */
  expireSession(): Promise<void>;
  refreshCloudPromos(): Promise<void>;
  acceptCloudPromo(id: string): Promise<void>;
  resetCloudPromo(id: string): Promise<void>;
}

export type CloudAccountStore = CloudAccountState & CloudAccountOperations;

const SIGNED_OUT: Omit<CloudAccountState, 'configured'> = {
  loaded: true,
  loading: false,
  authBusy: false,
  user: null,
  device: null,
  devices: [],
  syncAccount: null,
  cloudFeatures: null,
  authState: null,
  authError: null,
  promoBusy: false,
  cloudPromos: [],
};

/** A campaign operation refused before asking the service; its text is shown as it is. */
class PromoRefusal extends Error {}

function messageOf(error: unknown, fallback: string): string {
  const message = error instanceof Error ? error.message : typeof error === 'string' ? error : '';
  return message.trim() || fallback;
}

export function createCloudAccountStore(environment: AccountEnvironment = appAccountEnvironment) {
  return create<CloudAccountStore>()((set, get) => {
    let appVersion: Promise<string> | null = null;
    const handledLinks = new Set<string>();

    async function service<T>(method: string, path: string, body?: unknown): Promise<T> {
      appVersion ??= environment.appVersion().catch(() => '');
      const version = await appVersion;
      return createServiceClient({
        baseUrl: environment.baseUrl(),
        appVersion: version,
        sessionToken: () => get().authState?.sessionToken,
        fetch: environment.fetch,
      }).request<T>(method, path, body);
    }

    async function save(state: SyncAuthState): Promise<void> {
      await environment.auth.save(state);
      set({ authState: state });
    }

    function authState(): SyncAuthState {
      return get().authState ?? {};
    }

    async function dropStaleKeys(accountFingerprint: string | null): Promise<void> {
      const state = authState();
      if (!accountFingerprint) return;
      const stored = state.rootKeyFingerprint ?? (state.rootKey ? await rootKeyFingerprint(state.rootKey) : null);
      if (!stored || stored === accountFingerprint) return;
      logger.info('cloud-sync.account', 'stale_key_material_cleared', 'Dropped key material of another account');
      await save(withoutKeys(state));
    }

    function applySession(answer: SessionAnswer): { features: CloudFeatures; account: SyncAccount } {
      const features = featuresOf(answer.features);
      const account = syncAccountOf(answer.syncAccount);
      set({ user: answer.user, device: answer.device, cloudFeatures: features, syncAccount: account });
      return { features, account };
    }

    async function bootstrap(): Promise<void> {
      const state = authState();
      const rootKey = state.rootKey ?? makeRootKey();
      const recoveryKey = state.recoveryKey ?? makeRecoveryKey(await environment.applicationId().catch(() => ''));
      const fingerprint = await rootKeyFingerprint(rootKey);
      // Kept before the service hears of it: a bootstrap whose answer is lost can be sent again.
      await save({ ...authState(), rootKey, recoveryKey, rootKeyFingerprint: fingerprint });
      await service('POST', 'api/app/keys/bootstrap', {
        rootKeyFingerprint: fingerprint,
        rootKeyProofSecret: await rootKeyProofSecret(rootKey),
        deviceEnvelope: await wrapForDevice(rootKey, state.devicePublicKey ?? ''),
        recoveryEnvelope: await wrapWithRecoveryKey(rootKey, recoveryKey),
      });
    }

    async function unwrapFromDeviceEnvelope(accountFingerprint: string | null): Promise<void> {
      const materials = await service<KeyMaterials>('GET', 'api/app/keys/materials');
      const privateKey = authState().devicePrivateKey;
      if (!materials?.deviceEnvelope || !privateKey) return;
      const rootKey = await unwrapDeviceEnvelope(materials.deviceEnvelope, privateKey, accountFingerprint);
      await save({ ...authState(), rootKey, rootKeyFingerprint: await rootKeyFingerprint(rootKey) });
    }

    async function refresh(): Promise<void> {
      const { features, account } = applySession(await service<SessionAnswer>('GET', 'api/app/session'));
      await dropStaleKeys(account.rootKeyFingerprint);
      if (features.dataSync) {
        const state = authState();
        const approved = get().device?.status === 'approved';
        if (!account.bootstrapped && approved) {
          await bootstrap();
        } else if (account.bootstrapped && !state.rootKey && state.devicePrivateKey) {
          await unwrapFromDeviceEnvelope(account.rootKeyFingerprint);
        } else if (account.bootstrapped && !account.hasRootKeyProof && approved && state.rootKey) {
          await service('POST', 'api/app/keys/proof', {
            rootKeyFingerprint: await rootKeyFingerprint(state.rootKey),
            rootKeyProofSecret: await rootKeyProofSecret(state.rootKey),
          });
        }
      }
      await loadPromos();
      if (features.dataSync) {
        const answer = await service<DevicesAnswer>('GET', 'api/app/devices');
        set({ devices: answer?.devices ?? [] });
      }
    }

    function showPromos(campaigns: CloudPromoCampaign[]): void {
      set({ cloudPromos: campaigns });
      environment.promos?.update({ sessionToken: authState().sessionToken ?? null, campaigns });
    }

    // The campaigns of the account; a failure counts as none.
    async function fetchPromos(): Promise<CloudPromoCampaign[]> {
      if (!authState().sessionToken) return [];
      const answer = await service<{ campaigns?: CloudPromoCampaign[] }>('GET', 'api/app/ai/promos');
      return Array.isArray(answer?.campaigns) ? answer.campaigns : [];
    }

    async function loadPromos(): Promise<void> {
      let campaigns: CloudPromoCampaign[] = [];
      try {
        campaigns = await fetchPromos();
      } catch (error) {
        if (isSessionExpired(error)) throw error;
        logger.warn('cloud-sync.account', 'promo_list_failed', 'Could not list the Cloud AI campaigns', {
          error: messageOf(error, ''),
        });
      }
      showPromos(campaigns);
    }

    /** One campaign operation at a time; a failure sets `authError` to `fallback`. */
    async function promoOperation(fallback: string, work: () => Promise<void>): Promise<void> {
      if (get().promoBusy) return;
      set({ promoBusy: true });
      try {
        await work();
      } catch (error) {
        if (isSessionExpired(error)) await expireSession();
        else set({ authError: error instanceof PromoRefusal ? error.message : fallback });
      } finally {
        set({ promoBusy: false });
      }
    }

    function campaignPath(id: string, action: 'accept' | 'reset'): string {
      return `api/app/ai/promos/${encodeURIComponent(id)}/${action}`;
    }

    async function recoverWith(rootKey: string, recoveryKey: string | null): Promise<void> {
      const state = authState();
      const fingerprint = await rootKeyFingerprint(rootKey);
      const proofSecret = await rootKeyProofSecret(rootKey);
      const envelope = await wrapForDevice(rootKey, state.devicePublicKey ?? '');
      const envelopeText = JSON.stringify(envelope);
      await service('POST', 'api/app/devices/self/recover', {
        rootKeyFingerprint: fingerprint,
        rootKeyProofSecret: proofSecret,
        recoveryProof: await recoveryProof({
          proofSecret,
          userId: state.userId ?? '',
          deviceId: state.deviceId ?? '',
          fingerprint,
          envelopeText,
        }),
        deviceEnvelope: envelope,
      });
      await save({ ...authState(), rootKey, recoveryKey: recoveryKey ?? state.recoveryKey ?? null, rootKeyFingerprint: fingerprint });
    }

    async function expireSession(): Promise<void> {
      const state = authState();
      const kept: SyncAuthState = {
        ...withoutKeys(state),
        sessionToken: null,
        userId: null,
        userEmail: null,
        userName: null,
        deviceId: null,
      };
      await environment.auth.save(kept).catch(() => undefined);
      set({ ...SIGNED_OUT, authState: kept, authError: SESSION_EXPIRED_TEXT });
      showPromos([]);
    }

    // Operations run one after the other: one asked for while another runs (a background
    // refresh, say) waits for it instead of being dropped.
    let queue: Promise<unknown> = Promise.resolve();

    /** Runs one account operation; a failure becomes `authError`, an expired session signs out. */
    function operation(fallback: string, work: () => Promise<void>): Promise<boolean> {
      const run = queue.then(() => runOperation(fallback, work));
      queue = run;
      return run;
    }

    async function runOperation(fallback: string, work: () => Promise<void>): Promise<boolean> {
      set({ authBusy: true, authError: null });
      try {
        await work();
        return true;
      } catch (error) {
        if (isSessionExpired(error)) await expireSession();
        else set({ authError: messageOf(error, fallback) });
        return false;
      } finally {
        set({ authBusy: false });
      }
    }

    function requireConfigured(): void {
      if (environment.baseUrl().trim() === '') throw new Error(NOT_CONFIGURED_TEXT);
    }

    let loading: Promise<void> | null = null;

    async function loadOnce(): Promise<void> {
      const configured = environment.baseUrl().trim() !== '';
      set({ configured, loading: true });
      try {
        const stored = await environment.auth.load();
        set({ authState: stored });
        if (!configured) {
          set({ authError: NOT_CONFIGURED_TEXT });
          return;
        }
        if (stored?.sessionToken) await refresh();
      } catch (error) {
        if (isSessionExpired(error)) await expireSession();
        else set({ authError: messageOf(error, 'Failed to load sync state.') });
      } finally {
        set({ loaded: true, loading: false });
      }
    }

    function requireApproved(text: string): void {
      if (get().device?.status !== 'approved') throw new Error(text);
    }

    async function completeCode(code: string): Promise<void> {
      requireConfigured();
      const trimmed = code.trim();
      if (!trimmed) throw new Error('A one-time sign-in code is required.');
      let state = authState();
      if (!state.devicePublicKey || !state.devicePrivateKey) {
        const pair = makeDeviceKeyPair();
        state = {
          ...state,
          devicePublicKey: pair.publicKey,
          devicePrivateKey: pair.privateKey,
          deviceName: deviceNameFor(environment.platform()),
        };
        await save(state);
      }
      const answer = await service<ExchangeAnswer>('POST', 'api/app/exchange', {
        code: trimmed,
        deviceName: state.deviceName ?? deviceNameFor(environment.platform()),
        installId: await environment.installId(),
        devicePublicKey: state.devicePublicKey,
      });
      if (state.userId && state.userId !== answer.user.id) state = withoutKeys(state);
      await save({
        ...state,
        sessionToken: answer.token,
        userId: answer.user.id,
        userEmail: answer.user.email,
        userName: answer.user.name ?? null,
        deviceId: answer.device.id,
      });
      const { features, account } = applySession(answer);
      await dropStaleKeys(account.rootKeyFingerprint);
      if (answer.device.status === 'pending' && features.dataSync) {
        const rootKey = await heldOrRecoverableRootKey(account.rootKeyFingerprint);
        if (rootKey) await recoverWith(rootKey, null);
      }
      await refresh();
    }

    // The stored root key, or the one the stored recovery key opens; null when neither works.
    async function heldOrRecoverableRootKey(accountFingerprint: string | null): Promise<string | null> {
      const state = authState();
      if (state.rootKey) return state.rootKey;
      if (!state.recoveryKey) return null;
      const materials = await service<KeyMaterials>('GET', 'api/app/keys/materials');
      if (!materials?.recoveryEnvelope) return null;
      return unwrapRecoveryEnvelope(materials.recoveryEnvelope, state.recoveryKey, accountFingerprint).catch(
        () => null,
      );
    }

    function deviceById(id: string): CloudDevice {
      const device = get().devices.find((each) => each.id === id);
      if (!device) throw new Error('The requested device could not be found.');
      return device;
    }

    return {
      configured: false,
      ...SIGNED_OUT,
      loaded: false,

      load() {
        loading ??= loadOnce();
        return loading;
      },

      serviceRequest: (method, path, body) => service(method, path, body),

      async patchAuthState(patch) {
        const next = { ...authState(), ...patch };
        await save(next);
        return next;
      },

      async requestMagicLink(email) {
        return operation('Failed to complete sign-in.', async () => {
          requireConfigured();
          await service('POST', 'api/app/auth/magic-link', { email: email.trim() });
        });
      },

      async startSocialSignIn(provider) {
        await operation('Failed to complete sign-in.', async () => {
          requireConfigured();
          const base = environment.baseUrl().replace(/\/+$/, '');
          await environment.openInBrowser(`${base}/desktop/auth/social/${encodeURIComponent(provider)}`);
        });
      },

      async completeSignInCode(code) {
        await operation('Failed to complete sign-in.', () => completeCode(code));
      },

      async handleDeepLink(url) {
        const callback = signInCallback(url);
        if (!callback || handledLinks.has(url)) return;
        handledLinks.add(url);
        // The exchange needs this device's stored key pair, so the login state comes first.
        await get().load();
        if (callback.error) {
          set({ authError: callback.error });
          return;
        }
        await get().completeSignInCode(callback.code ?? '');
      },

      async refreshAccount() {
        await operation('Failed to refresh sync state.', async () => {
          requireConfigured();
          await refresh();
        });
      },

      async approveDevice(id) {
        await operation('Failed to approve the device.', async () => {
          if (!get().cloudFeatures?.dataSync) throw new Error('Data Sync is not enabled for this account.');
          const rootKey = authState().rootKey;
          if (!rootKey) throw new Error('This device does not currently hold the sync keys.');
          const device = deviceById(id);
          await service('POST', `api/app/devices/${encodeURIComponent(id)}/approve`, {
            rootKeyFingerprint: await rootKeyFingerprint(rootKey),
            deviceEnvelope: await wrapForDevice(rootKey, device.publicKey ?? ''),
          });
          await refresh();
        });
      },

      async revokeDevice(id) {
        await operation('Failed to revoke the device.', async () => {
          requireApproved('Only an approved device can revoke other devices.');
          await service('POST', `api/app/devices/${encodeURIComponent(id)}/revoke`);
          await refresh();
        });
      },

      async removeDevice(id) {
        await operation('Failed to remove the device.', async () => {
          requireApproved('Only an approved device can remove device registrations.');
          await service('DELETE', `api/app/devices/${encodeURIComponent(id)}`);
          await refresh();
        });
      },

      async recoverDevice(recoveryKey) {
        await operation('Failed to recover this device.', async () => {
          const state = authState();
          if (!state.sessionToken || !state.userId || !state.deviceId || !state.devicePublicKey) {
            throw new Error('Sign in on this device before attempting recovery.');
          }
          const materials = await service<KeyMaterials>('GET', 'api/app/keys/materials');
          if (!materials?.recoveryEnvelope) throw new Error('This account does not have recovery material.');
          const trimmed = recoveryKey.trim();
          let rootKey: string;
          try {
            rootKey = await unwrapRecoveryEnvelope(
              materials.recoveryEnvelope,
              trimmed,
              get().syncAccount?.rootKeyFingerprint ?? materials.rootKeyFingerprint,
            );
          } catch {
            throw new Error(RECOVERY_KEY_MISMATCH_TEXT);
          }
          await recoverWith(rootKey, trimmed);
          await refresh();
        });
      },

      async resetSyncAccount() {
        return operation('Could not start over with Data Sync.', async () => {
          if (!authState().sessionToken) throw new Error('Sign in on this device before starting over with Data Sync.');
          await service('POST', 'api/app/sync/reset-account');
          await save(withoutKeys(authState()));
          await refresh();
          // The first refresh bootstraps the account anew; the second sees it bootstrapped.
          if (!get().syncAccount?.bootstrapped && authState().rootKey) await refresh();
        });
      },

      async signOut() {
        await operation('Failed to sign out.', async () => {
          await service('POST', 'api/app/sign-out').catch(() => undefined);
          await environment.auth.clear();
          set({ ...SIGNED_OUT, configured: get().configured });
          showPromos([]);
        });
      },

      expireSession,

      async refreshCloudPromos() {
        await promoOperation('Could not refresh Cloud AI.', async () => showPromos(await fetchPromos()));
      },

      async acceptCloudPromo(id) {
        await promoOperation('Cloud AI could not be started.', async () => {
          if (!authState().sessionToken) throw new PromoRefusal('Sign in to use Cloud AI.');
          await service('POST', campaignPath(id, 'accept'));
          showPromos(await fetchPromos());
        });
      },

      async resetCloudPromo(id) {
        await promoOperation('Cloud AI could not be reset.', async () => {
          if (!authState().sessionToken) throw new PromoRefusal('Sign in to manage Cloud AI.');
          await service('POST', campaignPath(id, 'reset'));
          showPromos(await fetchPromos());
        });
      },
    };
  });
}

export const useCloudAccount = createCloudAccountStore();
appAccountEnvironment.promos?.onRefresh(() => void useCloudAccount.getState().refreshCloudPromos());
