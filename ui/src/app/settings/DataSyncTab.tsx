// The "Data Sync" tab: whether this device can use the synced data, unlocking it with the
// recovery key, the recovery key itself and the account's devices.
import { useEffect, useState } from 'react';
import { getSetting } from '../../data/settings';
import { FirstSyncChoice, SyncStatusCard, useDataSync } from '../../sync';
import { ManageDevices, SecretField, useCloudAccount } from '../../account';

function UnlockCard() {
  const busy = useCloudAccount((state) => state.authBusy);
  const savedKey = useCloudAccount((state) => state.authState?.recoveryKey);
  const authError = useCloudAccount((state) => state.authError);
  const recoverDevice = useCloudAccount((state) => state.recoverDevice);
  const [key, setKey] = useState('');
  return (
    <div className="unlock-card">
      <h4>Unlock your synced data on this device</h4>
      <p>Enter your recovery key, or approve this device from another trusted device.</p>
      <SecretField label="Paste your recovery key" noun="recovery key" value={key} onChange={setKey} onEnter={() => void recoverDevice(key)} />
      <button type="button" disabled={busy} onClick={() => void recoverDevice(key)}>
        Continue
      </button>
      {savedKey && (
        <button type="button" disabled={busy} onClick={() => void recoverDevice(savedKey)}>
          Use saved recovery key
        </button>
      )}
      {authError && <p role="alert">{authError}</p>}
    </div>
  );
}

export function DataSyncTab() {
  const features = useCloudAccount((state) => state.cloudFeatures);
  const device = useCloudAccount((state) => state.device);
  const authState = useCloudAccount((state) => state.authState);
  const authError = useCloudAccount((state) => state.authError);
  const devices = useCloudAccount((state) => state.devices);
  const refreshAccount = useCloudAccount((state) => state.refreshAccount);
  const syncError = useDataSync((state) => state.syncError);
  const [installId, setInstallId] = useState<string | null>(null);
  useEffect(() => {
    getSetting<string>('sync.install_id').then(setInstallId, () => setInstallId(null));
  }, []);

  if (!features?.dataSync) {
    return (
      <div className="data-sync-tab" data-sync-state="disabled">
        <h3>Data Sync is not enabled yet</h3>
        <p>Your Cloud sign-in is active. Ask an admin to enable Data Sync, then check again.</p>
        <button type="button" onClick={() => void refreshAccount()}>
          Check again
        </button>
        {authError && <p role="alert">{authError}</p>}
      </div>
    );
  }
  const ready = device?.status === 'approved' && Boolean(authState?.rootKey);
  const registered = Boolean(authState?.sessionToken && authState.deviceId);
  const recoveryKey = authState?.recoveryKey;
  return (
    <div className="data-sync-tab" data-sync-state={ready ? 'ready' : 'locked'}>
      {ready ? (
        <>
          <SyncStatusCard />
          <FirstSyncChoice />
        </>
      ) : (
        <div className="sync-status-card">
          <h4>Status</h4>
          <p>Signed in, but this device still needs access to your synced data.</p>
          <button type="button" onClick={() => void refreshAccount()}>
            Check again
          </button>
          {registered && <UnlockCard />}
        </div>
      )}
      {recoveryKey && (
        <div className="recovery-key-card">
          <h4>Recovery key</h4>
          <p>Your data is encrypted. Only this key can unlock it, so save it somewhere safe.</p>
          <SecretField label="Recovery key" noun="recovery key" value={recoveryKey} copyLabel="Copy" copiedLabel="Recovery key copied" />
        </div>
      )}
      {(registered || recoveryKey || devices.length > 0) && <ManageDevices ready={ready} installId={installId} />}
      {authError && ready && <p role="alert">{authError}</p>}
      {syncError && (
        <p role="alert" className="sync-error">
          {syncError}
        </p>
      )}
    </div>
  );
}
