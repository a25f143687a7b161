// The processor's queues: each agent's backend queue and each local conversation's queue, drained
// one prompt at a time, and the rate window of channel senders.
import { plainProviderError } from '../../agent';
import { errorMessage } from '../../lib/backend';
import { BotProcessingCoordinator } from './coordinator';
import type { BotProcessorDeps } from './processor-deps';
import { goalMetadata, isGoal, localKey, withDefaults } from './prompt-fields';
import { quietly } from './quietly';
import { SenderRateWindow } from './rate-window';
import {
  UNKNOWN_SENDER_ID,
  UNKNOWN_SENDER_NAME,
  type BotPrompt,
  type ProcessorBot,
  type QueuedBotPrompt,
} from './types';

export interface PromptQueueHooks {
  deps: BotProcessorDeps;
  readBot(botId: string): Promise<ProcessorBot | null>;
  /** Runs one dequeued prompt. */
  process(prompt: BotPrompt): Promise<void>;
  isDisposed(): boolean;
}

export function createPromptQueues(hooks: PromptQueueHooks) {
  const { backend, log } = hooks.deps;
  const botDrains = new BotProcessingCoordinator();
  const localDrains = new BotProcessingCoordinator();
  const localQueues = new Map<string, BotPrompt[]>();
  const rateWindow = new SenderRateWindow(hooks.deps.now);
  const complete = (botId: string) => quietly(() => backend.complete(botId));
  const reloadBots = () => quietly(() => hooks.deps.reloadBots());

  async function submit(raw: BotPrompt, onAccepted?: () => void): Promise<boolean> {
    const bot = await hooks.readBot(raw.botId);
    if (!bot || bot.status === 'stopped') return false;
    const prompt = withDefaults(raw);

    if (prompt.origin === 'local' && prompt.conversationId) {
      const key = localKey(prompt.botId, prompt.conversationId);
      const queue = localQueues.get(key) ?? [];
      queue.push(prompt);
      localQueues.set(key, queue);
      onAccepted?.();
      if (!localDrains.isProcessing(key)) void drainLocalQueue(key, prompt.botId);
      return true;
    }

    if (prompt.origin !== 'local' && !rateWindow.admit(prompt.sender)) {
      log.info(`[bot-processor] sender ${prompt.sender} rate limited`);
      return false;
    }
    const result = await backend.enqueue({
      botId: prompt.botId,
      prompt: prompt.prompt,
      sender: prompt.sender,
      senderName: prompt.senderName,
      channelId: prompt.channelId,
      chatId: prompt.chatId,
      conversationId: prompt.conversationId ?? null,
      metadata: goalMetadata(prompt.metadata),
    });
    if (!result?.queued) return false;
    onAccepted?.();
    if (botDrains.isProcessing(prompt.botId)) botDrains.signal(prompt.botId);
    else await drainBotQueue(prompt.botId);
    return true;
  }

  async function drainBotQueue(botId: string): Promise<void> {
    let again = true;
    while (again) {
      if (hooks.isDisposed() || !botDrains.start(botId)) return;
      try {
        while (!hooks.isDisposed()) {
          const queued = await backend.dequeue(botId).catch((error: unknown) => {
            log.error(`[bot-processor] error for bot ${botId}:`, error);
            return null;
          });
          if (!queued) {
            if (botDrains.consumeSignal(botId)) continue;
            break;
          }
          const goal = isGoal(queued.metadata);
          if (goal && (await staleGoal(botId, queued))) {
            await complete(botId);
            continue;
          }
          try {
            await hooks.process({
              botId,
              prompt: queued.prompt,
              sender: queued.sender || UNKNOWN_SENDER_ID,
              senderName: queued.sender_name || queued.sender || UNKNOWN_SENDER_NAME,
              channelId: queued.channel_id ?? '',
              chatId: queued.chat_id ?? '',
              conversationId: queued.conversation_id,
              metadata: queued.metadata,
              source: goal ? 'goal' : 'user',
            });
          } catch (error) {
            log.error(`[bot-processor] error for bot ${botId}:`, error);
            await quietly(() => backend.setError(botId, plainProviderError(errorMessage(error))));
          }
          await reloadBots();
        }
      } finally {
        again = botDrains.finish(botId);
      }
    }
  }

  async function staleGoal(botId: string, queued: QueuedBotPrompt): Promise<boolean> {
    if (!hooks.deps.isStaleGoalPrompt) return false;
    try {
      return await hooks.deps.isStaleGoalPrompt(botId, queued);
    } catch {
      return false;
    }
  }

  async function drainLocalQueue(key: string, botId: string): Promise<void> {
    do {
      if (hooks.isDisposed() || !localDrains.start(key)) return;
      try {
        while (!hooks.isDisposed()) {
          const queue = localQueues.get(key);
          const next = queue?.shift();
          if (!next) {
            localQueues.delete(key);
            break;
          }
          if (queue && queue.length === 0) localQueues.delete(key);
          try {
            await hooks.process({
              ...next,
              origin: 'local',
              source: isGoal(next.metadata) ? 'goal' : 'user',
            });
          } catch (error) {
            log.error(`[bot-processor] error for local bot ${botId}:`, error);
            await quietly(() => backend.setError(botId, plainProviderError(errorMessage(error))));
          }
          await reloadBots();
        }
      } finally {
        localDrains.finish(key);
      }
    } while (!hooks.isDisposed() && (localQueues.get(key)?.length ?? 0) > 0);
  }

  return {
    submit,
    drainBotQueue,
    isDraining: (botId: string) => botDrains.isProcessing(botId),
    wake(botId: string) {
      if (botDrains.isProcessing(botId)) botDrains.signal(botId);
      else void drainBotQueue(botId);
    },
    reset() {
      botDrains.reset();
      localDrains.reset();
      localQueues.clear();
    },
  };
}
