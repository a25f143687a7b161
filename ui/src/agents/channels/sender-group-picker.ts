// What the sender groups of a route read as: each group's shown name and the picker's label.
import { ANYONE_GROUP_ID, type SenderGroup } from '../../data/sender-groups';
import { normalizeSenderGroupIds } from './sender-group-ids';

export const ANYONE_IN_CHAT_LABEL = 'Anyone in this chat';

export function senderGroupName(group: Pick<SenderGroup, 'name' | 'builtin'>): string {
  return group.builtin ? ANYONE_IN_CHAT_LABEL : group.name.trim() || 'Untitled Group';
}

/** "Anyone in this chat", the one group's name, or "{n} groups" (none: "0 groups"). */
export function senderGroupsLabel(
  selected: readonly string[],
  groups: readonly Pick<SenderGroup, 'id' | 'name' | 'builtin'>[],
): string {
  const ids = normalizeSenderGroupIds(selected);
  const [id] = ids;
  if (ids.length !== 1 || id === undefined) return `${ids.length} groups`;
  if (id === ANYONE_GROUP_ID) return ANYONE_IN_CHAT_LABEL;
  const group = groups.find((candidate) => candidate.id === id);
  return group ? senderGroupName(group) : id;
}

/** The line a route's card shows about who may reach it. */
export function routeSendersLine(
  route: { senderGroupIds: readonly string[] },
  groups: readonly Pick<SenderGroup, 'id' | 'name' | 'builtin'>[],
): string {
  return `Who can use it: ${senderGroupsLabel(route.senderGroupIds, groups)}`;
}

/**
 * Said when none of a restricted route's groups lists a sender on the route's connection, so
 * every message to it is refused; null while someone can reach it.
 */
export function routeAdmitsNobodyLine(
  route: { platform: string; channelId: string; senderGroupIds: readonly string[] },
  groups: readonly Pick<SenderGroup, 'id' | 'members'>[],
): string | null {
  const ids = normalizeSenderGroupIds(route.senderGroupIds);
  if (ids.length === 0 || ids.includes(ANYONE_GROUP_ID)) return null;
  const prefix = `${route.platform.toLowerCase()}:${route.channelId}:`.toLowerCase();
  const reaches = groups.some(
    (group) =>
      ids.includes(group.id) &&
      group.members.some((member) => member.senderIdentity.toLowerCase().startsWith(prefix)),
  );
  return reaches
    ? null
    : 'Nobody can use this route: its sender groups list no sender on its connection.';
}
