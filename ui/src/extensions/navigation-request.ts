// A screen an extension asked the window to open, until the main view takes it.
import { create } from 'zustand';
import type { AppDestination } from './runtime/services/navigation';

export type NavigationRequest = AppDestination & { extensionId: string };

export const useExtensionNavigation = create<{
  request: NavigationRequest | null;
  open(request: NavigationRequest): void;
  clear(): void;
}>()((set) => ({
  request: null,
  open: (request) => set({ request }),
  clear: () => set({ request: null }),
}));
