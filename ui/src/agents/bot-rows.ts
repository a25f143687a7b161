// The `bots` rows and their chat bindings as the interface stores them.
import { getAppDb } from '../data/app-db';
import { normalizeDirectoryAccess, readStoredDirectoryAccess } from '../data/directory-access';
import type { SqlRunner } from '../data/sql-session';
import { parseStoredJson } from '../data/stored-json';
import { SQL_NOW } from '../data/time';
import type { DirectoryAccessEntry } from '../tools';
import {
  type BotRecord,
  type BotStatus,
  type ChannelBinding,
  type ContainerEnvironment,
  type ContainerNetworkMode,
  type WorkspaceMode,
  HOST_RUNTIME_ID,
} from './bot-types';
import { readContainerEnvironment } from './container-setup';

/** A stored agent: its record as far as the row tells it, and its saved name. */
export interface StoredBot {
  name: string | null;
  record: BotRecord;
}

interface BotRow extends Record<string, unknown> {
  id: string;
  name: string | null;
  status: string;
  workspace_mode: string | null;
  workspace_path: string | null;
  directory_access_json: string | null;
  custom_instructions: string | null;
  provider_id: string | null;
  model: string | null;
  working_style: string | null;
  runtime_id: string | null;
  approval_mode: string | null;
  shell_access_enabled: number;
  container_network_mode: string | null;
  container_network_enabled: number;
  web_access_enabled: number;
  data_protection_enabled: number;
  data_protection_tool_outputs_enabled: number;
  computer_use_enabled: number;
  search_lens_enabled: number;
  container_image: string | null;
  container_environment_json: string | null;
  container_cpu_limit: number | null;
  container_memory_limit_mb: number | null;
  created_at: string;
  updated_at: string;
}

interface BindingRow extends Record<string, unknown> {
  id: string;
  bot_id: string;
  channel_id: string;
  channel_preset_id: string | null;
  platform: string;
  external_chat_id: string;
  trigger_word: string | null;
  is_primary: number;
}

const STATUSES: readonly BotStatus[] = ['starting', 'ready', 'processing', 'resumable', 'stopped', 'error'];
const NETWORK_MODES: readonly ContainerNetworkMode[] = ['off', 'direct', 'proxy_enforced'];

/** Whether the path is the agent's managed workspace: it ends in `workspaces/{id}`. */
export function isManagedBotWorkspace(path: string, botId: string): boolean {
  const components = path.trim().split(/[\\/]+/).filter(Boolean);
  const [workspaces, folder] = components.slice(-2);
  return workspaces === 'workspaces' && folder === botId.trim() && botId.trim() !== '';
}

/** The stored mode when it is one, else what the workspace says. */
export function resolveWorkspaceMode(
  stored: string | null | undefined,
  workspacePath: string | null,
  botId: string,
): WorkspaceMode {
  if (stored === 'managed' || stored === 'custom') return stored;
  if (workspacePath?.trim() && isManagedBotWorkspace(workspacePath, botId)) return 'managed';
  return workspacePath?.trim() ? 'custom' : 'managed';
}

const flag = (value: unknown) => Number(value) === 1;

function recordOf(row: BotRow, binding: ChannelBinding | null): BotRecord {
  const workspace = row.workspace_path?.trim() ? row.workspace_path : null;
  return {
    id: row.id,
    status: STATUSES.includes(row.status as BotStatus) ? (row.status as BotStatus) : 'ready',
    last_error: null,
    workspace_mode: resolveWorkspaceMode(row.workspace_mode, workspace, row.id),
    workspace_path: workspace,
    directory_access: normalizeDirectoryAccess(
      readStoredDirectoryAccess(row.directory_access_json),
      workspace,
    ),
    custom_instructions: row.custom_instructions,
    provider_id: row.provider_id,
    model: row.model,
    working_style: row.working_style,
    runtime_id: row.runtime_id ?? HOST_RUNTIME_ID,
    approval_mode: row.approval_mode ?? 'balanced',
    shell_access_enabled: flag(row.shell_access_enabled),
    container_network_mode: NETWORK_MODES.includes(row.container_network_mode as ContainerNetworkMode)
      ? (row.container_network_mode as ContainerNetworkMode)
      : 'off',
    container_network_enabled: flag(row.container_network_enabled),
    web_access_enabled: flag(row.web_access_enabled),
    container_image: row.container_image,
    container_environment: readContainerEnvironment(parseStoredJson(row.container_environment_json)),
    container_cpu_limit: row.container_cpu_limit,
    container_memory_limit_mb: row.container_memory_limit_mb,
    data_protection_enabled: flag(row.data_protection_enabled),
    data_protection_tool_outputs_enabled: flag(row.data_protection_tool_outputs_enabled),
    computer_use_enabled: flag(row.computer_use_enabled),
    search_lens_enabled: flag(row.search_lens_enabled),
    queue_length: 0,
    queued_prompt_previews: [],
    current_prompt: null,
    channel_binding: binding,
    created_at: row.created_at,
    updated_at: row.updated_at,
  };
}

