// Rows of `providers` and `provider_custom_models` and their in-memory form. Unreadable JSON
// columns count as absent, never as errors.

import {
  isProviderType,
  normalizeLocalBaseUrl,
  type CustomModel,
  type ProviderConfig,
} from './provider-types';

export interface ProviderRow {
  id: string;
  name: string;
  type: string;
  api_key: string | null;
  base_url: string | null;
  metadata_json: string | null;
  sort_order: number | null;
  hidden: number | null;
  created_at: string;
  [column: string]: unknown;
}

export interface CustomModelRow {
  id: string;
  provider_id: string;
  model_id: string;
  display_name: string | null;
  capabilities_json: string | null;
  metadata_json: string | null;
  [column: string]: unknown;
}

function parsed(text: string | null | undefined): unknown {
  if (typeof text !== 'string') return undefined;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return undefined;
  }
}

export function jsonObjectOf(text: string | null | undefined): Record<string, unknown> | null {
  const value = parsed(text);
  return value !== null && typeof value === 'object' && !Array.isArray(value)
    ? (value as Record<string, unknown>)
    : null;
}

function capabilitiesOf(text: string | null): string[] {
  const value = parsed(text);
  return Array.isArray(value) && value.every((entry) => typeof entry === 'string') ? value : [];
}

export function toCustomModel(row: CustomModelRow): CustomModel {
  return {
    id: row.id,
    modelId: row.model_id,
    displayName: row.display_name,
    capabilities: capabilitiesOf(row.capabilities_json),
    metadata: jsonObjectOf(row.metadata_json),
  };
}

/** The provider of a row; null for a type this version does not know. */
export function toProviderConfig(
  row: ProviderRow,
  apiKey: string,
  customModels: CustomModel[],
): ProviderConfig | null {
  if (!isProviderType(row.type)) return null;
  return {
    id: row.id,
    name: row.name,
    type: row.type,
    apiKey,
    baseUrl: normalizeLocalBaseUrl(row.type, row.base_url ?? ''),
    metadata: jsonObjectOf(row.metadata_json),
    sortOrder: Number(row.sort_order ?? 0),
    hidden: Number(row.hidden) === 1,
    customModels,
  };
}

function hasPositiveValue(budget: unknown): boolean {
  if (budget === null || typeof budget !== 'object') return false;
  return Object.values(budget).some((value) => typeof value === 'number' && value > 0);
}

/** The metadata as stored: a budget without any positive value is left out; no keys is NULL. */
export function storedMetadataJson(
  metadata: Record<string, unknown> | null | undefined,
): string | null {
  if (!metadata) return null;
  const stored = { ...metadata };
  if ('promptBudget' in stored && !hasPositiveValue(stored.promptBudget))
    delete stored.promptBudget;
  return Object.keys(stored).length === 0 ? null : JSON.stringify(stored);
}
