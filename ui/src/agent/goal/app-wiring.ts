// Goal mode bound to the stored sessions, the application's model tasks and the window's chat.
import type { StoreApi } from 'zustand/vanilla';
import { appDataProtection, conversationProtectsPrompts } from '../../data-protection';
import { protectedJudge } from './protected-judge';
import { appModelTaskDeps } from '../../models/tasks/app-wiring';
import type { AssistantState } from '../assistant/assistant-store';
import type { PromptQueueState } from '../queue/prompt-queue';
import { backendTurnQueue } from '../queue/turn-queue';
import {
  readConversationSession,
  updateConversationSessionState,
} from '../../data/conversation-session';
import type { GoalEngineDeps } from './advance-goal';
import { judgeGoal } from './judge';
import type { WindowGoalDeps } from './window-goal';

export const appGoalEngine: GoalEngineDeps = {
  sessions: {
    read: async (sessionId) => (await readConversationSession(sessionId))?.state ?? null,
    update: updateConversationSessionState,
  },
  judge: protectedJudge(
    (input) => judgeGoal(appModelTaskDeps, input),
    appDataProtection,
    conversationProtectsPrompts,
  ),
  now: () => new Date().toISOString(),
};

export function appWindowGoalDeps(
  assistant: StoreApi<AssistantState>,
  queue: StoreApi<PromptQueueState>,
  showError: (conversationId: string | null, message: string) => void,
): WindowGoalDeps {
  return {
    ...appGoalEngine,
    queue: backendTurnQueue,
    async queueContinuation(conversationId, prompt, metadata) {
      await queue.getState().submit(conversationId, prompt, 'queue', metadata);
      queue.getState().maybeDrain(conversationId);
    },
    setCard: (conversationId, reply) => assistant.getState().setCommandReply(conversationId, reply),
    showError,
    warn: (message, error) => console.warn(message, error),
  };
}
