// The channel and sender-group tools of a chat, through the channels and sender-groups stores.
// Tokens are never part of an answer.
import { queueChannelText } from '../../data/channel-outbox';
import { useConversationsStore } from '../../data/conversations-store';
import type { SenderGroupInput } from '../../data/sender-groups';
import { errorMessage, invoke } from '../../lib/backend';
import type {
  BuiltinToolRegistration,
  JsonObject,
  ToolCall,
  ToolCallResult,
  ToolExecutionContext,
} from '../../tools';
import { useChannelsStore } from '../channels/channels-store';
import { platformInfo } from '../channels/platforms';
import type { ChannelConnection } from '../channels/route-rules';
import { useSenderGroupsStore } from '../channels/sender-groups-store';
import { CHANNEL_TOOL_DEFINITIONS } from './channel-tool-definitions';

const CHAT_PLATFORMS = ['discord', 'telegram', 'whatsapp'];
const CONFIGURE_ACTIONS = ['create', 'update', 'delete', 'connect', 'disconnect'];

const pretty = (value: unknown) => JSON.stringify(value, null, 2);
const textOf = (value: unknown) => (typeof value === 'string' && value.trim() ? value.trim() : null);
const has = (input: JsonObject, key: string) => Object.prototype.hasOwnProperty.call(input, key);
const channels = () => useChannelsStore.getState();
const labelOf = (platform: string) => platformInfo(platform)?.label ?? platform;

const answer = (call: ToolCall, content: string, isError = false): ToolCallResult => ({
  toolCallId: call.id,
  content,
  isError,
});

/** What the tools show of a channel. */
export function channelSummary(channel: ChannelConnection): JsonObject {
  return {
    id: channel.id,
    name: channel.name,
    platform: channel.platform,
    connected: channel.connected,
    bot_name: channel.botName,
    error: channel.error,
    pending: channel.pending,
    trigger_word: channel.triggerWord,
  };
}

async function savedChannel(id: string): Promise<ChannelConnection | null> {
  await channels().loadChannels();
  return channels().connections.find((channel) => channel.id === id) ?? null;
}

async function current(id: string): Promise<ChannelConnection> {
  const channel = channels().connections.find((candidate) => candidate.id === id);
  if (!channel) throw new Error(`Channel ${id} not found.`);
  return channel;
}

/** What a platform connect reuses or makes. */
export interface PlatformConnect {
  platform: string;
  /** A saved channel to reuse; it must be of the same platform. */
  savedId: string | null;
  token: string | null;
  name: string | null;
  /** Absent keeps a reused channel's trigger word; null clears it. */
  triggerWord?: string | null;
}

export interface PlatformConnected {
  channel: ChannelConnection;
  /** Whether the connect saved a new channel. */
  added: boolean;
}

/**
 * The saved channel with the given name, token and trigger word, or a new one (Discord and
 * Telegram need a token then), connected. Answers the refusal's text on failure; a new channel
 * whose connect fails is not kept.
 */
export async function connectPlatformChannel(
  request: PlatformConnect,
): Promise<PlatformConnected | string> {
  const { platform } = request;
  let id: string;
  let added = false;
  if (request.savedId) {
    const saved = await savedChannel(request.savedId);
    if (!saved) return `Channel ${request.savedId} not found.`;
    if (saved.platform !== platform) {
      return `Saved channel ${saved.id} uses ${saved.platform}, not ${platform}.`;
    }
    await channels().updateChannel({
      id: saved.id,
      name: request.name ?? saved.name,
      platform,
      token: request.token ?? saved.token ?? '',
      triggerWord:
        request.triggerWord === undefined ? (saved.triggerWord ?? '') : (request.triggerWord ?? ''),
    });
    id = saved.id;
  } else {
    if (platform !== 'whatsapp' && !request.token) {
      return `A bot token is required to connect ${labelOf(platform)}.`;
    }
    const channel = await channels().addChannel({
      name: request.name ?? labelOf(platform),
      platform,
      token: request.token ?? '',
      triggerWord: request.triggerWord ?? '',
    });
    id = channel.id;
    added = true;
  }
  try {
    await channels().connectChannel(id);
  } catch (error) {
    // A channel saved only for this connect goes again.
    if (added) await channels().removeChannel(id);
    return `Failed to connect: ${errorMessage(error)}`;
  }
  return { channel: await current(id), added };
}

