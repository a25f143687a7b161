// "/playbook-finish-refinement": what the command needs; the Playbooks give the finishing.
import type { ProviderConfig } from '../../models/providers/provider-types';

export const AUTO_REFINE_CARD_TITLE = 'Auto Refine';

export interface RefinementChat {
  conversationId: string | null;
  sessionId: string | null;
}

export type FinishRefinement = (
  chat: RefinementChat,
  providers: readonly ProviderConfig[],
) => Promise<string>;

let finishing: FinishRefinement | null = null;

/** Set once by the window's wiring. */
export function provideFinishRefinement(finish: FinishRefinement): void {
  finishing = finish;
}

/** The window's finishing of an Auto Refine run. */
export const finishPlaybookRefinement: FinishRefinement = (chat, providers) => {
  if (!finishing) throw new Error('Auto Refine runs are finished after the window is wired');
  return finishing(chat, providers);
};
