// The backend's chat events the processor follows: prompts routed to agents.
import type { BotProcessor } from './processor';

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
  return `[bot-processor] received prompt for bot ${event.bot_id} from ${event.sender}: "${event.prompt.slice(0, 50)}"`;
}

/** Submits a routed prompt as a chat prompt of its agent. */
export function submitChannelPrompt(
  processor: Pick<BotProcessor, 'submitBotPrompt'>,
  event: BotPromptEvent,
  log: (message: string) => void,
): Promise<boolean> {
  log(receivedPromptLog(event));
  return processor.submitBotPrompt({
    botId: event.bot_id,
    prompt: event.prompt,
    sender: event.sender,
    senderName: event.sender_name,
    channelId: event.channel_id,
    chatId: event.chat_id,
    conversationId: event.conversation_id,
    origin: 'channel',
  });
}
