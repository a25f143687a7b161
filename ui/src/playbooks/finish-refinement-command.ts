// "/playbook-finish-refinement": finishes the chat's Auto Refine run and answers its message.
import type { FinishRefinement } from '../agent';
import type { ChatEvidenceTasks } from '../data-protection';
import { finishPlaybookAutoRefinementRun, NO_ACTIVE_RUN } from './auto-refine-runs';

export function finishRefinementCommand(modelTasks: ChatEvidenceTasks): FinishRefinement {
  return async ({ conversationId, sessionId }, providers) => {
    if (!conversationId) return NO_ACTIVE_RUN;
    const result = await finishPlaybookAutoRefinementRun({ conversationId, sessionId, providers, modelTasks });
    return result.message;
  };
}
