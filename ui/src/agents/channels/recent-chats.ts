// The chats a WhatsApp route can point at: the user's own chat, as its latest messages show it.
import type { ChannelMessageEvent } from './channel-commands';
import { bareAddress } from './route-rules';

export interface RecentChat {
  /** Without its platform prefix, as the destination field takes it. */
  address: string;
  label: string;
  preview: string;
}

const RECENT_CHATS_SHOWN = 5;

/** The connection's latest self-chat messages, newest first, one per chat. */
export function whatsappRecentChats(
  inbound: readonly ChannelMessageEvent[],
  connectionId: string | null,
): RecentChat[] {
  const chats: RecentChat[] = [];
  for (const message of [...inbound].reverse()) {
    if (chats.length === RECENT_CHATS_SHOWN) break;
    if (message.platform !== 'whatsapp' || !message.is_self_chat) continue;
    if (message.channel_id !== connectionId) continue;
    const address = bareAddress(message.chat_id);
    if (!address || chats.some((chat) => chat.address === address)) continue;
    chats.push({
      address,
      label: message.sender_name.trim() || message.sender.trim() || 'Recent chat',
      preview: message.prompt,
    });
  }
  return chats;
}
