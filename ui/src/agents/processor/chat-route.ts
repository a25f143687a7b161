// The chat's way to the agents: a prompt typed in an agent's conversation goes to the processor
// as a local prompt of that conversation.
import type { AgentRoute } from '../../agent';
import type { BotProcessor, BotQueueBackend } from './processor-deps';

export interface ChatRouteDeps {
  getBot: BotQueueBackend['getBot'];
  hasStoredBot(botId: string): Promise<boolean>;
  warn(message: string, error?: unknown): void;
}

export function chatAgentRoute(
  processor: Pick<BotProcessor, 'submitBotPrompt'>,
  deps: ChatRouteDeps,
): AgentRoute {
  return {
    async status(botId) {
      const bot = await deps.getBot(botId);
      if (bot) return bot.status;
      // A stored agent the backend does not run (stopped, or not restored here) still exists.
      return (await deps.hasStoredBot(botId)) ? 'stopped' : null;
    },
    submit: ({ onAccepted, ...prompt }) =>
      processor.submitBotPrompt({ ...prompt, origin: 'local' }, () => {
        void Promise.resolve()
          .then(onAccepted)
          .catch((error: unknown) =>
            deps.warn('[bot-processor] failed to acknowledge a queued prompt', error),
          );
      }),
  };
}
