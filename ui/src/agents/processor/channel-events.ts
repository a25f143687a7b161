// The backend's chat events the processor follows: prompts routed to agents.
import { AGENT_STOPPED_MESSAGE, AGENT_UNAVAILABLE_MESSAGE } from '../../agent';
import type { ChannelText } from '../../data/channel-outbox';
import type { BotProcessor } from './processor-deps';
import type { BotStatus, ProcessorBot } from './types';
import { firstCodePoints } from '../../lib/code-points';

export const BOT_PROMPT_EVENT = 'tarn:bot-prompt';

/** One routed chat message for one agent. */
export interface BotPromptEvent {
  bot_id: string;
  prompt: string;
  sender: string;
  sender_name: string;
  channel_id: string;
  chat_id: string;
  conversation_id: string | null;
}

export function receivedPromptLog(event: Pick<BotPromptEvent, 'bot_id' | 'sender' | 'prompt'>) {
  return `[bot-processor] received prompt for bot ${event.bot_id} from ${event.sender}: "${firstCodePoints(event.prompt, 50)}"`;
}

export interface ChannelPromptServices {
  getBot(botId: string): Promise<Pick<ProcessorBot, 'status'> | null>;
  queueText(message: ChannelText): Promise<unknown>;
  log(message: string): void;
}

/** What the chat hears when the agent it wrote to cannot take prompts. */
const REFUSALS: Partial<Record<BotStatus, string>> = {
  stopped: AGENT_STOPPED_MESSAGE,
  error: AGENT_UNAVAILABLE_MESSAGE,
};

/**
 * Submits a routed prompt as a chat prompt of its agent. A stopped or failed agent takes none,
 * and the chat is told so instead of hearing nothing.
 */
export async function submitChannelPrompt(
  processor: Pick<BotProcessor, 'submitBotPrompt'>,
  event: BotPromptEvent,
  services: ChannelPromptServices,
): Promise<boolean> {
  services.log(receivedPromptLog(event));
  const accepted = await processor.submitBotPrompt({
    botId: event.bot_id,
    prompt: event.prompt,
    sender: event.sender,
    senderName: event.sender_name,
    channelId: event.channel_id,
    chatId: event.chat_id,
    conversationId: event.conversation_id,
    origin: 'channel',
  });
  if (accepted) return true;
  const bot = await services.getBot(event.bot_id).catch(() => null);
  const refusal = bot ? REFUSALS[bot.status] : undefined;
  // Sent as the system's text: delivering it must not end a processing the agent never began.
  if (refusal) {
    await services.queueText({ channelId: event.channel_id, chatId: event.chat_id, text: refusal });
  }
  return false;
}
