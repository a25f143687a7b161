// The restore path's run step: the first sync in the chosen direction, and the confirmation
// when it would replace data.
import { useEffect, useRef, useState } from 'react';
import { useDataSync } from '../../sync';
import type { SyncDirection } from '../wizard-state';
import { StepWithActions } from '../StepWithActions';

interface RunStepProps {
  direction: SyncDirection;
  onBack: () => void;
  onDone: () => void;
}

function lines(count: number, one: string, many: string): string {
  return `${count} ${count === 1 ? one : many}`;
}

export function RunStep({ direction, onBack, onDone }: RunStepProps) {
  const busy = useDataSync((state) => state.syncBusy);
  const syncError = useDataSync((state) => state.syncError);
  const summary = useDataSync((state) => state.firstSyncChoice);
  const [understood, setUnderstood] = useState(false);
  const started = useRef(false);

  const run = () => {
    void useDataSync
      .getState()
      .runOnboardingSync(direction)
      .then((done) => done && onDone());
  };
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    run();
    // Runs once on entering the step.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const down = direction === 'down';
  const pending =
    summary !== null &&
    (down ? summary.thisDeviceOnlyCount > 0 || summary.conflictCount > 0 : summary.cloudOnlyCount > 0 || summary.conflictCount > 0);

  if (pending && summary) {
    const replaced = down ? summary.thisDeviceOnlyCount : summary.cloudOnlyCount;
    const resolve = () =>
      void useDataSync
        .getState()
        .resolveFirstSyncChoice(down ? 'restore-cloud' : 'use-this-device')
        .then((done) => done && onDone());
    return (
      <StepWithActions
        step="confirm"
        className="run-step"
        actions={
          <>
            <button type="button" onClick={onBack}>
              Back
            </button>
            <button type="button" className="primary" disabled={!understood || busy} onClick={resolve}>
              {down ? 'Sync Down' : 'Sync Up'}
            </button>
          </>
        }
      >
        <h1>Some data will be replaced</h1>
        <p>
          {down
            ? 'Syncing down will overwrite data that only exists on this device.'
            : 'Syncing up will overwrite data that only exists in the cloud.'}
        </p>
        <p>What will be replaced:</p>
        <ul className="replaced">
          {replaced > 0 && (
            <li>
              {down
                ? `${lines(replaced, 'item', 'items')} on this device will be overwritten`
                : `${lines(replaced, 'item', 'items')} in the cloud will be overwritten`}
            </li>
          )}
          {summary.conflictCount > 0 && (
            <li>
              {`${lines(summary.conflictCount, 'conflicting item', 'conflicting items')} will use the ${down ? 'cloud' : 'local'} version`}
            </li>
          )}
        </ul>
        <label>
          <input type="checkbox" checked={understood} onChange={(event) => setUnderstood(event.target.checked)} />I
          understand this will replace existing data and cannot be undone
        </label>
        {syncError && <p className="form-error">{syncError}</p>}
      </StepWithActions>
    );
  }
  if (syncError && !busy) {
    return (
      <StepWithActions
        step="run-failed"
        className="run-step"
        actions={
          <>
            <button type="button" onClick={onBack}>
              Back
            </button>
            <button type="button" className="primary" onClick={run}>
              Try Again
            </button>
          </>
        }
      >
        <h1>We couldn't finish setup</h1>
        <p className="form-error">{syncError}</p>
      </StepWithActions>
    );
  }
  return (
    <section className="onboarding-step run-step" data-step="run" role="status">
      <h1>Syncing...</h1>
      <p>We're getting everything ready on this device.</p>
    </section>
  );
}
