// Which agents and routes list a sender group: such a group cannot be deleted.
import { botDisplayName } from '../agent-names';
import type { BotRecord } from '../bot-types';
import type { RemoteRoute } from './route-rules';

export const REMOVE_FROM_AGENTS_FIRST = 'Remove from agents first';

export interface SenderGroupUse {
  /** The names of the agents whose binding lists the group. */
  agents: string[];
  /** Whether an agent or a route lists it. */
  inUse: boolean;
}

export function senderGroupUse(
  groupId: string,
  bots: readonly BotRecord[],
  names: Record<string, string>,
  routes: readonly RemoteRoute[],
): SenderGroupUse {
  const lists = (ids: readonly string[] | undefined) =>
    (ids ?? []).some((id) => id.toLowerCase() === groupId.toLowerCase());
  const agents = bots
    .filter((bot) => lists(bot.channel_binding?.sender_group_ids))
    .map((bot) => botDisplayName(bot, names, 'Untitled agent'));
  return { agents, inUse: agents.length > 0 || routes.some((route) => lists(route.senderGroupIds)) };
}

/** "Used by {n} agent" or "… agents". */
export function usedByText(agents: number): string {
  return `Used by ${agents} ${agents === 1 ? 'agent' : 'agents'}`;
}
