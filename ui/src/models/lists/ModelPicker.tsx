import { useState } from 'react';
import type { ProviderConfig } from '../providers/provider-types';
import { useProvidersStore } from '../providers/providers-store';
import { useExtensionLocalModels } from './extension-local-models';
import { VIRTUAL_PROVIDER_ID, type ModelChoice } from './model-selection';
import { useProviderModels } from './use-provider-models';
import './model-picker.css';

export const COLLAPSED_PROVIDERS_STORAGE_KEY = 'vesktarn:model-picker-collapsed-providers';

/** A model an extension picks per message. */
export interface VirtualModelEntry {
  id: string;
  label: string;
  description?: string;
  group: string;
}

export interface ModelPickerProps {
  value: ModelChoice | null;
  onChange: (choice: ModelChoice | null) => void;
  /** Offers "Clear model". */
  allowClear?: boolean;
  /** Shows star buttons that set the default model. */
  defaultModel?: ModelChoice | null;
  onDefaultModelChange?: (choice: ModelChoice | null) => void;
  virtualModels?: readonly VirtualModelEntry[];
  onManageProviders?: () => void;
  /** Lists only these providers' models; all visible providers' when absent. */
  providerIds?: readonly string[];
}

function readCollapsed(): string[] {
  try {
    const value = JSON.parse(
      localStorage.getItem(COLLAPSED_PROVIDERS_STORAGE_KEY) ?? '[]',
    ) as unknown;
    return Array.isArray(value) ? value.filter((id): id is string => typeof id === 'string') : [];
  } catch {
    return [];
  }
}

function shortName(model: string): string {
  return model.split('/').pop() || model;
}

const sameChoice = (a: ModelChoice | null | undefined, b: ModelChoice) =>
  a?.providerId === b.providerId && a.model === b.model;

interface GroupProps
  extends Pick<ModelPickerProps, 'value' | 'onChange' | 'defaultModel' | 'onDefaultModelChange'> {
  provider: ProviderConfig;
  search: string;
  excluded: Set<string>;
  collapsed: boolean;
  onToggle: () => void;
}

function ProviderModelGroup(props: GroupProps) {
  const {
    provider,
    search,
    excluded,
    collapsed,
    value,
    onChange,
    defaultModel,
    onDefaultModelChange,
  } = props;
  const list = useProviderModels(provider);
  const models = list.models.filter((model) => !excluded.has(model.trim().toLowerCase()));
  const matching = models.filter((model) => model.toLowerCase().includes(search.toLowerCase()));
  const unavailable = !list.isAvailable && models.length === 0;

  let body;
  if (list.isLoading && models.length === 0) body = <p className="model-picker-note">Loading…</p>;
  else if (models.length === 0) {
    body = (
      <p className="model-picker-note" role={list.error ? 'alert' : undefined}>
        {list.error ?? 'No models available'}
      </p>
    );
  }
  else if (matching.length === 0) body = <p className="model-picker-note">No matching models</p>;
  else {
    body = (
      <ul>
        {matching.map((model) => {
          const choice = { providerId: provider.id, model };
          const isDefault = sameChoice(defaultModel, choice);
          return (
            <li
              key={model}
              className={
                sameChoice(value, choice) ? 'model-picker-item selected' : 'model-picker-item'
              }
            >
              <button type="button" title={model} onClick={() => onChange(choice)}>
                {shortName(model)}
              </button>
              {onDefaultModelChange && (
                <button
                  type="button"
                  className={isDefault ? 'model-picker-star on' : 'model-picker-star'}
                  aria-label={isDefault ? 'Remove as default' : 'Set as default'}
                  title={isDefault ? 'Remove as default' : 'Set as default'}
                  onClick={() => onDefaultModelChange(isDefault ? null : choice)}
                >
                  {isDefault ? '★' : '☆'}
                </button>
              )}
            </li>
          );
        })}
      </ul>
    );
  }

  return (
    <section className="model-picker-group">
      <header>
        <button
          type="button"
          className="model-picker-group-name"
          aria-expanded={!collapsed}
          onClick={props.onToggle}
        >
          {provider.name}
          {unavailable && ' · unavailable'}
        </button>
        <button
          type="button"
          aria-label={`Refresh ${provider.name}`}
          title={`Refresh ${provider.name}`}
          disabled={list.isLoading || list.isRefreshing}
          onClick={list.refresh}
        >
          ↻
        </button>
      </header>
      {!collapsed && body}
    </section>
  );
}

