// The one open question of which knowledge sources a send may use; a newer question declines
// the one before it.
import { create } from 'zustand';
import type { SourceOffer, SourcePick } from './knowledge-choice';

interface SourceChoiceState {
  offers: readonly SourceOffer[] | null;
  ask(offers: readonly SourceOffer[]): Promise<SourcePick | null>;
  answer(pick: SourcePick | null): void;
}

export const useSourceChoice = create<SourceChoiceState>((set) => {
  let settle: ((pick: SourcePick | null) => void) | null = null;
  return {
    offers: null,
    ask(offers) {
      settle?.(null);
      return new Promise((resolve) => {
        settle = resolve;
        set({ offers });
      });
    },
    answer(pick) {
      const done = settle;
      settle = null;
      set({ offers: null });
      done?.(pick);
    },
  };
});
