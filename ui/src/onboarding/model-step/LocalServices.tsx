import { useState } from 'react';
import { errorMessage } from '../../lib/backend';
import type { LocalAiStatus } from '../../models/local-runtime/local-ai-status';
import { recordManagedRuntime } from '../../models/local-runtime/managed-record';
import { managedRuntimeOfService } from '../../models/local-runtime/runtime-definitions';
import { useProvidersStore } from '../../models/providers/providers-store';
import { storeFirstModel } from './first-model';
import type { LocalServiceSuggestion } from './local-services';

export const NO_MODEL_READY_TEXT =
  'This service is running, but it does not have a model ready yet.';

/**
 * Adds the service as a provider and makes its best chat model the default; a managed runtime's
 * record is refreshed. Once the provider exists it counts as added.
 */
async function addLocalService(
  status: LocalAiStatus,
  suggestion: LocalServiceSuggestion,
  model: string,
): Promise<void> {
  const provider = await useProvidersStore.getState().addProvider({
    name: suggestion.name,
    type: suggestion.type,
    baseUrl: suggestion.baseUrl,
    apiKey: '',
  });
  await storeFirstModel({ providerId: provider.id, model });
  const runtime = managedRuntimeOfService(suggestion.type, suggestion.baseUrl);
  if (runtime) await recordManagedRuntime(status, { runtime, source: 'detected_provider' });
}

/** The local model services running on this machine, each usable with one click. */
export function LocalServices({
  status,
  suggestions,
  onAdded,
}: {
  status: LocalAiStatus;
  suggestions: LocalServiceSuggestion[];
  onAdded: () => void;
}) {
  const [busy, setBusy] = useState(false);
  const [notes, setNotes] = useState<Record<string, string>>({});

  const choose = async (suggestion: LocalServiceSuggestion) => {
    if (!suggestion.defaultModel) {
      setNotes((current) => ({ ...current, [suggestion.baseUrl]: NO_MODEL_READY_TEXT }));
      return;
    }
    setBusy(true);
    try {
      await addLocalService(status, suggestion, suggestion.defaultModel);
      onAdded();
    } catch (failure) {
      setNotes((current) => ({ ...current, [suggestion.baseUrl]: errorMessage(failure) }));
    } finally {
      setBusy(false);
    }
  };

  return (
    <ul className="local-services">
      {suggestions.map((suggestion) => (
        <li key={suggestion.baseUrl} data-local-service={suggestion.baseUrl}>
          <div>
            <strong>{suggestion.name}</strong>
            <span className="muted">{suggestion.defaultModel ?? suggestion.baseUrl}</span>
          </div>
          <button type="button" disabled={busy} onClick={() => void choose(suggestion)}>
            Use
          </button>
          {notes[suggestion.baseUrl] && (
            <p className="form-error" role="alert">
              {notes[suggestion.baseUrl]}
            </p>
          )}
        </li>
      ))}
    </ul>
  );
}
