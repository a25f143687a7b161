// The login state of the cloud account, kept by the backend in the desktop keychain. It is
// always saved whole.
import { invoke } from '../lib/backend';

export interface SyncAuthState {
  sessionToken?: string | null;
  userId?: string | null;
  userEmail?: string | null;
  userName?: string | null;
  deviceId?: string | null;
  deviceName?: string | null;
  devicePublicKey?: string | null;
  devicePrivateKey?: string | null;
  rootKey?: string | null;
  recoveryKey?: string | null;
  rootKeyFingerprint?: string | null;
  remoteEncryptionPublicKey?: string | null;
  remoteEncryptionPrivateKey?: string | null;
}

declare module '../lib/commands' {
  interface BackendCommands {
    sync_load_auth_state: { args: NoArgs; result: SyncAuthState | null };
    sync_save_auth_state: { args: { state: SyncAuthState }; result: void };
    sync_clear_auth_state: { args: NoArgs; result: void };
  }
}

export interface AuthStateStorage {
  load(): Promise<SyncAuthState | null>;
  save(state: SyncAuthState): Promise<void>;
  clear(): Promise<void>;
}

export const keychainAuthState: AuthStateStorage = {
  load: () => invoke('sync_load_auth_state'),
  save: (state) => invoke('sync_save_auth_state', { state }),
  clear: () => invoke('sync_clear_auth_state'),
};

/** The state without the account's key material. */
export function withoutKeys(state: SyncAuthState): SyncAuthState {
  return { ...state, rootKey: null, recoveryKey: null, rootKeyFingerprint: null };
}