/** The binding an agent answers in: the last primary one, else its first. */
function chosenBinding(bindings: readonly BindingRow[]): BindingRow | undefined {
  const primary = bindings.filter((binding) => Number(binding.is_primary) === 1);
  return primary.length > 0 ? primary[primary.length - 1] : bindings[0];
}

/** Every stored agent, newest first, with its binding and that binding's sender groups. */
export async function readStoredBots(): Promise<StoredBot[]> {
  const db = await getAppDb();
  const rows = await db.select<BotRow>('SELECT * FROM bots ORDER BY created_at DESC, id');
  const bindings = await db.select<BindingRow>(
    `SELECT id, bot_id, channel_id, channel_preset_id, platform, external_chat_id, trigger_word,
       is_primary FROM bot_bindings ORDER BY is_primary DESC, created_at, id`,
  );
  const groups = await db.select<{ binding_id: string; sender_group_id: string }>(
    'SELECT binding_id, sender_group_id FROM bot_binding_sender_groups ORDER BY lower(sender_group_id)',
  );
  return rows.map((row) => {
    const binding = chosenBinding(bindings.filter((candidate) => candidate.bot_id === row.id));
    const senderGroups = binding
      ? groups.filter((group) => group.binding_id === binding.id).map((group) => group.sender_group_id)
      : [];
    const channel: ChannelBinding | null = binding
      ? {
          channel_id: binding.channel_id,
          platform: binding.platform,
          chat_id: binding.external_chat_id,
          trigger_word: binding.trigger_word,
          // Groups deleted under the binding leave it closed to everyone, never open.
          sender_group_ids: senderGroups,
          channel_preset_id: binding.channel_preset_id,
        }
      : null;
    return { name: row.name, record: recordOf(row, channel) };
  });
}

/** What writing an agent takes; an absent flag, image, environment or limit keeps the stored one. */
export interface BotWrite {
  id: string;
  name?: string | null;
  status: BotStatus;
  workspace_mode: WorkspaceMode;
  workspace_path: string | null;
  directory_access: DirectoryAccessEntry[];
  custom_instructions: string | null;
  provider_id: string | null;
  model: string | null;
  working_style: string | null;
  runtime_id?: string | null;
  approval_mode?: string | null;
  shell_access_enabled?: boolean;
  container_network_mode?: ContainerNetworkMode;
  container_network_enabled?: boolean;
  web_access_enabled?: boolean;
  container_image?: string | null;
  container_environment?: ContainerEnvironment;
  container_cpu_limit?: number | null;
  container_memory_limit_mb?: number | null;
  data_protection_enabled?: boolean;
  data_protection_tool_outputs_enabled?: boolean;
  computer_use_enabled?: boolean;
  search_lens_enabled?: boolean;
  /** Present (even null) replaces the agent's bindings. */
  channel_binding?: ChannelBinding | null;
}

const bit = (value: boolean | undefined) => (value === undefined ? null : value ? 1 : 0);

/** Upserts the agent and, when the write carries a binding field, replaces its bindings. */
export async function writeBot(bot: BotWrite): Promise<void> {
  const db = await getAppDb();
  await db.transaction(async (tx) => {
    await upsertBotRow(tx, bot);
    if ('channel_binding' in bot) await replaceBinding(tx, bot.id, bot.channel_binding ?? null);
  });
}

