// The global saved shortcuts, loaded at start-up and whenever the "/" browser opens.
import { create } from 'zustand';
import { getAppDb } from '../data/app-db';
import type { Shortcut } from './shortcut-rules';
import { listShortcuts } from './shortcut-store';

export interface GlobalShortcutsState {
  shortcuts: Shortcut[];
  /** Reads the global shortcuts again and answers them. */
  load(): Promise<Shortcut[]>;
}

export const useGlobalShortcutsStore = create<GlobalShortcutsState>()((set) => ({
  shortcuts: [],
  async load() {
    const shortcuts = await listShortcuts(await getAppDb(), { scope: 'global' });
    set({ shortcuts });
    return shortcuts;
  },
}));
