// A prompt's fields as the processor reads them: the defaults of its sender and address, its
// session scope, and the goal it continues.
import type { GoalContinuationMetadata } from '../../agent';
import {
  buildBotSessionScopeKey,
  buildLocalBotSessionScopeKey,
  buildRemoteBotSessionScopeKey,
} from '../../data/bot-conversations';
import {
  LOCAL_BOT_SENDER_ID,
  LOCAL_BOT_SENDER_NAME,
  UNKNOWN_SENDER_ID,
  UNKNOWN_SENDER_NAME,
  type BotPrompt,
  type BotPromptMetadata,
  type BotPromptOrigin,
  type ProcessorBot,
} from './types';

/** A prompt with its origin, sender and chat address filled in. */
export type FilledBotPrompt = BotPrompt &
  Required<Pick<BotPrompt, 'sender' | 'senderName' | 'channelId' | 'chatId' | 'origin'>>;

export const isGoal = (metadata: BotPromptMetadata | null | undefined) => metadata?.kind === 'goal';
export const nonBlank = (text: string | null | undefined) =>
  text && text.trim() !== '' ? text : undefined;

export function withDefaults(prompt: BotPrompt): FilledBotPrompt {
  const origin = prompt.origin ?? 'channel';
  const local = origin === 'local';
  return {
    ...prompt,
    origin,
    sender: prompt.sender || (local ? LOCAL_BOT_SENDER_ID : UNKNOWN_SENDER_ID),
    senderName: prompt.senderName || (local ? LOCAL_BOT_SENDER_NAME : UNKNOWN_SENDER_NAME),
    channelId: prompt.channelId ?? '',
    chatId: prompt.chatId ?? '',
    conversationId: prompt.conversationId ?? null,
  };
}

export function scopeKeyOf(
  bot: ProcessorBot,
  prompt: FilledBotPrompt,
  origin: BotPromptOrigin,
): string {
  if (origin === 'local') return buildLocalBotSessionScopeKey(bot.id);
  if (origin === 'remote') {
    const device = prompt.remote?.mobileDeviceId || prompt.sender || 'mobile';
    return buildRemoteBotSessionScopeKey(device, bot.id);
  }
  const binding = bot.channel_binding;
  return buildBotSessionScopeKey(
    prompt.channelId || binding?.channel_id || 'bot',
    prompt.chatId || binding?.chat_id || 'default',
  );
}

/** The goal fields of a prompt's metadata; only goal prompts carry any. */
export function goalMetadata(metadata: BotPromptMetadata | null | undefined): GoalContinuationMetadata | null {
  const { kind, sessionId, goalCreatedAt, goal } = metadata ?? {};
  if (kind !== 'goal' || !sessionId || !goalCreatedAt || !goal) return null;
  return { kind, sessionId, goalCreatedAt, goal };
}

export function localKey(botId: string, conversationId: string | null | undefined): string {
  return `${botId}:${conversationId || 'default'}`;
}