function VirtualModels(
  props: { entries: readonly VirtualModelEntry[]; search: string } & Pick<
    ModelPickerProps,
    'value' | 'onChange'
  >,
) {
  const search = props.search.toLowerCase();
  const description = (entry: VirtualModelEntry) =>
    entry.description || 'Picks a model for each message';
  const shown = props.entries.filter(
    (entry) =>
      entry.label.toLowerCase().includes(search) ||
      description(entry).toLowerCase().includes(search),
  );
  const groups = [...new Set(shown.map((entry) => entry.group))];
  return (
    <>
      {groups.map((group) => (
        <section className="model-picker-group" key={group}>
          <header>
            <span className="model-picker-group-name">{group}</span>
          </header>
          <ul>
            {shown
              .filter((entry) => entry.group === group)
              .map((entry) => {
                const choice = { providerId: VIRTUAL_PROVIDER_ID, model: entry.id };
                return (
                  <li
                    key={entry.id}
                    className={
                      sameChoice(props.value, choice)
                        ? 'model-picker-item selected'
                        : 'model-picker-item'
                    }
                  >
                    <button type="button" onClick={() => props.onChange(choice)}>
                      <span>{entry.label}</span>
                      <span className="model-picker-note">{description(entry)}</span>
                    </button>
                  </li>
                );
              })}
          </ul>
        </section>
      ))}
    </>
  );
}

/** Models of every visible provider, grouped by provider, with search. */
export function ModelPicker(props: ModelPickerProps) {
  const providers = useProvidersStore((state) => state.providers).filter(
    (provider) => !provider.hidden && (!props.providerIds || props.providerIds.includes(provider.id)),
  );
  const [search, setSearch] = useState('');
  const [collapsed, setCollapsed] = useState<string[]>(readCollapsed);
  const pulse = props.onDefaultModelChange !== undefined && props.value === null;

  const toggle = (id: string) => {
    const next = collapsed.includes(id)
      ? collapsed.filter((entry) => entry !== id)
      : [...collapsed, id];
    setCollapsed(next);
    localStorage.setItem(COLLAPSED_PROVIDERS_STORAGE_KEY, JSON.stringify(next));
  };
  const extensionLocalModels = useExtensionLocalModels((state) => state.models);
  const excludedFor = (provider: ProviderConfig) =>
    new Set(
      extensionLocalModels
        .filter((entry) => entry.runtime === provider.type)
        .map((entry) => entry.modelId.trim().toLowerCase()),
    );

  return (
    <div className={pulse ? 'model-picker model-picker-pulse' : 'model-picker'}>
      <input
        type="search"
        name="model-search"
        className="model-picker-search"
        placeholder="Search models"
        value={search}
        onChange={(event) => setSearch(event.target.value)}
      />
      <div className="model-picker-groups">
        {props.virtualModels && (
          <VirtualModels
            entries={props.virtualModels}
            search={search}
            value={props.value}
            onChange={props.onChange}
          />
        )}
        {providers.length === 0 ? (
          <p className="model-picker-note">No providers configured</p>
        ) : (
          providers.map((provider) => (
            <ProviderModelGroup
              key={provider.id}
              provider={provider}
              search={search}
              excluded={excludedFor(provider)}
              collapsed={collapsed.includes(provider.id)}
              onToggle={() => toggle(provider.id)}
              value={props.value}
              onChange={props.onChange}
              defaultModel={props.defaultModel}
              onDefaultModelChange={props.onDefaultModelChange}
            />
          ))
        )}
      </div>
      <footer className="model-picker-footer">
        {props.allowClear && (
          <button type="button" onClick={() => props.onChange(null)}>
            Clear model
          </button>
        )}
        {props.onManageProviders && (
          <button type="button" onClick={props.onManageProviders}>
            Manage Providers
          </button>
        )}
      </footer>
    </div>
  );
}
