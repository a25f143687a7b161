// The direct-link host's environment in the window: the backend's host commands and events,
// the settings and keychain, the cloud account and the phone relay's request handler.
import { useCloudAccount } from '../account';
import { SETTING_CHANGED_EVENT, getSetting, setSetting, type SettingChangedDetail } from '../data/settings';
import { loadSecret, saveSecret } from '../data/secrets';
import { invoke, listen } from '../lib/backend';
import { logger } from '../lib/logger';
import { forgetRemoteDevice, handleDirectRequest, useRelayStore } from '../remote';
import type { HostWiringEnvironment } from './host-wiring';

/** All but the pairing code, which the direct sharing store keeps. */
export const appHostEnvironment: Omit<HostWiringEnvironment, 'pairingCode' | 'setPairingCode'> = {
  send: (connectionId, data) => invoke('remote_direct_host_send', { connectionId, data }),
  close: (connectionId) => invoke('remote_direct_host_close', { connectionId }),
  trust: (connectionId) => invoke('remote_direct_host_trust', { connectionId }),
  listen: (event, handler) => listen(event, handler),
  getSetting,
  setSetting,
  watchSetting(key, handler) {
    const follow = (event: Event) => {
      if ((event as CustomEvent<SettingChangedDetail>).detail.key === key) handler();
    };
    window.addEventListener(SETTING_CHANGED_EVENT, follow);
    return () => window.removeEventListener(SETTING_CHANGED_EVENT, follow);
  },
  loadSecret: (name) => loadSecret('remote', name),
  saveSecret: (name, secret) => saveSecret('remote', name, secret),
  relayIdentity() {
    const state = useCloudAccount.getState().authState;
    const publicKey = state?.remoteEncryptionPublicKey;
    const privateKey = state?.remoteEncryptionPrivateKey;
    return publicKey && privateKey ? { publicKey, privateKey } : null;
  },
  relayDeviceId: () => useRelayStore.getState().desktop?.deviceId ?? null,
  account: () => useCloudAccount.getState(),
  handle: handleDirectRequest,
  forget: forgetRemoteDevice,
  warn: (message, error) =>
    logger.warn('desktop.direct', 'request_failed', message, { error: String(error) }),
};
