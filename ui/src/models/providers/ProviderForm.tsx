import { useEffect, useState } from 'react';
import { errorMessage } from '../../lib/backend';
import { hostPlatform } from '../../lib/host-platform';
import {
  canSaveDraft,
  changeDraftOption,
  draftFromProvider,
  draftProblems,
  draftToRecord,
  prefilledDraft,
  shownProblems,
  type BudgetDraft,
  type CustomModelDraft,
  type DraftField,
  type ProviderDraft,
  type ProviderPrefill,
} from './provider-draft';
import { testProviderKey } from './key-test';
import { ProviderField } from './ProviderField';
import { localRuntimeOf, type ProviderConfig } from './provider-types';
import { useProvidersStore } from './providers-store';
import { offeredSetupOptions, setupOption, type ProviderSetupOptionId } from './setup-options';
import './providers.css';

export interface ProviderFormProps {
  /** A stored provider to edit, or values to start a new one with. */
  initial?: ProviderConfig | ProviderPrefill;
  onSaved?: (provider: ProviderConfig) => void;
  onCancel?: () => void;
  /**
   * Opens the model installer for a provider with a local runtime; without one the form offers
   * no installing.
   */
  onInstallModels?: (provider: ProviderConfig) => void;
}

const BUDGET_FIELDS = [
  { key: 'contextWindowTokens', label: 'Context window', name: 'context-window' },
  { key: 'reservedOutputTokens', label: 'Reserved output', name: 'reserved-output' },
] as const;

function BudgetFields(props: {
  value: BudgetDraft;
  onChange: (value: BudgetDraft) => void;
  idPrefix: string;
}) {
  const { value, onChange, idPrefix } = props;
  return (
    <div className="provider-budget">
      {BUDGET_FIELDS.map((field) => (
        <ProviderField key={field.key} label={field.label}>
          <input
            name={`${idPrefix}-${field.name}`}
            inputMode="numeric"
            placeholder="Auto"
            value={value[field.key]}
            onChange={(event) => onChange({ ...value, [field.key]: event.target.value })}
          />
        </ProviderField>
      ))}
    </div>
  );
}

const EMPTY_MODEL: CustomModelDraft = {
  modelId: '',
  displayName: '',
  capabilities: [],
  metadata: null,
  contextWindowTokens: '',
  reservedOutputTokens: '',
};

