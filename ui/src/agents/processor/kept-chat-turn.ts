import type { BotProcessorDeps } from './processor-deps';
import type { BotPrompt, ProcessorBot } from './types';

/** The id of the kept record of a chat prompt's turn; null when none is kept. */
export async function keepChatTurn(
  deps: BotProcessorDeps,
  bot: ProcessorBot,
  raw: BotPrompt,
): Promise<string | null> {
  const channelId = (raw.channelId || bot.channel_binding?.channel_id || '').trim();
  const chatId = (raw.chatId || bot.channel_binding?.chat_id || '').trim();
  const channel = (raw.origin ?? (raw.channelId || raw.chatId ? 'channel' : 'local')) === 'channel';
  if (!deps.runningTurns || !channel || !channelId || !chatId) return null;
  const id = crypto.randomUUID();
  try {
    await deps.runningTurns.keep({
      id,
      botId: bot.id,
      channelId,
      chatId,
      conversationId: raw.conversationId ?? null,
    });
    return id;
  } catch (error) {
    deps.log.warn('[bot-processor] failed to keep the running chat turn', error);
    return null;
  }
}
