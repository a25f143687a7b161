// The downloaded model catalog (a file in LiteLLM's "model_prices_and_context_window.json" format
// on the application's asset server), reduced to windows and output limits and kept in local
// storage between runs.

import { shellFetch } from '../../lib/http';
import { modelEndpoints } from '../endpoints';
import {
  BUILTIN_MODEL_CATALOG,
  type CatalogProvider,
  type ModelCatalogEntry,
} from './builtin-model-catalog';

export const CONTEXT_CATALOG_STORAGE_KEY = 'vesk-tarn:model-context-catalog';
export const CONTEXT_CATALOG_PATH = '/app/latest/assets/model_prices_and_context_window.json';

interface StoredCatalog {
  version: 1;
  fetchedAt: number;
  entries: ModelCatalogEntry[];
}

const catalogKey = (provider: string, model: string) => `${provider}:${model.toLowerCase()}`;

function positiveNumber(value: unknown): number | null {
  const number = typeof value === 'string' && value.trim() !== '' ? Number(value) : value;
  return typeof number === 'number' && Number.isFinite(number) && number > 0 ? number : null;
}

function catalogProviderOf(key: string, litellmProvider: unknown): CatalogProvider | null {
  const provider = typeof litellmProvider === 'string' ? litellmProvider.trim().toLowerCase() : '';
  if (provider === 'openai' || provider === 'text-completion-openai' || key.startsWith('openai/'))
    return 'openai';
  if (provider.includes('anthropic') || key.startsWith('anthropic/')) return 'anthropic';
  if (provider === 'openrouter' || key.startsWith('openrouter/')) return 'openrouter';
  return null;
}

/** The chat models of a downloaded catalog; later keys replace earlier ones. */
export function reduceModelCatalog(document: unknown): ModelCatalogEntry[] {
  if (document === null || typeof document !== 'object' || Array.isArray(document)) return [];
  const reduced = new Map<string, ModelCatalogEntry>();
  for (const [key, raw] of Object.entries(document)) {
    if (raw === null || typeof raw !== 'object' || Array.isArray(raw)) continue;
    const value = raw as Record<string, unknown>;
    if (value.mode !== undefined && value.mode !== 'chat' && value.mode !== 'completion') continue;
    const provider = catalogProviderOf(key, value.litellm_provider);
    const maxInputTokens = positiveNumber(value.max_input_tokens);
    if (!provider || maxInputTokens === null) continue;
    const maxOutputTokens =
      positiveNumber(value.max_output_tokens) ?? positiveNumber(value.max_tokens);
    reduced.set(catalogKey(provider, key), {
      provider,
      model: key,
      maxInputTokens,
      maxOutputTokens,
    });
  }
  return [...reduced.values()];
}

function wellFormed(entry: unknown): entry is ModelCatalogEntry {
  const value = entry as Partial<ModelCatalogEntry> | null;
  return (
    value !== null &&
    typeof value === 'object' &&
    (value.provider === 'anthropic' ||
      value.provider === 'openai' ||
      value.provider === 'openrouter') &&
    typeof value.model === 'string' &&
    positiveNumber(value.maxInputTokens) !== null &&
    (value.maxOutputTokens === null || positiveNumber(value.maxOutputTokens) !== null)
  );
}

function readStoredCatalog(): Map<string, ModelCatalogEntry> {
  const text = localStorage.getItem(CONTEXT_CATALOG_STORAGE_KEY);
  if (text === null) return new Map();
  let stored: Partial<StoredCatalog> | null = null;
  try {
    stored = JSON.parse(text) as Partial<StoredCatalog>;
  } catch {
    stored = null;
  }
  if (
    stored?.version !== 1 ||
    typeof stored.fetchedAt !== 'number' ||
    !Array.isArray(stored.entries)
  ) {
    localStorage.removeItem(CONTEXT_CATALOG_STORAGE_KEY);
    return new Map();
  }
  return new Map(
    stored.entries
      .filter(wellFormed)
      .map((entry) => [catalogKey(entry.provider, entry.model), entry]),
  );
}

let catalog: Map<string, ModelCatalogEntry> | null = null;
let refreshing: Promise<ReadonlyMap<string, ModelCatalogEntry>> | null = null;

/** The catalog in use: read from local storage once per run, replaced by each refresh. */
export function downloadedCatalog(): ReadonlyMap<string, ModelCatalogEntry> {
  catalog ??= readStoredCatalog();
  return catalog;
}

/** Forgets the catalog held in memory (tests, and a new window state). */
export function resetDownloadedCatalog(): void {
  catalog = null;
  refreshing = null;
}

async function fetchCatalogDocument(url: string): Promise<unknown> {
  try {
    const response = await shellFetch(url);
    if (!response.ok) throw new Error(`HTTP ${response.status}`);
    return await response.json();
  } catch {
    const response = await fetch(url);
    if (!response.ok) throw new Error(`HTTP ${response.status}`);
    return (await response.json()) as unknown;
  }
}

/** Downloads the catalog anew; concurrent calls share one fetch. A failure keeps the cache. */
export function refreshModelContextCatalog(): Promise<ReadonlyMap<string, ModelCatalogEntry>> {
  refreshing ??= (async () => {
    try {
      const entries = reduceModelCatalog(
        await fetchCatalogDocument(`${modelEndpoints().assetServer}${CONTEXT_CATALOG_PATH}`),
      );
      if (entries.length > 0) {
        const stored: StoredCatalog = { version: 1, fetchedAt: Date.now(), entries };
        localStorage.setItem(CONTEXT_CATALOG_STORAGE_KEY, JSON.stringify(stored));
        catalog = new Map(entries.map((entry) => [catalogKey(entry.provider, entry.model), entry]));
      }
    } catch (error) {
      console.warn('[providers] failed to refresh model context catalog', error);
    } finally {
      refreshing = null;
    }
    return downloadedCatalog();
  })();
  return refreshing;
}

function isCatalogProvider(type: string): type is CatalogProvider {
  return type === 'anthropic' || type === 'openai' || type === 'openrouter';
}

/** The id itself, then with the prefix added (or removed when it has it). */
function prefixVariants(id: string, prefix: string): string[] {
  return id.startsWith(prefix) ? [id, id.slice(prefix.length)] : [id, `${prefix}${id}`];
}

function openRouterVariants(id: string): string[] {
  return [id, `openrouter/${id}`, id.replace(/^openrouter\//, '')];
}

/** The downloaded catalog's entry of a model, trying the provider's id prefixes. */
export function lookupDownloadedCatalog(type: string, modelId: string): ModelCatalogEntry | null {
  if (!isCatalogProvider(type)) return null;
  const id = modelId.trim().toLowerCase();
  const candidates =
    type === 'openrouter' ? openRouterVariants(id) : prefixVariants(id, `${type}/`);
  const entries = downloadedCatalog();
  for (const candidate of candidates) {
    const entry = entries.get(catalogKey(type, candidate));
    if (entry) return entry;
  }
  return null;
}

/** The built-in catalog's entry of a model. */
export function lookupBuiltinCatalog(type: string, modelId: string): ModelCatalogEntry | null {
  if (!isCatalogProvider(type)) return null;
  const id = modelId.trim().toLowerCase();
  const candidates = type === 'openrouter' ? openRouterVariants(id) : [id];
  for (const candidate of candidates) {
    const entry = BUILTIN_MODEL_CATALOG.get(catalogKey(type, candidate));
    if (entry) return entry;
  }
  return null;
}
