// The first-sync choice: restore from the cloud, keep both where safe, or use this device.
import { useEffect, useState } from 'react';
import type { ConflictResolution } from './analysis';
import type { FirstSyncResolution } from './first-sync';
import { useDataSync } from './sync-store';

type Question = { text: string; resolution: FirstSyncResolution } | 'conflicts' | null;

export function FirstSyncChoice() {
  const summary = useDataSync((state) => state.firstSyncChoice);
  const busy = useDataSync((state) => state.syncBusy);
  const resolve = useDataSync((state) => state.resolveFirstSyncChoice);
  const [question, setQuestion] = useState<Question>(null);
  useEffect(() => setQuestion(null), [summary]);
  if (!summary) return null;

  const choose = (resolution: FirstSyncResolution, conflicts: ConflictResolution | null = null) => {
    setQuestion(null);
    void resolve(resolution, conflicts);
  };
  const localWouldGo = summary.thisDeviceOnlyCount > 0 || summary.conflictCount > 0;
  const conflictsText =
    summary.conflictCount > 0
      ? ` ${summary.conflictCount} conflicting ${summary.conflictCount === 1 ? 'item needs' : 'items need'} your input.`
      : ' If the same thing exists in both, you choose which version wins.';
  return (
    <div className="first-sync-choice">
      <h4>How should this device catch up?</h4>
      <p>We found saved data in the cloud and different data on this device.</p>
      <button
        type="button"
        disabled={busy}
        onClick={() =>
          localWouldGo
            ? setQuestion({ text: 'Replace the data on this device with what is already saved in the cloud?', resolution: 'restore-cloud' })
            : choose('restore-cloud')
        }
      >
        Restore from cloud
        <span className="hint">Replace what is on this device with the data you already saved.</span>
      </button>
      <button
        type="button"
        disabled={busy}
        onClick={() => (summary.conflictCount > 0 ? setQuestion('conflicts') : choose('merge'))}
      >
        Keep both where it is safe
        <span className="hint">Keep things that exist in only one place.{conflictsText}</span>
      </button>
      <button
        type="button"
        disabled={busy}
        onClick={() =>
          setQuestion({ text: 'Replace the cloud copy with the data that is currently on this device?', resolution: 'use-this-device' })
        }
      >
        Use this device as the source
        <span className="hint">Replace the saved copy with what is on this device right now.</span>
      </button>
      {question === 'conflicts' && (
        <div className="sync-question" role="dialog">
          <p>When the same thing exists in both places, which version should this device keep?</p>
          <button type="button" onClick={() => choose('merge', 'keep-cloud')}>
            Keep saved version
          </button>
          <button type="button" onClick={() => choose('merge', 'keep-this-device')}>
            Keep this device's version
          </button>
        </div>
      )}
      {question && question !== 'conflicts' && (
        <div className="sync-question" role="dialog">
          <p>{question.text}</p>
          <button type="button" onClick={() => setQuestion(null)}>
            Cancel
          </button>
          <button type="button" onClick={() => choose(question.resolution)}>
            Continue
          </button>
        </div>
      )}
    </div>
  );
}