async function connectPlatform(
  call: ToolCall,
  input: JsonObject,
  platform: string,
): Promise<ToolCallResult> {
  const connected = await connectPlatformChannel({
    platform,
    savedId: textOf(input.channel_id),
    token: textOf(input.token),
    name: textOf(input.name),
    ...(has(input, 'trigger_word') ? { triggerWord: textOf(input.trigger_word) } : {}),
  });
  if (typeof connected === 'string') return answer(call, connected, true);
  return answer(call, pretty(channelSummary(connected.channel)));
}

async function configureChannel(call: ToolCall, input: JsonObject): Promise<ToolCallResult> {
  const action = typeof input.action === 'string' ? input.action : '';
  if (!CONFIGURE_ACTIONS.includes(action)) {
    return answer(
      call,
      'configure_channel requires action=create|update|delete|connect|disconnect.',
      true,
    );
  }
  await channels().loadChannels();
  if (action === 'create') {
    const name = textOf(input.name);
    const platform = textOf(input.platform);
    if (!name || !platform || !CHAT_PLATFORMS.includes(platform)) {
      return answer(call, 'configure_channel create requires name and platform.', true);
    }
    const channel = await channels().addChannel({
      name,
      platform,
      token: textOf(input.token) ?? '',
      triggerWord: textOf(input.trigger_word) ?? '',
    });
    return answer(call, pretty({ channel: channelSummary(channel), saved: true }));
  }
  const found = findChannel(input);
  if (typeof found === 'string') return answer(call, found, true);
  if (action === 'delete') {
    await channels().removeChannel(found.id);
    return answer(call, pretty({ id: found.id, name: found.name, deleted: true }));
  }
  if (action === 'connect') {
    try {
      await channels().connectChannel(found.id);
    } catch (error) {
      return answer(call, `Failed to connect channel '${found.name}': ${errorMessage(error)}`, true);
    }
    return answer(call, pretty({ channel: channelSummary(await current(found.id)), connected: true }));
  }
  if (action === 'disconnect') {
    await channels().disconnectChannel(found.id);
    return answer(call, pretty({ channel: channelSummary(await current(found.id)), connected: false }));
  }
  const newPlatform = textOf(input.new_platform) ?? found.platform;
  await channels().updateChannel({
    id: found.id,
    name: textOf(input.name) ?? found.name,
    platform: newPlatform,
    token: has(input, 'token') ? (textOf(input.token) ?? '') : (found.token ?? ''),
    triggerWord: has(input, 'trigger_word')
      ? (textOf(input.trigger_word) ?? '')
      : (found.triggerWord ?? ''),
  });
  return answer(call, pretty({ channel: channelSummary(await current(found.id)), saved: true }));
}

/** The channel by id, else by name without case (within `platform` when given), or why not. */
function findChannel(input: JsonObject): ChannelConnection | string {
  const saved = channels().connections;
  const id = textOf(input.channel_id);
  if (id) return saved.find((channel) => channel.id === id) ?? 'Could not find that channel.';
  const name = textOf(input.channel_name)?.toLowerCase();
  const platform = textOf(input.platform);
  const named = saved.filter(
    (channel) =>
      name !== undefined &&
      channel.name.toLowerCase() === name &&
      (!platform || channel.platform === platform),
  );
  if (named.length > 1) {
    return `Multiple channels share the name '${textOf(input.channel_name)}'. Use channel_id instead.`;
  }
  return named[0] ?? 'Could not find that channel.';
}

function groupsFromInput(value: unknown): SenderGroupInput[] | null {
  if (!Array.isArray(value)) return null;
  const groups: SenderGroupInput[] = [];
  for (const item of value) {
    if (typeof item !== 'object' || item === null || Array.isArray(item)) return null;
    const group = item as JsonObject;
    const id = textOf(group.id);
    if (!id) return null;
    const senders = [group.senders, group.sender_ids, group.sender_identities].find(Array.isArray) ?? [];
    const members = [];
    for (const sender of senders as unknown[]) {
      if (typeof sender === 'string') {
        if (sender.trim()) members.push({ senderIdentity: sender.trim(), label: null });
        continue;
      }
      const entry = typeof sender === 'object' && sender !== null ? (sender as JsonObject) : {};
      const senderId = textOf(entry.id);
      if (!senderId) return null;
      members.push({ senderIdentity: senderId, label: textOf(entry.label) });
    }
    groups.push({ id, name: textOf(group.name), builtin: group.builtin === true, members });
  }
  return groups;
}

async function listedGroups() {
  await useSenderGroupsStore.getState().loadSenderGroups();
  return useSenderGroupsStore.getState().groups.map((group) => ({
    id: group.id,
    name: group.name,
    builtin: group.builtin,
    senders: group.members.map((member) => ({ id: member.senderIdentity, label: member.label })),
  }));
}

