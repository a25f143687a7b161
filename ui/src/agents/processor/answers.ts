// Where a prompt's answer goes: a channel's outbox, or the local conversation the window shows.
import { plainProviderError, type CommandReply } from '../../agent';
import type { Conversation } from '../../data/conversations';
import { errorMessage } from '../../lib/backend';
import type { BotProcessorDeps } from './processor-deps';
import { quietly } from './quietly';
import type { BotPromptOrigin, ProcessorBot } from './types';

interface AnswerPlace {
  deps: BotProcessorDeps;
  bot: ProcessorBot;
  origin: BotPromptOrigin;
  channelId: string;
  chatId: string;
  /** Ends the agent's processing of the prompt. */
  complete(botId: string): Promise<void>;
}

/**
 * Answers the prompt; `messageId` names the stored answer that holds the text, which then needs
 * no showing.
 */
export function answerer({ deps, bot, origin, channelId, chatId, complete }: AnswerPlace) {
  /** True when a row was queued; the outbox then ends the agent's processing. */
  const queueChannelReply = async (
    botId: string,
    target: Conversation | null,
    text: string,
    messageId: string | undefined,
  ): Promise<boolean> => {
    const address = { channelId: channelId.trim(), chatId: chatId.trim() };
    if (!address.channelId || !address.chatId || !text.trim()) return false;
    if (!messageId && !target) return false;
    try {
      const id = messageId ?? (await deps.channels.storeAnswer(target!.id, text));
      await deps.channels.queueReply({
        botId,
        ...address,
        messageId: id,
        conversationId: target?.id ?? null,
      });
      return true;
    } catch (error) {
      deps.log.error('[bot-processor] failed to queue channel response:', error);
      await quietly(() => deps.backend.setError(botId, plainProviderError(errorMessage(error))));
      return false;
    }
  };

  return async (
    target: Conversation | null,
    text: string,
    options: { card?: CommandReply; messageId?: string } = {},
  ) => {
    if (origin !== 'channel') {
      if (target && origin === 'local' && !options.messageId) {
        deps.showLocalReply?.(target.id, text, options.card);
      }
      await complete(bot.id);
      return;
    }
    if (!(await queueChannelReply(bot.id, target, text, options.messageId))) {
      await complete(bot.id);
    }
  };
}