async function upsertBotRow(tx: SqlRunner, bot: BotWrite): Promise<void> {
  const workspace = bot.workspace_path?.trim() ? bot.workspace_path.trim() : null;
  const imageGiven = 'container_image' in bot;
  const image = bot.container_image?.trim() ? bot.container_image.trim() : null;
  const toolOutputs =
    bot.data_protection_tool_outputs_enabled ?? (bot.data_protection_enabled ? true : undefined);
  const limitsGiven = 'container_cpu_limit' in bot || 'container_memory_limit_mb' in bot;
  await tx.execute(
    `INSERT INTO bots (id, name, status, workspace_mode, workspace_path, directory_access_json,
       custom_instructions, provider_id, model, working_style, runtime_id, approval_mode,
       shell_access_enabled, container_network_mode, container_network_enabled, web_access_enabled,
       data_protection_enabled, data_protection_tool_outputs_enabled, computer_use_enabled,
       search_lens_enabled, container_image, container_environment_json, container_cpu_limit,
       container_memory_limit_mb, created_at, updated_at)
     VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12,
       COALESCE($13, 0), COALESCE($14, 'off'), COALESCE($15, 0), COALESCE($16, 0),
       COALESCE($17, 0), COALESCE($18, 0), COALESCE($19, 0), COALESCE($20, 0),
       $21, COALESCE($22, '{"apt_packages":[],"python_packages":[]}'), $23, $24, ${SQL_NOW}, ${SQL_NOW})
     ON CONFLICT(id) DO UPDATE SET
       name = COALESCE(excluded.name, bots.name),
       status = excluded.status,
       workspace_mode = excluded.workspace_mode,
       workspace_path = excluded.workspace_path,
       directory_access_json = excluded.directory_access_json,
       custom_instructions = excluded.custom_instructions,
       provider_id = excluded.provider_id,
       model = excluded.model,
       working_style = excluded.working_style,
       runtime_id = excluded.runtime_id,
       approval_mode = excluded.approval_mode,
       shell_access_enabled = COALESCE($13, bots.shell_access_enabled),
       container_network_mode = COALESCE($14, bots.container_network_mode),
       container_network_enabled = COALESCE($15, bots.container_network_enabled),
       web_access_enabled = COALESCE($16, bots.web_access_enabled),
       data_protection_enabled = COALESCE($17, bots.data_protection_enabled),
       data_protection_tool_outputs_enabled = COALESCE($18, bots.data_protection_tool_outputs_enabled),
       computer_use_enabled = COALESCE($19, bots.computer_use_enabled),
       search_lens_enabled = COALESCE($20, bots.search_lens_enabled),
       container_image = CASE WHEN $25 = 1 THEN $21 ELSE bots.container_image END,
       container_environment_json = COALESCE($22, bots.container_environment_json),
       container_cpu_limit = CASE WHEN $26 = 1 THEN $23 ELSE bots.container_cpu_limit END,
       container_memory_limit_mb = CASE WHEN $26 = 1 THEN $24 ELSE bots.container_memory_limit_mb END,
       updated_at = excluded.updated_at`,
    [
      bot.id,
      bot.name?.trim() ? bot.name.trim() : null,
      bot.status,
      bot.workspace_mode,
      workspace,
      JSON.stringify(normalizeDirectoryAccess(bot.directory_access, workspace)),
      bot.custom_instructions,
      bot.provider_id,
      bot.model,
      bot.working_style,
      bot.runtime_id ?? HOST_RUNTIME_ID,
      bot.approval_mode ?? 'balanced',
      bit(bot.shell_access_enabled),
      bot.container_network_mode ?? null,
      bit(bot.container_network_enabled),
      bit(bot.web_access_enabled),
      bit(bot.data_protection_enabled),
      bit(toolOutputs),
      bit(bot.computer_use_enabled),
      bit(bot.search_lens_enabled),
      image,
      bot.container_environment ? JSON.stringify(readContainerEnvironment(bot.container_environment)) : null,
      bot.container_cpu_limit ?? null,
      bot.container_memory_limit_mb ?? null,
      imageGiven ? 1 : 0,
      limitsGiven ? 1 : 0,
    ],
  );
}

async function replaceBinding(tx: SqlRunner, botId: string, binding: ChannelBinding | null) {
  await tx.execute('DELETE FROM bot_bindings WHERE bot_id = $1', [botId]);
  if (!binding) return;
  const bindingId = crypto.randomUUID();
  await tx.execute(
    `INSERT INTO bot_bindings (id, bot_id, channel_id, channel_preset_id, platform, external_chat_id,
       trigger_word, is_primary, created_at, updated_at)
     VALUES ($1, $2, $3, $4, $5, $6, $7, 1, ${SQL_NOW}, ${SQL_NOW})`,
    [
      bindingId,
      botId,
      binding.channel_id,
      binding.channel_preset_id ?? null,
      binding.platform,
      binding.chat_id,
      binding.trigger_word,
    ],
  );
  for (const group of new Set(binding.sender_group_ids)) {
    await tx.execute(
      `INSERT INTO bot_binding_sender_groups (binding_id, sender_group_id, created_at)
       VALUES ($1, $2, ${SQL_NOW})`,
      [bindingId, group],
    );
  }
}

/** Whether the agent has a row. */
export async function hasStoredBot(botId: string): Promise<boolean> {
  const db = await getAppDb();
  const rows = await db.select<{ id: string }>('SELECT id FROM bots WHERE id = $1', [botId]);
  return rows.length > 0;
}

/** Writes the agent's `status` column. */
export async function writeBotStatus(botId: string, status: BotStatus): Promise<void> {
  const db = await getAppDb();
  await db.execute(`UPDATE bots SET status = $1, updated_at = ${SQL_NOW} WHERE id = $2`, [
    status,
    botId,
  ]);
}

/** Writes the agent's saved name; a blank one clears it. */
export async function writeBotName(botId: string, name: string): Promise<void> {
  const db = await getAppDb();
  await db.execute(`UPDATE bots SET name = $1, updated_at = ${SQL_NOW} WHERE id = $2`, [
    name.trim() ? name.trim() : null,
    botId,
  ]);
}

/**
 * Removes the agent's row and bindings; its conversations and sessions stay as ordinary chats.
 */
export async function deleteBotRows(botId: string): Promise<void> {
  const db = await getAppDb();
  await db.transaction(async (tx) => {
    await tx.execute('UPDATE conversations SET bot_id = NULL WHERE bot_id = $1', [botId]);
    await tx.execute('UPDATE sessions SET bot_id = NULL WHERE bot_id = $1', [botId]);
    await tx.execute('DELETE FROM bot_bindings WHERE bot_id = $1', [botId]);
    await tx.execute('DELETE FROM bots WHERE id = $1', [botId]);
  });
}
