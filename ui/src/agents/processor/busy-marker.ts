// How many turns of each agent run right now; the sidebar shows an agent as working above zero.
import { create } from 'zustand';

interface BotBusyState {
  counts: Record<string, number>;
  /** Takes one reference for `botId`; the answer releases it, once. */
  hold(botId: string): () => void;
}

export const useBotBusyStore = create<BotBusyState>()((set) => ({
  counts: {},
  hold(botId) {
    const change = (by: number) =>
      set(({ counts }) => {
        const next = (counts[botId] ?? 0) + by;
        const { [botId]: _dropped, ...rest } = counts;
        return { counts: next > 0 ? { ...rest, [botId]: next } : rest };
      });
    change(1);
    let released = false;
    return () => {
      if (released) return;
      released = true;
      change(-1);
    };
  },
}));
