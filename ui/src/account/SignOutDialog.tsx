// Signing out warns to save the recovery key first, or that this device has none.
import { useCloudAccount } from './account-store';
import { SecretField } from './SecretField';

export function SignOutDialog({ onClose }: { onClose: () => void }) {
  const busy = useCloudAccount((state) => state.authBusy);
  const recoveryKey = useCloudAccount((state) => state.authState?.recoveryKey);
  const signOut = useCloudAccount((state) => state.signOut);
  return (
    <div className="cloud-dialog" role="dialog" aria-label="Sign out of Vesk Tarn Cloud?">
      <h3>Sign out of Vesk Tarn Cloud?</h3>
      <p>This device will disconnect from Cloud features. Your local data will stay here.</p>
      {recoveryKey ? (
        <>
          <h4>Save your recovery key before signing out</h4>
          <p>Your data is encrypted. Only this key can unlock it, and we can&apos;t show it again after you sign out.</p>
          <SecretField label="Recovery key" noun="recovery key" value={recoveryKey} copyLabel="Copy recovery key" copiedLabel="Copied" />
        </>
      ) : (
        <p>
          This device doesn&apos;t have your recovery key. Without the key on another trusted device, you may lose
          access to your synced data.
        </p>
      )}
      <button type="button" disabled={busy} onClick={onClose}>
        Cancel
      </button>
      <button type="button" disabled={busy} onClick={() => void signOut().then(onClose)}>
        {busy ? 'Signing out...' : 'Sign out'}
      </button>
    </div>
  );
}
