// The restore path's direction step: bring the cloud's data down, or send this device's up.
import type { SyncDirection } from '../wizard-state';
import { StepWithActions } from '../StepWithActions';

interface DirectionStepProps {
  direction: SyncDirection | null;
  onChoose: (direction: SyncDirection) => void;
  onBack: () => void;
  onNext: () => void;
}

export function DirectionStep({ direction, onChoose, onBack, onNext }: DirectionStepProps) {
  const choice = (value: SyncDirection, label: string, hint: string) => (
    <button
      type="button"
      className={direction === value ? 'choice selected' : 'choice'}
      aria-pressed={direction === value}
      onClick={() => onChoose(value)}
    >
      {label}
      <span className="hint">{hint}</span>
    </button>
  );
  return (
    <StepWithActions
      step="direction"
      className="direction-step"
      actions={
        <>
          <button type="button" onClick={onBack}>
            Back
          </button>
          <button type="button" className="primary" disabled={direction === null} onClick={onNext}>
            Next
          </button>
        </>
      }
    >
      <h1>How would you like to sync?</h1>
      <p>Choose which direction your data should flow.</p>
      {choice('down', 'Sync down to this device', "Replace what's on this device with what you already saved in the cloud.")}
      {choice('up', 'Sync up from this device', "Save what's on this device to the cloud and replace what's already there.")}
      <p className="muted">Syncing replaces data on the receiving side.</p>
      <p className="muted">If you're unsure, back up your data first.</p>
    </StepWithActions>
  );
}
