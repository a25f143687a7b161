// What "/model" offers: every shown provider's models (or why they could not be listed), and the
// catalog's summary and text form.
import type { ProviderConfig } from './provider-types';

export interface ModelCatalogChoice {
  providerId: string;
  providerName: string;
  model: string;
  /** The model id's last path segment. */
  displayName: string;
}

export interface ModelCatalogGroup {
  providerId: string;
  providerName: string;
  models: string[];
  error: string | null;
}

export interface ModelCatalog {
  providerCount: number;
  /** Providers whose listing failed with no model to show. */
  unavailableCount: number;
  groups: ModelCatalogGroup[];
  choices: ModelCatalogChoice[];
}

export type ListProviderModels = (provider: ProviderConfig) => Promise<string[]>;

const displayNameOf = (model: string) => model.split('/').pop() || model;

function failureText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

async function groupOf(
  provider: ProviderConfig,
  listModels: ListProviderModels,
): Promise<ModelCatalogGroup> {
  const group = { providerId: provider.id, providerName: provider.name };
  try {
    return { ...group, models: await listModels(provider), error: null };
  } catch (error) {
    return { ...group, models: [], error: failureText(error) };
  }
}

/** The catalog of the shown providers, sorted by name. */
export async function buildModelCatalog(
  providers: readonly ProviderConfig[],
  listModels: ListProviderModels,
): Promise<ModelCatalog> {
  const shown = providers
    .filter((provider) => !provider.hidden)
    .sort((a, b) => a.name.localeCompare(b.name));
  const groups = await Promise.all(shown.map((provider) => groupOf(provider, listModels)));
  return {
    providerCount: groups.length,
    unavailableCount: groups.filter((group) => group.error !== null && group.models.length === 0)
      .length,
    groups,
    choices: groups.flatMap((group) =>
      group.models.map((model) => ({
        providerId: group.providerId,
        providerName: group.providerName,
        model,
        displayName: displayNameOf(model),
      })),
    ),
  };
}

const counted = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

export function catalogSummary(catalog: ModelCatalog): string {
  if (catalog.providerCount === 0) return 'No providers are configured yet.';
  if (catalog.choices.length === 0) {
    return catalog.unavailableCount > 0
      ? 'No models are available right now.'
      : 'No models are configured yet.';
  }
  const listing = catalog.groups.filter((group) => group.models.length > 0).length;
  const models = counted(catalog.choices.length, 'model', 'models');
  const showing = `Showing ${models} across ${counted(listing, 'provider', 'providers')}.`;
  if (catalog.unavailableCount === 0) return showing;
  const unavailable =
    catalog.unavailableCount === 1
      ? '1 provider is unavailable right now.'
      : `${catalog.unavailableCount} providers are unavailable right now.`;
  return `${showing} ${unavailable}`;
}

/** The catalog as a chat reply. */
export function catalogText(catalog: ModelCatalog): string {
  const lines = [
    'Available models',
    catalogSummary(catalog),
    'Use /model use <model_id> or /model use <provider_id>:<model_id>.',
  ];
  for (const group of catalog.groups) {
    if (group.models.length === 0) continue;
    lines.push('', `${group.providerName} (${group.providerId})`);
    lines.push(...group.models.map((model) => `- ${model}`));
  }
  return lines.join('\n');
}
