// Starting over deletes the cloud copy; the user types START OVER and ticks the box first.
import { useState } from 'react';
import { useCloudAccount } from './account-store';

export function StartOverDialog({ onClose }: { onClose: () => void }) {
  const busy = useCloudAccount((state) => state.authBusy);
  const resetSyncAccount = useCloudAccount((state) => state.resetSyncAccount);
  const [typed, setTyped] = useState('');
  const [understood, setUnderstood] = useState(false);
  const [outcome, setOutcome] = useState<string | null>(null);
  const confirmed = typed.trim() === 'START OVER' && understood;
  const startOver = async () => {
    const done = await resetSyncAccount();
    setOutcome(
      done
        ? 'Data Sync reset · This device is now the source for your saved data.'
        : 'Data Sync reset failed · Something went wrong. Please try again.',
    );
  };
  return (
    <div className="cloud-dialog" role="dialog" aria-label="Start over with Data Sync?">
      <h3>Start over with Data Sync?</h3>
      <ul>
        <li>Your saved cloud data and linked devices will be permanently removed.</li>
        <li>This device keeps its local data and becomes the new source.</li>
      </ul>
      <label>
        Type START OVER to confirm
        <input value={typed} onChange={(event) => setTyped(event.target.value)} />
      </label>
      <label>
        <input type="checkbox" checked={understood} onChange={(event) => setUnderstood(event.target.checked)} />
        I understand this action is permanent and cannot be undone.
      </label>
      {outcome && <p role="status">{outcome}</p>}
      <button type="button" disabled={busy} onClick={onClose}>
        Cancel
      </button>
      <button type="button" disabled={!confirmed || busy} onClick={() => void startOver()}>
        {busy ? 'Starting over...' : 'Start over'}
      </button>
    </div>
  );
}
