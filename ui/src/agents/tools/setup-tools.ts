// The one-shot set-up tools of a chat: connect a platform's channel, make a sender group for the
// named senders and create an agent bound to one chat, all through the stores. A set-up that
// fails removes what it made: the agent's group and a channel it saved.
import {
  type BuiltinToolRegistration,
  type JsonObject,
  TOOL,
  type ToolCall,
  type ToolCallResult,
  type ToolDefinition,
} from '../../tools';
import { useAgentsStore } from '../agents-store';
import { prefixedChatId } from '../channel-binding';
import { useChannelsStore } from '../channels/channels-store';
import { platformInfo } from '../channels/platforms';
import { useSenderGroupsStore } from '../channels/sender-groups-store';
import { ANYONE_GROUP_ID } from '../../data/sender-groups';
import { agentSummary, settingsFromInput } from './agent-tool-inputs';
import { channelSummary, connectPlatformChannel } from './channel-tools';

interface SetupPlatform {
  tool: string;
  platform: string;
  chatKey: string;
  /** Null for a platform that pairs instead. */
  tokenKey: string | null;
  missing: string;
  description: string;
}

const SETUPS: readonly SetupPlatform[] = [
  {
    tool: TOOL.setup_discord_channel,
    platform: 'discord',
    chatKey: 'channel_id',
    tokenKey: 'bot_token',
    missing: 'setup_discord_channel requires bot_token, channel_id, and workspace_path.',
    description: 'Connect Discord and create an agent bound to one Discord channel in one step.',
  },
  {
    tool: TOOL.setup_telegram_channel,
    platform: 'telegram',
    chatKey: 'chat_id',
    tokenKey: 'bot_token',
    missing: 'setup_telegram_channel requires bot_token, chat_id, and workspace_path.',
    description: 'Connect Telegram and create an agent bound to one Telegram chat in one step.',
  },
  {
    tool: TOOL.setup_whatsapp_channel,
    platform: 'whatsapp',
    chatKey: 'chat_jid',
    tokenKey: null,
    missing: 'setup_whatsapp_channel requires chat_jid and workspace_path.',
    description: 'Start WhatsApp pairing and create an agent bound to one chat JID in one step.',
  },
];

const text = (description?: string) => ({ type: 'string', ...(description ? { description } : {}) });
const flag = { type: 'boolean' };
const pretty = (value: unknown) => JSON.stringify(value, null, 2);
const textOf = (value: unknown) => (typeof value === 'string' && value.trim() ? value.trim() : null);

function definitionOf(setup: SetupPlatform): ToolDefinition {
  const properties: JsonObject = {
    [setup.chatKey]: text('The chat the agent answers in.'),
    workspace_path: text('Absolute path to the project workspace.'),
    saved_channel_id: text('A saved channel to reuse.'),
    name: text('Name of the channel.'),
    bot_name: text('Name of the agent.'),
    sender_ids: { type: 'array', items: { type: 'string' }, description: 'Senders allowed to write; omit for anyone.' },
    working_style: text(),
    runtime_id: { type: 'string', enum: ['host', 'container'] },
    approval_mode: { type: 'string', enum: ['guided', 'balanced', 'full'] },
    shell_access_enabled: flag,
    container_network_mode: { type: 'string', enum: ['off', 'direct', 'proxy_enforced'] },
    container_network_enabled: flag,
    web_access_enabled: flag,
    data_protection_enabled: flag,
    data_protection_tool_outputs_enabled: flag,
  };
  if (setup.tokenKey) properties[setup.tokenKey] = text('Bot token.');
  if (setup.platform === 'discord') properties.trigger_word = text('Word that wakes the agent.');
  const required = [...(setup.tokenKey ? [setup.tokenKey] : []), setup.chatKey, 'workspace_path'];
  return {
    name: setup.tool,
    description: setup.description,
    input_schema: { type: 'object', properties, required },
  };
}

/** The sender identities "{platform}:{channel}:{sender}" of the given ids, without repeats. */
export function setupSenderIdentities(platform: string, channelId: string, senderIds: unknown): string[] {
  if (!Array.isArray(senderIds)) return [];
  const ids = senderIds.map(textOf).filter((id): id is string => id !== null);
  return [...new Set(ids.map((id) => `${platform.trim().toLowerCase()}:${channelId.trim()}:${id}`))];
}

async function runSetup(setup: SetupPlatform, call: ToolCall): Promise<ToolCallResult> {
  const fail = (content: string): ToolCallResult => ({ toolCallId: call.id, content, isError: true });
  const input = call.input;
  const chat = textOf(input[setup.chatKey]);
  const token = setup.tokenKey ? textOf(input[setup.tokenKey]) : null;
  const workspace = textOf(input.workspace_path);
  if (!chat || !workspace || (setup.tokenKey && !token)) return fail(setup.missing);

  const connected = await connectPlatformChannel({
    platform: setup.platform,
    savedId: textOf(input.saved_channel_id),
    token,
    name: textOf(input.name),
    ...(setup.platform === 'discord' && 'trigger_word' in input
      ? { triggerWord: textOf(input.trigger_word) }
      : {}),
  });
  if (typeof connected === 'string') return fail(connected);
  const { channel } = connected;

  const groups = useSenderGroupsStore.getState();
  const identities = setupSenderIdentities(setup.platform, channel.id, input.sender_ids);
  const label = platformInfo(setup.platform)?.label ?? setup.platform;
  const group =
    identities.length > 0
      ? await groups.addSenderGroup({
          name: `${label} ${chat}`,
          members: identities.map((senderIdentity) => ({ senderIdentity, label: null })),
        })
      : null;
  const senderGroupIds = [group?.id ?? ANYONE_GROUP_ID];
  try {
    const created = await useAgentsStore.getState().createBot({
      ...settingsFromInput({ ...input, workspace_path: workspace }),
      name: textOf(input.bot_name),
      channel_binding: {
        channel_id: channel.id,
        platform: setup.platform,
        chat_id: setup.platform === 'whatsapp' ? chat : prefixedChatId(setup.platform, chat),
        trigger_word: null,
        sender_group_ids: senderGroupIds,
      },
    });
    const agents = useAgentsStore.getState();
    const bot = agents.bots.find((candidate) => candidate.id === created.id) ?? created;
    return {
      toolCallId: call.id,
      content: pretty({
        channel: channelSummary(channel),
        bot: agentSummary(bot, agents.names),
        sender_group_ids: senderGroupIds,
      }),
      isError: false,
    };
  } catch (error) {
    if (group) await groups.removeSenderGroup(group.id);
    if (connected.added) await useChannelsStore.getState().removeChannel(channel.id);
    throw error;
  }
}

/** The three set-up tools, each with its definition. */
export function setupTools(): BuiltinToolRegistration[] {
  return SETUPS.map((setup) => ({
    name: setup.tool,
    definition: definitionOf(setup),
    backendCommands: ['update_bot_config'],
    execute: (call) => runSetup(setup, call),
  }));
}
