// The agent queue commands goal mode calls.
import { invoke } from '../../lib/backend';
import type { AgentGoalBackend } from './agent-goal';
import type { GoalContinuationMetadata } from './standing-goal';

interface BotEnqueueResult {
  queued: boolean;
  dropped: boolean;
  queue_length: number;
  reason: string | null;
}

declare module '../../lib/commands' {
  interface BackendCommands {
    enqueue_bot_prompt: {
      args: {
        botId: string;
        prompt: string;
        sender: string | null;
        senderName: string | null;
        channelId: string | null;
        chatId: string | null;
        conversationId: string | null;
        metadata: GoalContinuationMetadata | null;
      };
      result: BotEnqueueResult;
    };
    purge_bot_goal_prompts: {
      args: { botId: string; conversationId: string | null; sessionId: string | null };
      result: number;
    };
    bot_has_pending_user_prompt: { args: { botId: string }; result: boolean };
  }
}

export const backendAgentGoals: AgentGoalBackend = {
  enqueue: async (prompt) => (await invoke('enqueue_bot_prompt', prompt)).queued,
  async purgeGoalPrompts(botId, conversationId, sessionId) {
    await invoke('purge_bot_goal_prompts', { botId, conversationId, sessionId });
  },
  hasPendingUserPrompt: (botId) => invoke('bot_has_pending_user_prompt', { botId }),
};
