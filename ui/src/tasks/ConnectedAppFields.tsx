// The connected-app trigger of a task: a provider, one of its events and the event's settings.
import { configDefaults, configFields, type TriggerProvider } from '../triggers';
import type { DraftConnectedApp } from './task-draft';

const providerKey = (provider: Pick<TriggerProvider, 'extensionId' | 'id'>) => `${provider.extensionId}:${provider.id}`;

export function pickConnectedApp(current: DraftConnectedApp, provider: TriggerProvider, triggerId?: string): DraftConnectedApp {
  const trigger = provider.triggers.find((entry) => entry.id === triggerId) ?? provider.triggers[0]!;
  return {
    subscriptionId: current.subscriptionId,
    extensionId: provider.extensionId,
    extensionName: provider.extensionName,
    providerId: provider.id,
    providerName: provider.name,
    triggerId: trigger.id,
    triggerName: trigger.name,
    config: configDefaults(trigger.configSchema),
  };
}

export function ConnectedAppFields(props: {
  value: DraftConnectedApp;
  providers: readonly TriggerProvider[];
  onChange(next: DraftConnectedApp): void;
}) {
  const { value, providers, onChange } = props;
  const provider = providers.find((entry) => providerKey(entry) === providerKey({ extensionId: value.extensionId, id: value.providerId }));
  const trigger = provider?.triggers.find((entry) => entry.id === value.triggerId);
  const setConfig = (key: string, field: unknown) => {
    const config = { ...value.config };
    if (field === '' || field === undefined) delete config[key];
    else config[key] = field;
    onChange({ ...value, config });
  };
  return (
    <div className="task-editor__connected-app">
      <label>
        App
        <select
          name="task-trigger-provider"
          aria-label="App"
          value={provider ? providerKey(provider) : ''}
          onChange={(event) => {
            const next = providers.find((entry) => providerKey(entry) === event.target.value);
            if (next) onChange(pickConnectedApp(value, next));
          }}
        >
          <option value="">Choose an app</option>
          {providers.map((entry) => (
            <option key={providerKey(entry)} value={providerKey(entry)}>
              {entry.name} · {entry.extensionName}
            </option>
          ))}
        </select>
      </label>
      {provider && (
        <label>
          Event
          <select
            name="task-trigger-event"
            aria-label="Event"
            value={value.triggerId}
            onChange={(event) => onChange(pickConnectedApp(value, provider, event.target.value))}
          >
            {provider.triggers.map((entry) => (
              <option key={entry.id} value={entry.id}>
                {entry.name}
              </option>
            ))}
          </select>
        </label>
      )}
      {trigger?.description && <p>{trigger.description}</p>}
      {trigger &&
        configFields(trigger.configSchema).map((field) => (
          <label key={field.key}>
            {field.label}
            {field.type === 'boolean' ? (
              <input
                type="checkbox"
                aria-label={field.label}
                checked={value.config[field.key] === true}
                onChange={(event) => setConfig(field.key, event.target.checked)}
              />
            ) : field.options ? (
              <select aria-label={field.label} value={String(value.config[field.key] ?? '')} onChange={(event) => setConfig(field.key, field.options!.find((option) => String(option) === event.target.value))}>
                <option value="" />
                {field.options.map((option) => (
                  <option key={String(option)} value={String(option)}>
                    {String(option)}
                  </option>
                ))}
              </select>
            ) : (
              <input
                aria-label={field.label}
                type={field.type === 'string' ? 'text' : 'number'}
                value={String(value.config[field.key] ?? '')}
                onChange={(event) =>
                  setConfig(field.key, field.type === 'string' || event.target.value === '' ? event.target.value : Number(event.target.value))
                }
              />
            )}
          </label>
        ))}
    </div>
  );
}
