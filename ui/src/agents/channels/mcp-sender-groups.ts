// Sender groups an outside MCP client sets: they replace the interface's own.
import { useSenderGroupsStore } from './sender-groups-store';

export const SET_SENDER_GROUPS_EVENT = 'mcp-server:set-sender-groups';

export interface McpSenderGroups {
  groups: { id: string; name: string | null; sender_identities: string[]; builtin: boolean }[];
}

export async function replaceSenderGroupsFromMcp(
  payload: McpSenderGroups,
  log: (message: string) => void,
): Promise<void> {
  const groups = payload.groups.map((group) => ({
    id: group.id,
    name: group.name,
    builtin: Boolean(group.builtin),
    members: group.sender_identities.map((identity) => ({ senderIdentity: identity, label: null })),
  }));
  await useSenderGroupsStore.getState().replaceSenderGroups(groups);
  log(`[bot-processor] sender groups updated via MCP: ${groups.length} groups`);
}
