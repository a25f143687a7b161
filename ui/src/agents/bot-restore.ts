// Joining the stored agents with the backend's live ones, handing stored agents back to it.
import { invoke } from '../lib/backend';
import type { BotInfo, BotRecord, RestoreBotParams } from './bot-types';
import { readStoredBots, resolveWorkspaceMode, type StoredBot } from './bot-rows';

export type FolderIssue = 'workspace' | 'access';

export const WORKSPACE_MISSING_MESSAGE = 'Choose a work folder on this device, then start this agent.';
export const ACCESS_MISSING_MESSAGE = 'Review folder access on this device, then start this agent.';
const RESTORE_FAILED_PREFIX = 'This agent could not start on this device.';

export interface LoadedBots {
  bots: BotRecord[];
  names: Record<string, string>;
  /** Agents shown in error because a folder is missing here. */
  folderIssues: Record<string, FolderIssue>;
  /** The ids the backend knows. */
  liveIds: string[];
  databaseRead: boolean;
}

function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === 'string' ? error : '';
}

/** Whether the backend refused because it does not know the agent. */
export function isBotNotFound(error: unknown, botId: string): boolean {
  const text = errorText(error);
  return text.includes(botId) && text.includes('not found');
}

async function isDirectory(path: string): Promise<boolean> {
  try {
    const status = await invoke('workspace_path_status', { path });
    return status.exists && status.isDirectory;
  } catch {
    return false;
  }
}

/** The missing folder of a stored agent, or null when every folder is here. */
export async function checkBotFolders(record: BotRecord): Promise<FolderIssue | null> {
  if (record.workspace_mode === 'custom') {
    const workspace = record.workspace_path?.trim();
    if (!workspace || !(await isDirectory(workspace))) return 'workspace';
  }
  for (const entry of record.directory_access) {
    if (!(await isDirectory(entry.path))) return 'access';
  }
  return null;
}

export function folderIssueMessage(issue: FolderIssue): string {
  return issue === 'workspace' ? WORKSPACE_MISSING_MESSAGE : ACCESS_MISSING_MESSAGE;
}

/** What `restore_bot` is given for a stored agent. */
export function restoreParamsOf(record: BotRecord, status: RestoreBotParams['status']): RestoreBotParams {
  return {
    id: record.id,
    status,
    workspace_path: record.workspace_mode === 'managed' ? null : record.workspace_path,
    directory_access: record.directory_access,
    custom_instructions: record.custom_instructions,
    provider_id: record.provider_id,
    model: record.model,
    working_style: record.working_style,
    runtime_id: record.runtime_id,
    approval_mode: record.approval_mode,
    shell_access_enabled: record.shell_access_enabled,
    container_network_mode:
      record.container_network_mode === 'proxy_enforced'
        ? 'proxy_enforced'
        : record.container_network_enabled
          ? 'direct'
          : 'off',
    container_network_enabled: record.container_network_enabled,
    web_access_enabled: record.web_access_enabled,
    container_image: record.container_image,
    container_environment: record.container_environment,
    container_cpu_limit: record.container_cpu_limit,
    container_memory_limit_mb: record.container_memory_limit_mb,
    data_protection_enabled: record.data_protection_enabled,
    data_protection_tool_outputs_enabled: record.data_protection_tool_outputs_enabled,
    computer_use_enabled: record.computer_use_enabled,
    search_lens_enabled: record.search_lens_enabled,
    channel_binding: record.channel_binding
      ? {
          channel_id: record.channel_binding.channel_id,
          platform: record.channel_binding.platform,
          chat_id: record.channel_binding.chat_id,
          trigger_word: record.channel_binding.trigger_word,
          sender_group_ids: record.channel_binding.sender_group_ids,
        }
      : null,
    created_at: record.created_at,
    updated_at: record.updated_at,
  };
}

/** The backend's record with the stored workspace mode and the binding's route. */
export function withStoredExtras(info: BotInfo, stored: BotRecord | undefined): BotRecord {
  const binding = info.channel_binding
    ? { ...info.channel_binding, channel_preset_id: stored?.channel_binding?.channel_preset_id ?? null }
    : null;
  return {
    ...info,
    channel_binding: binding,
    workspace_mode: resolveWorkspaceMode(stored?.workspace_mode, info.workspace_path, info.id),
  };
}

/** Restores one stored agent; a failure leaves it in error with the reason. */
async function restoreStoredBot(
  record: BotRecord,
): Promise<{ record: BotRecord; issue: FolderIssue | null }> {
  const issue = await checkBotFolders(record);
  if (issue) {
    return { record: { ...record, status: 'error', last_error: folderIssueMessage(issue) }, issue };
  }
  try {
    const info = await invoke('restore_bot', { params: restoreParamsOf(record, record.status) });
    return { record: withStoredExtras(info, record), issue: null };
  } catch (error) {
    const message = errorText(error).trim();
    const reason = message
      ? `${RESTORE_FAILED_PREFIX} ${message}`
      : `${RESTORE_FAILED_PREFIX} Check its setup, then start it again.`;
    return { record: { ...record, status: 'error', last_error: reason }, issue: null };
  }
}

/**
 * The backend's agents and every stored one: stored agents that should run and that the backend
 * does not know are restored (each on its own, a failure never stopping the others); stopped ones
 * are listed as they are.
 */
export async function loadAndRestoreBots(): Promise<LoadedBots> {
  const live = await invoke('list_bots').catch(() => [] as BotInfo[]);
  let stored: StoredBot[] = [];
  let databaseRead = false;
  try {
    stored = await readStoredBots();
    databaseRead = true;
  } catch (error) {
    console.error('[agents] failed to read the stored agents', error);
  }
  const storedById = new Map(stored.map((bot) => [bot.record.id, bot.record]));
  const liveIds = new Set(live.map((info) => info.id));
  const bots = live.map((info) => withStoredExtras(info, storedById.get(info.id)));
  const folderIssues: Record<string, FolderIssue> = {};
  const pending = stored.filter((bot) => !liveIds.has(bot.record.id));
  const restored = await Promise.all(
    pending.map(async ({ record }) => {
      if (record.status === 'stopped') return { record, issue: null };
      const outcome = await restoreStoredBot(record);
      if (outcome.issue === null && outcome.record.status !== 'error') liveIds.add(record.id);
      return outcome;
    }),
  );
  for (const { record, issue } of restored) {
    bots.push(record);
    if (issue) folderIssues[record.id] = issue;
  }
  const names: Record<string, string> = {};
  for (const bot of stored) if (bot.name?.trim()) names[bot.record.id] = bot.name.trim();
  return { bots, names, folderIssues, liveIds: [...liveIds], databaseRead };
}
