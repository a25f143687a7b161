// "/playbook-finish-refinement": finishes the chat's Auto Refine run and answers its message.
import type { ProviderConfig } from '../models/providers/provider-types';
import type { ModelTaskDeps } from '../models/tasks/task-deps';
import { finishPlaybookAutoRefinementRun, NO_ACTIVE_RUN } from './auto-refine-runs';

export const AUTO_REFINE_CARD_TITLE = 'Auto Refine';

export interface RefinementChat {
  conversationId: string | null;
  sessionId: string | null;
}

export type FinishRefinement = (
  chat: RefinementChat,
  providers: readonly ProviderConfig[],
) => Promise<string>;

export function finishRefinementCommand(modelTasks: ModelTaskDeps): FinishRefinement {
  return async ({ conversationId, sessionId }, providers) => {
    if (!conversationId) return NO_ACTIVE_RUN;
    const result = await finishPlaybookAutoRefinementRun({ conversationId, sessionId, providers, modelTasks });
    return result.message;
  };
}
