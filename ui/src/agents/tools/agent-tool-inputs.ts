// How the agent tools read their inputs: the chat binding, the extra packages and the settings.
import { botDisplayName, folderName } from '../agent-names';
import type { BotConfigParams, BotRecord, ChannelBinding, ContainerEnvironment } from '../bot-types';
import { prefixedChatId } from '../channel-binding';
import type { ChannelConnection } from '../channels/route-rules';
import { platformInfo } from '../channels/platforms';
import { normalizeSenderGroupIds } from '../channels/sender-group-ids';
import { ANYONE_GROUP_ID } from '../../data/sender-groups';
import type { JsonObject } from '../../tools';

/** A refusal the tool answers as its error text. */
export class ToolInputError extends Error {}

const BINDING_KEYS = ['channel_id', 'channel_platform', 'channel_chat_id', 'trigger_word', 'sender_group_ids'];

const has = (input: JsonObject, key: string) => Object.prototype.hasOwnProperty.call(input, key);
const trimmedText = (value: unknown) => (typeof value === 'string' ? value.trim() : '');

/** The summary the tools answer: the record with its name, without what only the database keeps. */
export function agentSummary(record: BotRecord, names: Record<string, string>): JsonObject {
  const { workspace_mode: _mode, ...info } = record;
  const name = botDisplayName(record, names, '') || folderName(record.workspace_path) || null;
  return {
    ...info,
    name,
    container_network_mode: record.container_network_mode ?? 'off',
    data_protection_tool_outputs_enabled:
      record.data_protection_tool_outputs_enabled ?? record.data_protection_enabled ?? false,
  };
}

/** Discord and Telegram chats get their platform's prefix; WhatsApp JIDs stay as given. */
function boundChatId(platform: string, chatId: string): string {
  return platform === 'whatsapp' ? chatId : prefixedChatId(platform, chatId);
}

function chooseChannel(
  platform: string,
  wanted: string,
  channels: readonly ChannelConnection[],
): string {
  if (wanted) {
    if (!channels.some((channel) => channel.id === wanted)) {
      throw new ToolInputError(`Saved channel ${wanted} was not found.`);
    }
    return wanted;
  }
  const ofPlatform = channels.filter((channel) => channel.platform === platform);
  const connected = ofPlatform.filter((channel) => channel.connected);
  const only = ofPlatform.length === 1 ? ofPlatform[0] : connected.length === 1 ? connected[0] : null;
  if (only) return only.id;
  const label = platformInfo(platform)?.label ?? platform;
  throw new ToolInputError(
    `Multiple ${label} channels are configured. Provide channel_id to choose one.`,
  );
}

/**
 * The binding the inputs ask for: none with `clear_channel_binding` true, the current one when
 * no binding key is given, else the given parts over the current binding.
 */
export function bindingFromInput(
  input: JsonObject,
  current: ChannelBinding | null,
  channels: readonly ChannelConnection[],
): ChannelBinding | null {
  if (input.clear_channel_binding === true) return null;
  if (!BINDING_KEYS.some((key) => has(input, key))) return current;
  const platform = trimmedText(input.channel_platform) || current?.platform || '';
  const chatId = trimmedText(input.channel_chat_id) || current?.chat_id || '';
  if (!platform || !chatId) {
    throw new ToolInputError(
      'channel_platform and channel_chat_id are required when configuring an agent channel binding.',
    );
  }
  const wanted = trimmedText(input.channel_id) || (current?.platform === platform ? current.channel_id : '');
  const triggerWord = has(input, 'trigger_word')
    ? typeof input.trigger_word === 'string'
      ? input.trigger_word
      : null
    : (current?.trigger_word ?? null);
  // A new binding without groups is open to the chat; a current one keeps its groups, none
  // included.
  const groups = Array.isArray(input.sender_group_ids)
    ? normalizeSenderGroupIds(input.sender_group_ids.filter((id): id is string => typeof id === 'string'))
    : (current?.sender_group_ids ?? [ANYONE_GROUP_ID]);
  return {
    channel_id: chooseChannel(platform, wanted, channels),
    platform,
    chat_id: boundChatId(platform, chatId),
    trigger_word: triggerWord,
    sender_group_ids: groups,
  };
}

function packageList(value: unknown, name: string): string[] {
  if (value === undefined || value === null) return [];
  if (!Array.isArray(value)) throw new ToolInputError(`${name} must be an array of package names.`);
  if (!value.every((item) => typeof item === 'string')) {
    throw new ToolInputError(`${name} must contain only package names.`);
  }
  return value.map((item: string) => item.trim().toLowerCase()).filter((item) => item !== '');
}

/** Null empties both lists; anything but an object is refused. */
export function containerEnvironmentFrom(value: unknown): ContainerEnvironment {
  if (value === null) return { apt_packages: [], python_packages: [] };
  if (typeof value !== 'object' || Array.isArray(value)) {
    throw new ToolInputError('Expected container_environment to be an object.');
  }
  const spec = value as JsonObject;
  return {
    apt_packages: packageList(spec.apt_packages, 'apt_packages'),
    python_packages: packageList(spec.python_packages, 'python_packages'),
  };
}

const TEXT_SETTINGS = [
  'workspace_path',
  'custom_instructions',
  'provider_id',
  'model',
  'working_style',
  'runtime_id',
  'approval_mode',
  'container_network_mode',
] as const;
const FLAG_SETTINGS = [
  'shell_access_enabled',
  'container_network_enabled',
  'web_access_enabled',
  'data_protection_enabled',
  'data_protection_tool_outputs_enabled',
] as const;

/**
 * The settings the input gives: texts and switches of their own type, the image, packages and
 * limits whenever their key is present (null clears them), and the extra directories.
 */
export function settingsFromInput(input: JsonObject): BotConfigParams {
  const settings: Record<string, unknown> = {};
  for (const key of TEXT_SETTINGS) if (typeof input[key] === 'string') settings[key] = input[key];
  for (const key of FLAG_SETTINGS) if (typeof input[key] === 'boolean') settings[key] = input[key];
  if (has(input, 'container_image')) {
    settings.container_image = trimmedText(input.container_image) || null;
  }
  if (has(input, 'container_environment')) {
    settings.container_environment = containerEnvironmentFrom(input.container_environment);
  }
  if (has(input, 'container_cpu_limit')) {
    settings.container_cpu_limit =
      typeof input.container_cpu_limit === 'number' ? input.container_cpu_limit : null;
  }
  if (has(input, 'container_memory_limit_mb')) {
    const limit = input.container_memory_limit_mb;
    settings.container_memory_limit_mb =
      typeof limit === 'number' && Number.isInteger(limit) && limit >= 0 ? limit : null;
  }
  if (Array.isArray(input.directory_access)) settings.directory_access = input.directory_access;
  return settings as BotConfigParams;
}
