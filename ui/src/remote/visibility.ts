// What a paired device may see: a phone sees the agents bound to "vesk_mobile" and their
// conversations (and its own remote ones); a linked desktop sees everything.
import type { Conversation } from '../data/conversations';
import type { ProcessorBot } from '../agents';

export const MOBILE_PLATFORM = 'vesk_mobile';

/** The device a request came from, as the relay's device list knows it. */
export interface RemoteClient {
  deviceId: string;
  /** A linked desktop: sees all agents and conversations. */
  fullScope: boolean;
}

export function remoteScopePrefix(deviceId: string): string {
  return `remote::${deviceId}::`;
}

export function visibleAgents<T extends Pick<ProcessorBot, 'channel_binding'>>(
  client: RemoteClient,
  agents: readonly T[],
): T[] {
  if (client.fullScope) return [...agents];
  return agents.filter((agent) => agent.channel_binding?.platform === MOBILE_PLATFORM);
}

/** The agent a conversation's remote scope key names, or null. */
export function scopedAgentId(conversation: Pick<Conversation, 'sessionScopeKey'>): string | null {
  const match = /^remote::[^:]*::(.+)$/.exec(conversation.sessionScopeKey ?? '');
  return match ? match[1]! : null;
}

export function isConversationVisible(
  client: RemoteClient,
  conversation: Pick<Conversation, 'botId' | 'sessionScopeKey'>,
  visibleAgentIds: ReadonlySet<string>,
): boolean {
  if (client.fullScope) return true;
  if (conversation.botId && visibleAgentIds.has(conversation.botId)) return true;
  return (conversation.sessionScopeKey ?? '').startsWith(remoteScopePrefix(client.deviceId));
}
