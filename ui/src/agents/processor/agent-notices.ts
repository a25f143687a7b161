// What went wrong with an agent's latest chat turn in this run of the app, for its row: a failed
// answer or a turn a restart cut off. A turn that answers clears it.
import { create } from 'zustand';

export const useAgentNotices = create<{ notices: Record<string, string> }>()(() => ({
  notices: {},
}));

/** Sets the agent's notice, or clears it with null. */
export function setAgentNotice(botId: string, notice: string | null): void {
  useAgentNotices.setState(({ notices }) => {
    const { [botId]: _dropped, ...rest } = notices;
    return { notices: notice === null ? rest : { ...rest, [botId]: notice } };
  });
}

/** The row's line for a turn that ended with `error` in its answer. */
export function failedTurnNotice(error: string): string {
  return `The last reply failed: ${error}`;
}
