// The window's one registry of waiting agent approvals, and the chat's approval answers.
import { CHANNEL_SYSTEM_BOT_ID, queueChannelText } from '../../data/channel-outbox';
import { sessionApprovals } from '../../tools';
import type { ChannelMessageEvent } from '../channels/channel-commands';
import { BotApprovalRegistry } from './registry';

export const botApprovals = new BotApprovalRegistry({ grants: sessionApprovals });

/** An approval answer typed in a chat: its reply is queued to the same chat. */
export async function answerChannelApprovalCommand(
  registry: BotApprovalRegistry,
  message: Pick<ChannelMessageEvent, 'sender' | 'channel_id' | 'chat_id' | 'prompt'>,
  queueText: typeof queueChannelText = queueChannelText,
): Promise<void> {
  const result = registry.consumeChannelCommand({
    senderId: message.sender,
    channelId: message.channel_id,
    chatId: message.chat_id,
    input: message.prompt,
  });
  if (!result.handled || !result.response) return;
  await queueText({
    channelId: message.channel_id,
    chatId: message.chat_id,
    text: result.response,
    botId: CHANNEL_SYSTEM_BOT_ID,
  });
}
