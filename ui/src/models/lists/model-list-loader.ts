// Loading a provider's models for a screen: the cached list and the custom models show at once;
// the provider is asked only when the cache is missing, empty or stale, or on a forced refresh.
// A slow answer never overwrites a newer one.

import { createProviderAdapter } from '../adapters/create-provider-adapter';
import type { ProviderConfig } from '../providers/provider-types';
import {
  isStale,
  offeredModels,
  readCachedModelList,
  writeCachedModelList,
} from './model-list-cache';

export interface ModelListState {
  models: string[];
  /** Nothing to show yet and a fetch runs. */
  isLoading: boolean;
  /** A list is shown and a fetch runs. */
  isRefreshing: boolean;
  error: string | null;
  /** False after a failed fetch. */
  isAvailable: boolean;
  /** The shown list came from the cache. */
  isCached: boolean;
}

export type ListModels = (provider: ProviderConfig) => Promise<string[]>;

const listWithAdapter: ListModels = (provider) => createProviderAdapter(provider).listModels();

function failureText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/** A provider's models through the cache, for the chat's model command and similar callers. */
export async function listProviderModels(
  provider: ProviderConfig,
  options: { bypassCache?: boolean; listModels?: ListModels } = {},
): Promise<string[]> {
  const cached = readCachedModelList(provider);
  if (cached && !options.bypassCache && !isStale(cached))
    return offeredModels(provider, cached.models);
  try {
    const listed = await (options.listModels ?? listWithAdapter)(provider);
    writeCachedModelList(provider, listed);
    return offeredModels(provider, listed);
  } catch (error) {
    if (cached) return offeredModels(provider, cached.models);
    throw error;
  }
}

export class ModelListLoader {
  private ticket = 0;
  private current: ModelListState;

  constructor(
    private readonly provider: ProviderConfig,
    private readonly onChange: (state: ModelListState) => void,
    private readonly listModels: ListModels = listWithAdapter,
  ) {
    const cached = readCachedModelList(provider);
    this.current = {
      models: offeredModels(provider, cached?.models ?? []),
      isLoading: false,
      isRefreshing: false,
      error: null,
      isAvailable: true,
      isCached: (cached?.models.length ?? 0) > 0,
    };
  }

  get state(): ModelListState {
    return this.current;
  }

  /** Fetches when forced, or when the cache has nothing fresh. */
  async load(force = false): Promise<void> {
    const cached = readCachedModelList(this.provider);
    if (!force && cached && cached.models.length > 0 && !isStale(cached)) return;
    const ticket = ++this.ticket;
    const showing = this.current.models.length > 0;
    this.update({ isLoading: !showing, isRefreshing: showing });
    try {
      const listed = await this.listModels(this.provider);
      if (ticket !== this.ticket) return;
      writeCachedModelList(this.provider, listed);
      this.update({
        models: offeredModels(this.provider, listed),
        isLoading: false,
        isRefreshing: false,
        error: null,
        isAvailable: true,
        isCached: false,
      });
    } catch (error) {
      if (ticket !== this.ticket) return;
      this.update({
        isLoading: false,
        isRefreshing: false,
        error: failureText(error),
        isAvailable: false,
      });
    }
  }

  /** Later results of loads already started are dropped. */
  dispose(): void {
    this.ticket++;
  }

  private update(patch: Partial<ModelListState>): void {
    this.current = { ...this.current, ...patch };
    this.onChange(this.current);
  }
}