type Body = (call: ToolCall, input: JsonObject, context: ToolExecutionContext) => Promise<ToolCallResult>;

async function listChannels(call: ToolCall): Promise<ToolCallResult> {
  await channels().loadChannels();
  const saved = channels().connections;
  if (saved.length === 0) return answer(call, 'No channels are configured.');
  return answer(call, pretty(saved.map(channelSummary)));
}

const BODIES: Record<string, Body> = {
  list_channels: listChannels,

  async add_channel(call, input) {
    const name = textOf(input.name);
    const platform = textOf(input.platform);
    if (!name || !platform || !CHAT_PLATFORMS.includes(platform)) {
      return answer(call, 'add_channel requires name and platform (discord, telegram or whatsapp).', true);
    }
    const added = await channels().addChannel({
      name,
      platform,
      token: textOf(input.token) ?? '',
      triggerWord: '',
    });
    return answer(call, `Channel "${name}" added (id: ${added.id}). Use connect_channel to activate it.`);
  },

  async connect_channel(call, input) {
    const id = textOf(input.channel_id);
    if (!id) return answer(call, 'connect_channel requires channel_id.', true);
    if (!(await savedChannel(id))) return answer(call, `Channel ${id} not found.`, true);
    try {
      await channels().connectChannel(id);
    } catch (error) {
      return answer(call, `Failed to connect: ${errorMessage(error)}`, true);
    }
    return answer(call, `Channel ${id} connected.`);
  },

  async disconnect_channel(call, input) {
    const id = textOf(input.channel_id);
    if (!id) return answer(call, 'disconnect_channel requires channel_id.', true);
    if (!(await savedChannel(id))) return answer(call, `Channel ${id} not found.`, true);
    await channels().disconnectChannel(id);
    return answer(call, `Channel ${id} disconnected.`);
  },

  configure_channel: configureChannel,
  connect_discord: (call, input) => connectPlatform(call, input, 'discord'),
  connect_telegram: (call, input) => connectPlatform(call, input, 'telegram'),
  connect_whatsapp: (call, input) => connectPlatform(call, input, 'whatsapp'),

  async get_channel_status(call, input) {
    const id = textOf(input.channel_id);
    if (!id) return listChannels(call);
    const channel = await savedChannel(id);
    if (!channel) return answer(call, `Channel ${id} not found.`, true);
    return answer(call, pretty(channelSummary(channel)));
  },

  async send_channel_message(call, input, context) {
    const channelId = textOf(input.channel_id);
    const chatId = textOf(input.chat_id);
    const text = textOf(input.text);
    if (!channelId || !chatId || !text) {
      return answer(call, 'send_channel_message requires channel_id, chat_id, and text.', true);
    }
    const queued = await queueChannelText({
      channelId,
      chatId,
      text,
      contextConversationId:
        context.conversationId ?? useConversationsStore.getState().activeConversationId,
    });
    if (!queued) return answer(call, 'send_channel_message could not queue the message.', true);
    return answer(call, pretty({ channel_id: channelId, chat_id: chatId, queued: true }));
  },

  async send_channel_typing(call, input) {
    const channelId = textOf(input.channel_id);
    const chatId = textOf(input.chat_id);
    if (!channelId || !chatId) {
      return answer(call, 'send_channel_typing requires channel_id and chat_id.', true);
    }
    await invoke('send_channel_typing', { channelId, chatId });
    return answer(call, pretty({ channel_id: channelId, chat_id: chatId, typing: true }));
  },

  async get_sender_groups(call) {
    return answer(call, pretty(await listedGroups()));
  },

  async set_sender_groups(call, input) {
    const groups = groupsFromInput(input.groups);
    if (!groups) {
      return answer(call, 'set_sender_groups requires a groups array of sender-group objects.', true);
    }
    try {
      await useSenderGroupsStore.getState().replaceSenderGroups(groups);
    } catch (error) {
      return answer(call, errorMessage(error), true);
    }
    return answer(call, pretty(await listedGroups()));
  },
};

/** The channel and sender-group tools, each with its definition. */
export function channelTools(): BuiltinToolRegistration[] {
  return CHANNEL_TOOL_DEFINITIONS.map((definition) => ({
    name: definition.name,
    definition,
    backendCommands: ['connect_channel', 'send_channel_typing'],
    execute: async (call, context) => {
      const body = BODIES[definition.name];
      if (!body) return answer(call, `Unknown channel tool: ${call.name}`, true);
      return body(call, call.input, context);
    },
  }));
}
