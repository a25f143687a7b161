// The Ollama runtime's saved settings: shown as saved, changed only by a save the backend accepts.
import { useEffect, useState } from 'react';
import { errorMessage, invoke } from '../../lib/backend';
import {
  KV_CACHE_TYPES,
  draftOf,
  settingsOf,
  type RuntimeSettingsDraft,
} from '../../models/local-runtime/runtime-settings';

const COUNT_FIELDS: { name: 'context_length' | 'max_loaded_models' | 'num_parallel'; label: string }[] =
  [
    { name: 'context_length', label: 'Context length (256 or more)' },
    { name: 'max_loaded_models', label: 'Models loaded at once' },
    { name: 'num_parallel', label: 'Parallel requests' },
  ];

export function LocalAiRuntimeSettingsForm() {
  const [draft, setDraft] = useState<RuntimeSettingsDraft | null>(null);
  const [status, setStatus] = useState<{ text: string; failed: boolean } | null>(null);

  useEffect(() => {
    let current = true;
    invoke('get_local_ai_runtime_settings').then(
      (settings) => current && setDraft(draftOf(settings)),
      (failure: unknown) => current && setStatus({ text: errorMessage(failure), failed: true }),
    );
    return () => {
      current = false;
    };
  }, []);

  if (!draft) return status && <p role="alert">{status.text}</p>;

  const change = (name: keyof RuntimeSettingsDraft, value: string) =>
    setDraft({ ...draft, [name]: value });
  const save = () => {
    setStatus(null);
    invoke('set_local_ai_runtime_settings', { settings: settingsOf(draft) }).then(
      (saved) => {
        setDraft(draftOf(saved));
        setStatus({ text: 'Saved. The settings apply when the runtime next starts.', failed: false });
      },
      (failure: unknown) => setStatus({ text: errorMessage(failure), failed: true }),
    );
  };

  return (
    <form
      className="local-ai-runtime-settings"
      aria-label="Runtime settings"
      onSubmit={(event) => {
        event.preventDefault();
        save();
      }}
    >
      <h3>Runtime settings</h3>
      {COUNT_FIELDS.map(({ name, label }) => (
        <label key={name}>
          {label}
          <input
            name={name}
            inputMode="numeric"
            placeholder="Default"
            value={draft[name]}
            onChange={(event) => change(name, event.target.value)}
          />
        </label>
      ))}
      <label>
        KV cache type
        <select
          name="kv_cache_type"
          value={draft.kv_cache_type}
          onChange={(event) => change('kv_cache_type', event.target.value)}
        >
          <option value="">Default</option>
          {KV_CACHE_TYPES.map((type) => (
            <option key={type} value={type}>
              {type}
            </option>
          ))}
        </select>
      </label>
      <label>
        Flash attention
        <select
          name="flash_attention"
          value={draft.flash_attention}
          onChange={(event) => change('flash_attention', event.target.value)}
        >
          <option value="">Default</option>
          <option value="on">On</option>
          <option value="off">Off</option>
        </select>
      </label>
      <label>
        Keep-alive
        <input
          name="keep_alive"
          placeholder="Default, e.g. 5m"
          value={draft.keep_alive}
          onChange={(event) => change('keep_alive', event.target.value)}
        />
      </label>
      <button type="submit">Save runtime settings</button>
      {status && (
        <p role={status.failed ? 'alert' : 'status'} className="local-ai-runtime-settings__status">
          {status.text}
        </p>
      )}
    </form>
  );
}
