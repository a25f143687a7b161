// The restore path's account step: Data Sync on for the account and this device unlocked.
import { useEffect, useState } from 'react';
import { useCloudAccount } from '../../account';

interface AccountStepProps {
  advancedOnce: boolean;
  onReady: () => void;
  onStartFresh: () => void;
}

export function AccountStep({ advancedOnce, onReady, onStartFresh }: AccountStepProps) {
  const features = useCloudAccount((state) => state.cloudFeatures);
  const user = useCloudAccount((state) => state.user);
  const device = useCloudAccount((state) => state.device);
  const authState = useCloudAccount((state) => state.authState);
  const busy = useCloudAccount((state) => state.authBusy);
  const authError = useCloudAccount((state) => state.authError);
  const [key, setKey] = useState('');
  const ready = device?.status === 'approved' && Boolean(authState?.rootKey);

  useEffect(() => {
    if (features?.dataSync && ready && !advancedOnce) onReady();
  }, [features, ready, advancedOnce, onReady]);

  const account = useCloudAccount.getState();
  const signOut = () => void account.signOut().then(onStartFresh);
  const notYou = (
    <button type="button" className="link" onClick={signOut}>
      Not you? Sign out
    </button>
  );
  if (!features?.dataSync) {
    return (
      <section className="onboarding-step account-step" data-step="account">
        <h1>Data Sync isn't enabled</h1>
        <p>
          You're signed in to Vesk Tarn Cloud as <strong>{user?.email ?? 'unknown'}</strong>
        </p>
        <p>Data Sync is not enabled for this account.</p>
        <p>You can continue with a fresh local setup now. If access is enabled later, cloud sign-in stays separate from syncing.</p>
        <button type="button" disabled={busy} onClick={() => void account.refreshAccount()}>
          Check Again
        </button>
        <button type="button" className="primary" onClick={onStartFresh}>
          Start Fresh Instead
        </button>
        {notYou}
      </section>
    );
  }
  const registered = Boolean(authState?.sessionToken && authState.deviceId && device);
  return (
    <section className="onboarding-step account-step" data-step="account">
      <h1>Signed in</h1>
      <p>
        You're signed in as <strong>{user?.email}</strong>
      </p>
      {ready ? (
        <button type="button" className="primary" onClick={onReady}>
          Next
        </button>
      ) : registered ? (
        <div className="unlock-card">
          <h2>This device needs to be unlocked</h2>
          <p>Enter your recovery key, or approve this device from another device that's already set up.</p>
          <input
            type="password"
            name="restore-recovery-key"
            aria-label="Paste your recovery key"
            placeholder="Paste your recovery key"
            value={key}
            onChange={(event) => setKey(event.target.value)}
          />
          <button type="button" className="primary" disabled={busy} onClick={() => void account.recoverDevice(key)}>
            Unlock
          </button>
          {authError && <p className="form-error">{authError}</p>}
          {authState?.recoveryKey && (
            <button type="button" disabled={busy} onClick={() => void account.recoverDevice(authState.recoveryKey ?? '')}>
              Use Saved Recovery Key
            </button>
          )}
          <button type="button" disabled={busy} onClick={() => void account.refreshAccount()}>
            Check Again
          </button>
        </div>
      ) : (
        <p role="status" className="progress">
          Getting your account ready...
        </p>
      )}
      {notYou}
    </section>
  );
}
