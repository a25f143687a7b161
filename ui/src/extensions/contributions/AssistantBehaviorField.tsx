// The choice between the built-in assistant behaviour and one an extension offers; shown only
// while some active extension offers one.
import { useState, useSyncExternalStore } from 'react';
import { errorMessage } from '../../lib/backend';
import { activeAgentHarness, currentContributions, setActiveAgentHarness, watchContributions } from './window-contributions';

export function AssistantBehaviorField() {
  const contributions = useSyncExternalStore(watchContributions, currentContributions);
  const active = useSyncExternalStore(watchContributions, activeAgentHarness);
  const [error, setError] = useState<string | null>(null);
  if (contributions.agentHarnesses.length === 0) return null;
  return (
    <label className="settings-field">
      <span>Assistant behavior</span>
      <select
        name="assistant_behavior"
        value={active ?? ''}
        onChange={(event) => {
          setError(null);
          setActiveAgentHarness(event.target.value || null).catch((failure: unknown) => setError(errorMessage(failure)));
        }}
      >
        <option value="">Built-in</option>
        {contributions.agentHarnesses.map((harness) => (
          <option key={harness.id} value={harness.id}>
            {`${harness.label ?? harness.title ?? harness.id} (${harness.extensionName})`}
          </option>
        ))}
      </select>
      {error && (
        <span className="settings-error" role="alert">
          {error}
        </span>
      )}
    </label>
  );
}
