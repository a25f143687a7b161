// The recent inbound chat messages the Remote Routes settings list, kept in the app database so
// that a restart does not empty the list.
import { getSetting, setSetting } from '../../data/settings';
import { isJsonRecord } from '../../lib/json-record';
import type { ChannelMessageEvent } from './channel-commands';

export const RECENT_MESSAGES_SETTING = 'remote_routes.recent_messages';

const isMessage = (value: unknown): value is ChannelMessageEvent =>
  isJsonRecord(value) &&
  typeof value.channel_id === 'string' &&
  typeof value.chat_id === 'string' &&
  typeof value.prompt === 'string';

/** The saved messages, oldest first; none when the row is missing or unreadable. */
export async function readRecentMessages(): Promise<ChannelMessageEvent[]> {
  const saved = await getSetting(RECENT_MESSAGES_SETTING).catch(() => null);
  return Array.isArray(saved) ? saved.filter(isMessage) : [];
}

export function saveRecentMessages(messages: readonly ChannelMessageEvent[]): Promise<void> {
  return setSetting(RECENT_MESSAGES_SETTING, messages);
}
