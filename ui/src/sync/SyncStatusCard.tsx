// The status of a device that can sync: when it last synced, what moved, and "Sync now".
import { dateTime, relativeAge } from './sync-dates';
import { useDataSync } from './sync-store';

export function SyncStatusCard() {
  const busy = useDataSync((state) => state.syncBusy);
  const lastSyncAt = useDataSync((state) => state.lastSyncAt);
  const summary = useDataSync((state) => state.lastSyncSummary);
  const choicePending = useDataSync((state) => state.firstSyncChoice !== null);
  const syncNow = useDataSync((state) => state.syncNow);
  const title = busy
    ? 'Syncing now…'
    : lastSyncAt
      ? `Last synced ${relativeAge(lastSyncAt, Date.now()) ?? dateTime(lastSyncAt)}`
      : 'No sync yet on this device';
  return (
    <div className="sync-status-card">
      <h4>{title}</h4>
      <p className="sync-summary">{summary ?? 'Click Sync now to push and pull your latest changes.'}</p>
      {lastSyncAt && <p className="sync-time">{dateTime(lastSyncAt)}</p>}
      {!choicePending && (
        <button type="button" disabled={busy} onClick={() => void syncNow({ trigger: 'manual' })}>
          {busy ? 'Syncing…' : 'Sync now'}
        </button>
      )}
    </div>
  );
}
