// The provider store. Every change writes the database first and then reloads everything, so the
// lists always mirror the tables.

import { create } from 'zustand';
import { ensureManagedRuntimeProviders } from './managed-runtime-providers';
import {
  nextProviderSortOrder,
  providerExists,
  readProviders,
  removeProviderRecord,
  saveProviderRecord,
  writeProviderHidden,
  writeProviderOrder,
  type CustomModelInput,
  type ProviderRecordInput,
} from './provider-repository';
import { baseUrlProblem, providerTypeInfo, type ProviderConfig } from './provider-types';

export const MODEL_ASSIGNMENTS_CHANGED_EVENT = 'vesk:model-assignments-changed';

/** A provider to add: a random id unless given, no metadata unless given. */
export type ProviderInput = Omit<ProviderRecordInput, 'id' | 'metadata'> & {
  id?: string;
  metadata?: Record<string, unknown> | null;
};

export type ProviderPatch = Partial<Omit<ProviderConfig, 'id' | 'customModels' | 'managed'>> & {
  customModels?: CustomModelInput[];
};

export interface ProvidersState {
  /** The stored providers, then the promotional one. */
  providers: ProviderConfig[];
  persistedProviders: ProviderConfig[];
  cloudPromoProvider: ProviderConfig | null;
  isLoaded: boolean;
  loadProviders(): Promise<void>;
  /** Saves a new provider (a random id unless given) and answers it as stored. */
  addProvider(input: ProviderInput): Promise<ProviderConfig>;
  updateProvider(id: string, patch: ProviderPatch): Promise<void>;
  removeProvider(id: string): Promise<void>;
  /** The stored providers' ids in their new order. */
  reorderProviders(ids: string[]): Promise<void>;
  setProviderHidden(id: string, hidden: boolean): Promise<void>;
  setCloudPromoProvider(provider: ProviderConfig | null): void;
}

/** Refuses a record that no screen could show or use. */
function checkRecord(record: Pick<ProviderConfig, 'name' | 'type' | 'baseUrl'>): void {
  providerTypeInfo(record.type);
  if (record.name.trim() === '') throw new Error('A provider needs a name.');
  const problem = baseUrlProblem(record.baseUrl);
  if (problem) throw new Error(`Invalid base URL "${record.baseUrl}": ${problem}.`);
}

function combined(persisted: ProviderConfig[], promo: ProviderConfig | null): ProviderConfig[] {
  return promo ? [...persisted, promo] : persisted;
}

export const useProvidersStore = create<ProvidersState>()((set, get) => {
  const reload = async () => {
    await ensureManagedRuntimeProviders();
    const persisted = await readProviders();
    set({
      persistedProviders: persisted,
      providers: combined(persisted, get().cloudPromoProvider),
      isLoaded: true,
    });
  };

  const stored = (id: string) => {
    const provider = get().persistedProviders.find((candidate) => candidate.id === id);
    if (!provider) throw new Error(`Provider not found: ${id}`);
    return provider;
  };

  return {
    providers: [],
    persistedProviders: [],
    cloudPromoProvider: null,
    isLoaded: false,

    loadProviders: reload,

    async addProvider(input) {
      checkRecord(input);
      if (input.id !== undefined && (await providerExists(input.id))) {
        throw new Error(`A provider with the id ${input.id} already exists.`);
      }
      const id = input.id ?? crypto.randomUUID();
      const sortOrder = input.sortOrder ?? (await nextProviderSortOrder());
      await saveProviderRecord({ ...input, id, sortOrder, metadata: input.metadata ?? null });
      await reload();
      return stored(id);
    },

    async updateProvider(id, patch) {
      const current = stored(id);
      const next = { ...current, ...patch };
      checkRecord(next);
      await saveProviderRecord({
        id,
        name: next.name,
        type: next.type,
        apiKey: next.apiKey,
        baseUrl: next.baseUrl,
        metadata: next.metadata,
        sortOrder: next.sortOrder,
        hidden: next.hidden,
        customModels: patch.customModels,
      });
      await reload();
    },

    async removeProvider(id) {
      const cleared = await removeProviderRecord(id);
      await reload();
      if (cleared.length > 0) {
        window.dispatchEvent(
          new CustomEvent(MODEL_ASSIGNMENTS_CHANGED_EVENT, {
            detail: { providerId: id, assignmentIds: cleared },
          }),
        );
      }
    },

    async reorderProviders(ids) {
      await writeProviderOrder(ids);
      await reload();
    },

    async setProviderHidden(id, hidden) {
      await writeProviderHidden(id, hidden);
      await reload();
    },

    setCloudPromoProvider(provider) {
      set({
        cloudPromoProvider: provider,
        providers: combined(get().persistedProviders, provider),
      });
    },
  };
});

/** Loads the providers once, for callers that need them. */
export async function ensureProvidersLoaded(): Promise<ProviderConfig[]> {
  if (!useProvidersStore.getState().isLoaded) await useProvidersStore.getState().loadProviders();
  return useProvidersStore.getState().providers;
}
