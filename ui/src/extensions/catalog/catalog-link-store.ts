// A catalogue entry a deep link asked to see, until the extensions view takes it.
import { create } from 'zustand';

export interface CatalogLinkState {
  entryId: string | null;
  request(entryId: string): void;
  clear(): void;
}

export const useCatalogLinkStore = create<CatalogLinkState>()((set) => ({
  entryId: null,
  request: (entryId) => set({ entryId }),
  clear: () => set({ entryId: null }),
}));
