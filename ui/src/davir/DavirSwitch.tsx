// The General settings switch that turns Davir and its refresh task on and off.
import { useEffect, useState } from 'react';
import { errorMessage } from '../lib/backend';
import { getPulseEnabledPreference, setPulseEnabledPreference } from './availability';

export function DavirSwitch() {
  const [enabled, setEnabled] = useState(false);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    getPulseEnabledPreference()
      .then(setEnabled)
      .catch(() => setEnabled(false));
  }, []);
  const toggle = (next: boolean) => {
    setError(null);
    setEnabled(next);
    setPulseEnabledPreference(next).catch((failure: unknown) => {
      setEnabled(!next);
      setError(errorMessage(failure));
    });
  };
  return (
    <label className="settings-field settings-switch">
      <input type="checkbox" role="switch" name="pulse_enabled" checked={enabled} onChange={(event) => toggle(event.target.checked)} />
      <span>Davir</span>
      <span className="settings-hint">A private briefing of what needs you, refreshed every 30 minutes.</span>
      {error && <span className="settings-error">{error}</span>}
    </label>
  );
}