export function ProviderForm({ initial, onSaved, onCancel, onInstallModels }: ProviderFormProps) {
  const [draft, setDraft] = useState<ProviderDraft>(() =>
    initial && 'id' in initial ? draftFromProvider(initial) : prefilledDraft(initial ?? {}),
  );
  const [saving, setSaving] = useState(false);
  const [testing, setTesting] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // The key test failed for what the form holds now; saving again saves it untested.
  const [keyProblem, setKeyProblem] = useState<string | null>(null);
  const [touched, setTouched] = useState<ReadonlySet<DraftField>>(new Set());
  const [saveTried, setSaveTried] = useState(false);
  const [platform, setPlatform] = useState<string | undefined>(undefined);
  useEffect(() => {
    let current = true;
    void hostPlatform().then((found) => {
      if (current && found !== undefined) setPlatform(found);
    });
    return () => {
      current = false;
    };
  }, []);
  const option = setupOption(draft.optionId);
  const problems = shownProblems(draftProblems(draft), touched, saveTried);
  const runtime = localRuntimeOf({ type: option.type, baseUrl: draft.baseUrl });
  const touch = (field: DraftField) =>
    setTouched((current) => (current.has(field) ? current : new Set([...current, field])));

  const update = (patch: Partial<ProviderDraft>) => {
    setKeyProblem(null);
    setDraft((current) => ({ ...current, ...patch }));
  };
  // A key typed here, or an address it goes to that changed, is tried before it is saved.
  const keyChanged =
    option.asksForKey &&
    draft.apiKey.trim() !== '' &&
    !(
      initial &&
      'id' in initial &&
      initial.apiKey === draft.apiKey.trim() &&
      initial.baseUrl === draftToRecord(draft).baseUrl
    );
  const updateModel = (index: number, patch: Partial<CustomModelDraft>) =>
    update({
      customModels: draft.customModels.map((model, at) =>
        at === index ? { ...model, ...patch } : model,
      ),
    });

  const save = async (test: boolean) => {
    setSaving(true);
    setError(null);
    try {
      const record = draftToRecord(draft);
      setTesting(test);
      const tested = test ? await testProviderKey(record) : null;
      if (tested && 'problem' in tested) {
        setKeyProblem(tested.problem);
        return;
      }
      setKeyProblem(null);
      const store = useProvidersStore.getState();
      if (draft.id) {
        const { id, ...patch } = record;
        await store.updateProvider(id, patch);
      } else {
        await store.addProvider(record);
      }
      const saved = useProvidersStore
        .getState()
        .persistedProviders.find((provider) => provider.id === record.id);
      if (saved) onSaved?.(saved);
    } catch (failure) {
      setError(errorMessage(failure));
    } finally {
      setTesting(false);
      setSaving(false);
    }
  };

  return (
    <form
      className="provider-form"
      onSubmit={(event) => {
        event.preventDefault();
        setSaveTried(true);
        if (canSaveDraft(draft) && !saving) void save(keyChanged && keyProblem === null);
      }}
    >
      <ProviderField label="Type">
        <select
          name="type"
          value={draft.optionId}
          onChange={(event) => {
            setKeyProblem(null);
            setDraft(changeDraftOption(draft, event.target.value as ProviderSetupOptionId));
          }}
        >
          {offeredSetupOptions(platform, draft.optionId).map((choice) => (
            <option key={choice.id} value={choice.id}>
              {choice.label}
            </option>
          ))}
        </select>
      </ProviderField>

      <ProviderField label="Name" problem={problems.name}>
        <input
          name="name"
          value={draft.name}
          onBlur={() => touch('name')}
          onChange={(event) => {
            touch('name');
            update({ name: event.target.value });
          }}
        />
      </ProviderField>

      {!option.hidesBaseUrl && (
        <ProviderField label="Base URL" problem={problems.baseUrl}>
          <input
            name="baseUrl"
            value={draft.baseUrl}
            onBlur={() => touch('baseUrl')}
            onChange={(event) => {
              touch('baseUrl');
              update({ baseUrl: event.target.value });
            }}
          />
        </ProviderField>
      )}

      {option.asksForKey && (
        <ProviderField label={option.keyLabel} problem={problems.apiKey}>
          <input
            name="apiKey"
            type="password"
            autoComplete="off"
            placeholder={option.keyPlaceholder}
            value={draft.apiKey}
            onBlur={() => touch('apiKey')}
            onChange={(event) => {
              touch('apiKey');
              update({ apiKey: event.target.value });
            }}
          />
        </ProviderField>
      )}

      <fieldset className="provider-section">
        <legend>Default model budget</legend>
        <p className="provider-field-hint">Fallback for models without a known window size.</p>
        <BudgetFields
          value={draft.budget}
          onChange={(budget) => update({ budget })}
          idPrefix="provider"
        />
      </fieldset>

      {runtime ? (
        onInstallModels && (
          <div className="provider-section provider-models-row">
            <span>Models</span>
            {draft.id ? (
              <button
                type="button"
                onClick={() => {
                  const provider = useProvidersStore
                    .getState()
                    .persistedProviders.find((p) => p.id === draft.id);
                  if (provider) onInstallModels(provider);
                }}
              >
                Install...
              </button>
            ) : (
              <span className="provider-field-hint">
                Save this provider first to start downloading models.
              </span>
            )}
          </div>
        )
      ) : (
        <fieldset className="provider-section">
          <legend>Custom Models</legend>
          {draft.customModels.map((model, index) => (
            <div className="provider-custom-model" key={model.id ?? `new-${index}`}>
              <ProviderField
                label="Model ID"
                problem={problems.customModels.includes(index) ? 'Required' : undefined}
              >
                <input
                  name={`model-${index}-id`}
                  value={model.modelId}
                  onBlur={() => touch(`model-${index}`)}
                  onChange={(event) => {
                    touch(`model-${index}`);
                    updateModel(index, { modelId: event.target.value });
                  }}
                />
              </ProviderField>
              <ProviderField label="Display name">
                <input
                  name={`model-${index}-name`}
                  value={model.displayName}
                  onChange={(event) => updateModel(index, { displayName: event.target.value })}
                />
              </ProviderField>
              <BudgetFields
                value={model}
                onChange={(budget) => updateModel(index, budget)}
                idPrefix={`model-${index}`}
              />
              <p className="provider-field-hint">Overrides the provider default for this model.</p>
              <button
                type="button"
                onClick={() =>
                  update({ customModels: draft.customModels.filter((_, at) => at !== index) })
                }
              >
                Remove
              </button>
            </div>
          ))}
          <button
            type="button"
            onClick={() => update({ customModels: [...draft.customModels, { ...EMPTY_MODEL }] })}
          >
            Add model
          </button>
        </fieldset>
      )}

      {error && (
        <p className="provider-form-error" role="alert">
          {error}
        </p>
      )}
      {keyProblem && (
        <p className="provider-form-error" role="alert">
          {keyProblem}
        </p>
      )}
      <div className="provider-form-actions">
        {onCancel && (
          <button type="button" onClick={onCancel}>
            Cancel
          </button>
        )}
        <button type="submit" disabled={saving}>
          {testing ? 'Testing…' : keyProblem ? 'Save anyway' : 'Save'}
        </button>
      </div>
    </form>
  );
}
