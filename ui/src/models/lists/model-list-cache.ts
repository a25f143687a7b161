// Each provider's fetched model list, kept in local storage for a while so pickers open at once.
// An entry belongs to the provider's type and base URL at the time; a change of either voids it.

import { PROVIDER_TYPE_INFO, type ProviderConfig } from '../providers/provider-types';

export const MODEL_LIST_STORAGE_PREFIX = 'vesk-tarn:provider-models';

export interface CachedModelList {
  version: 1;
  providerSignature: string;
  models: string[];
  fetchedAt: number;
  ttlMs: number;
}

type ProviderKey = Pick<ProviderConfig, 'id' | 'type' | 'baseUrl'>;

const storageKey = (providerId: string) => `${MODEL_LIST_STORAGE_PREFIX}:${providerId}`;

export function providerSignature(provider: Pick<ProviderConfig, 'type' | 'baseUrl'>): string {
  return `${provider.type}|${provider.baseUrl.trim()}`;
}

/** Trimmed, without blanks or repeats, in locale order. */
export function cleanModelIds(ids: Iterable<string>): string[] {
  const unique = new Set<string>();
  for (const id of ids) {
    const trimmed = id.trim();
    if (trimmed !== '') unique.add(trimmed);
  }
  return [...unique].sort((a, b) => a.localeCompare(b));
}

/** The entry of a provider; a broken or foreign one is removed and counts as absent. */
export function readCachedModelList(provider: ProviderKey): CachedModelList | null {
  const key = storageKey(provider.id);
  const text = localStorage.getItem(key);
  if (text === null) return null;
  let entry: Partial<CachedModelList> | null;
  try {
    entry = JSON.parse(text) as Partial<CachedModelList>;
  } catch {
    entry = null;
  }
  if (
    entry?.version !== 1 ||
    entry.providerSignature !== providerSignature(provider) ||
    !Array.isArray(entry.models) ||
    typeof entry.fetchedAt !== 'number' ||
    typeof entry.ttlMs !== 'number'
  ) {
    localStorage.removeItem(key);
    return null;
  }
  return entry as CachedModelList;
}

export function writeCachedModelList(
  provider: ProviderKey,
  models: string[],
  now = Date.now(),
): void {
  const entry: CachedModelList = {
    version: 1,
    providerSignature: providerSignature(provider),
    models: cleanModelIds(models),
    fetchedAt: now,
    ttlMs: PROVIDER_TYPE_INFO[provider.type].modelListTtlMs,
  };
  localStorage.setItem(storageKey(provider.id), JSON.stringify(entry));
}

export function isStale(entry: CachedModelList, now = Date.now()): boolean {
  return now - entry.fetchedAt > entry.ttlMs;
}

/** What a provider offers: its custom models and the listed ids. */
export function offeredModels(
  provider: Pick<ProviderConfig, 'customModels'>,
  listed: string[],
): string[] {
  return cleanModelIds([...provider.customModels.map((model) => model.modelId), ...listed]);
}
