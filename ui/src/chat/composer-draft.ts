// The text in the composer, kept outside the composer so that a visit to the settings keeps it.
import { create } from 'zustand';

export const useComposerDraft = create<{
  text: string;
  set(text: string): void;
  update(change: (current: string) => string): void;
}>((set) => ({
  text: '',
  set: (text) => set({ text }),
  update: (change) => set((state) => ({ text: change(state.text) })),
}));
