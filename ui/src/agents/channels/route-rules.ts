// Rules of connections and remote routes: addresses, default names, bindings and status lines.
import { ANYONE_GROUP_ID } from '../../data/sender-groups';
import type { ChannelBinding } from '../bot-types';
import { prefixedChatId } from '../channel-binding';
import { needsToken, platformInfo } from './platforms';
import { firstCodePoints } from '../../lib/code-points';

export interface ChannelConnection {
  id: string;
  name: string;
  platform: string;
  /** Held in memory only; the keychain keeps it. */
  token: string | null;
  triggerWord: string | null;
  connected: boolean;
  autoConnectEnabled: boolean;
  botName: string | null;
  error: string | null;
  pending: boolean;
}

export interface RemoteRoute {
  id: string;
  name: string;
  channelId: string;
  platform: string;
  /** With its platform prefix. */
  address: string;
  triggerWord: string | null;
  senderGroupIds: string[];
}

const PREFIXES = ['tg:', 'discord:', 'wa:', 'vesk-mobile:'];

/** The address without its platform prefix. */
export function bareAddress(address: string): string {
  const trimmed = address.trim();
  const prefix = PREFIXES.find((candidate) => trimmed.startsWith(candidate));
  return prefix ? trimmed.slice(prefix.length) : trimmed;
}

export function routeConnection(
  route: Pick<RemoteRoute, 'channelId'>,
  connections: readonly ChannelConnection[],
): ChannelConnection | null {
  return connections.find((connection) => connection.id === route.channelId) ?? null;
}

const sameGroups = (a: readonly string[], b: readonly string[]) =>
  a.length === b.length && [...a].sort().every((id, index) => id === [...b].sort()[index]);

/** Whether an agent's binding is this route's: connection, platform, chat, trigger and groups. */
export function bindingMatchesRoute(binding: ChannelBinding | null, route: RemoteRoute): boolean {
  if (!binding) return false;
  return (
    binding.channel_id === route.channelId &&
    binding.platform === route.platform &&
    bareAddress(binding.chat_id) === bareAddress(route.address) &&
    (binding.trigger_word || null) === (route.triggerWord || null) &&
    sameGroups(binding.sender_group_ids, route.senderGroupIds)
  );
}

/** The binding an agent gets from a route. */
export function bindingOfRoute(route: RemoteRoute): ChannelBinding {
  return {
    channel_id: route.channelId,
    platform: route.platform,
    chat_id: prefixedChatId(route.platform, route.address),
    trigger_word: route.triggerWord,
    sender_group_ids: route.senderGroupIds,
    channel_preset_id: route.id,
  };
}

const shortAddress = (address: string) =>
  firstCodePoints(address, 28) === address ? address : `${firstCodePoints(address, 25)}…`;

/** A route's name when the user gives none. */
export function defaultRouteName(
  platform: string,
  address: string,
  connection: Pick<ChannelConnection, 'name'> | null,
): string {
  const label = platformInfo(platform)?.label ?? platform;
  const bare = bareAddress(address);
  if (bare) return `${label} ${shortAddress(bare)}`;
  if (connection?.name.trim()) return `${connection.name.trim()} Route`;
  return `${label} Route`;
}

/** A new connection's name: the given one, else the platform's default, else "Connection". */
export function connectionName(name: string, platform: string): string {
  return name.trim() || platformInfo(platform)?.defaultConnectionName || 'Connection';
}

/** What the user can do after a connection failed to connect. */
export function connectFailureHint(platform: string): string {
  return needsToken(platform) ? 'Check the bot token and try again.' : 'Try again.';
}

/** The connection's status line: the first that applies. */
export function connectionStatusLine(connection: ChannelConnection): string {
  if (connection.error) return connection.error;
  if (connection.pending && connection.platform === 'whatsapp') return 'Waiting for QR scan.';
  if (connection.pending) return 'Connecting...';
  if (connection.connected) {
    return connection.botName ? `Connected as @${connection.botName}` : 'Connected and ready.';
  }
  if (needsToken(connection.platform) && !connection.token) {
    return 'Needs a token before it can connect.';
  }
  return 'Needs to be connected.';
}

/** Choosing "anyone" clears the others; clearing every group means anyone. */
export function toggleRouteGroup(selected: readonly string[], id: string): string[] {
  if (id === ANYONE_GROUP_ID) return [ANYONE_GROUP_ID];
  const others = selected.filter((groupId) => groupId !== ANYONE_GROUP_ID);
  const next = others.includes(id) ? others.filter((groupId) => groupId !== id) : [...others, id];
  return next.length > 0 ? next : [ANYONE_GROUP_ID];
}

/** What a route offers an agent: the chat it listens to, or the connection it waits for. */
export function routeReachHint(route: RemoteRoute, connections: readonly ChannelConnection[]): string {
  const label = platformInfo(route.platform)?.label ?? route.platform;
  return routeConnection(route, connections)?.connected
    ? `${label} messages sent to ${route.address} will reach this agent.`
    : `Connect ${label} before this route can receive messages.`;
}
