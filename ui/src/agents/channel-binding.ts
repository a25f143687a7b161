// The checks a chat binding passes when an agent is saved from the window.
import type { ChannelBinding } from './bot-types';
import type { CreateBotInput } from './agents-store';

const CHAT_PREFIXES: Record<string, string> = {
  telegram: 'tg:',
  discord: 'discord:',
  whatsapp: 'wa:',
  vesk_mobile: 'vesk-mobile:',
};

/** The chat id with its platform's prefix; the phone platform's empty address is all devices. */
export function prefixedChatId(platform: string, chatId: string): string {
  const prefix = CHAT_PREFIXES[platform] ?? '';
  const address = chatId.trim();
  if (prefix && address.startsWith(prefix)) return address;
  if (platform === 'vesk_mobile' && address === '') return `${prefix}all-devices`;
  return `${prefix}${address}`;
}

/** The input with its binding checked and prefixed; throws the refusal as an Error. */
export function checkedBindingInput<T extends CreateBotInput>(input: T): T {
  const binding = input.channel_binding;
  if (!binding) return input;
  if (!binding.channel_id.trim() || !binding.platform.trim() || !binding.chat_id.trim()) {
    throw new Error('Agents need a connected chat.');
  }
  if (!input.provider_id?.trim() || !input.model?.trim()) {
    throw new Error('Agents with a connected chat need an explicit provider and model.');
  }
  const prefixed: ChannelBinding = {
    ...binding,
    chat_id: prefixedChatId(binding.platform, binding.chat_id),
  };
  return { ...input, channel_binding: prefixed };
}
