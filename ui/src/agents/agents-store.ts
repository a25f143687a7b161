// The agents of this window: the stored ones joined with the backend's live state.
import { create } from 'zustand';
import { invoke, listen } from '../lib/backend';
import {
  type BotConfigParams,
  type BotInfo,
  type BotRecord,
  type BotUpdateEvent,
  BOT_UPDATE_EVENT,
} from './bot-types';
import {
  deleteBotRows,
  readStoredBots,
  writeBot,
  writeBotName,
  writeBotStatus,
  type BotWrite,
} from './bot-rows';
import {
  checkBotFolders,
  type FolderIssue,
  folderIssueMessage,
  isBotNotFound,
  loadAndRestoreBots,
  restoreParamsOf,
  withStoredExtras,
} from './bot-restore';
import { normalizeSenderGroupIds } from './channels/sender-group-ids';

export const BOT_STARTUP_EVENT = 'tarn:bot-startup';

/** The latest container start-up progress of an agent. */
export interface BotStartupProgress {
  bot_id: string;
  stage?: string;
  progress?: number | null;
  message?: string;
  /** "running", "completed", "failed", … */
  status: string;
}

/** What `createBot` takes: the configuration and the saved name. */
export interface CreateBotInput extends BotConfigParams {
  name?: string | null;
}

/** What a tool binds an agent to. */
export interface BotChannelBindingInput {
  botId: string;
  channelId: string;
  platform: string;
  chatId: string;
  triggerWord: string | null;
  senderGroupIds: readonly string[];
}

/** The fields to change, each only when present, and the new name. */
export type BotConfigChanges = BotConfigParams & { name?: string | null };

export interface AgentsState {
  bots: BotRecord[];
  names: Record<string, string>;
  folderIssues: Record<string, FolderIssue>;
  liveIds: string[];
  loaded: boolean;
  databaseRead: boolean;
  startupProgress: BotStartupProgress | null;
  loadBots(): Promise<void>;
  /** The listed agents' live state from the backend; nothing is restored or added. */
  refreshLiveBots(): Promise<void>;
  createBot(input: CreateBotInput): Promise<BotRecord>;
  updateBotConfig(botId: string, changes: BotConfigChanges): Promise<BotRecord>;
  startBot(botId: string): Promise<void>;
  stopBot(botId: string): Promise<void>;
  deleteBot(botId: string, options?: { deleteContainer?: boolean }): Promise<void>;
  deleteAllBots(): Promise<void>;
  renameBot(botId: string, name: string): Promise<void>;
  bindBotChannel(binding: BotChannelBindingInput): Promise<void>;
  startListening(): Promise<void>;
  clearBotStartupProgress(): void;
}

const CONFIG_KEYS = [
  'workspace_path',
  'directory_access',
  'custom_instructions',
  'provider_id',
  'model',
  'working_style',
  'runtime_id',
  'approval_mode',
  'shell_access_enabled',
  'container_network_mode',
  'container_network_enabled',
  'web_access_enabled',
  'container_image',
  'container_environment',
  'container_cpu_limit',
  'container_memory_limit_mb',
  'data_protection_enabled',
  'data_protection_tool_outputs_enabled',
  'computer_use_enabled',
  'search_lens_enabled',
  'channel_binding',
] as const satisfies readonly (keyof BotConfigParams)[];

/**
 * The whole configuration an update sends: each field the given one when present, else the
 * current one; switching Data Protection on also switches tool-output redaction on unless given.
 */
export function mergeBotConfig(current: BotRecord, changes: BotConfigParams): BotConfigParams {
  const merged: Record<string, unknown> = {};
  for (const key of CONFIG_KEYS) merged[key] = key in changes ? changes[key] : current[key];
  if (
    changes.data_protection_enabled === true &&
    !current.data_protection_enabled &&
    !('data_protection_tool_outputs_enabled' in changes)
  ) {
    merged.data_protection_tool_outputs_enabled = true;
  }
  return merged as BotConfigParams;
}

/** The row written for a record. */
export function botWriteOf(record: BotRecord, name?: string | null): BotWrite {
  return {
    id: record.id,
    name,
    status: record.status === 'stopped' ? 'stopped' : 'ready',
    workspace_mode: record.workspace_mode,
    workspace_path: record.workspace_path,
    directory_access: record.directory_access,
    custom_instructions: record.custom_instructions,
    provider_id: record.provider_id,
    model: record.model,
    working_style: record.working_style,
    runtime_id: record.runtime_id,
    approval_mode: record.approval_mode,
    shell_access_enabled: record.shell_access_enabled,
    container_network_mode: record.container_network_mode,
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
    channel_binding: record.channel_binding,
  };
}

function withRoute(info: BotInfo, routeId: string | null | undefined): BotInfo {
  if (!info.channel_binding) return info;
  return { ...info, channel_binding: { ...info.channel_binding, channel_preset_id: routeId ?? null } };
}

let listening: Promise<void> | null = null;

export const useAgentsStore = create<AgentsState>((set, get) => ({
  bots: [],
  names: {},
  folderIssues: {},
  liveIds: [],
  loaded: false,
  databaseRead: false,
  startupProgress: null,

  async loadBots() {
    const loaded = await loadAndRestoreBots();
    set({ ...loaded, loaded: true });
  },

  async refreshLiveBots() {
    const live = new Map((await invoke('list_bots')).map((info) => [info.id, info]));
    set((state) => ({
      bots: state.bots.map((bot) => {
        const info = live.get(bot.id);
        return info ? withStoredExtras(info, bot) : bot;
      }),
    }));
  },

  async createBot(input) {
    const { name, ...params } = input;
    const info = await invoke('create_bot', { params });
    const requested = params.workspace_path?.trim();
    const record: BotRecord = {
      ...withRoute(info, params.channel_binding?.channel_preset_id),
      workspace_mode: requested ? 'custom' : 'managed',
    };
    try {
      await writeBot(botWriteOf(record, name));
    } catch (error) {
      console.error('[tarnStore] failed to persist bot:', error);
    }
    await get().loadBots();
    return record;
  },

  async updateBotConfig(botId, changes) {
    const { name, ...config } = changes;
    const current = get().bots.find((bot) => bot.id === botId);
    if (!current) throw new Error(`Agent '${botId}' not found`);
    const merged = mergeBotConfig(current, config);
    let record: BotRecord;
    try {
      const info = await invoke('update_bot_config', { botId, params: merged });
      record = withStoredExtras(info, current);
    } catch (error) {
      const local = current.status === 'stopped' || botId in get().folderIssues;
      if (!isBotNotFound(error, botId) || !local) throw error;
      record = { ...current, ...(merged as Partial<BotRecord>), status: 'stopped' };
    }
    if ('workspace_path' in config) {
      record.workspace_mode = config.workspace_path?.trim() ? 'custom' : 'managed';
    }
    record.channel_binding = merged.channel_binding ?? null;
    await writeBot(botWriteOf(record, name));
    await get().loadBots();
    return record;
  },

  async startBot(botId) {
    let status: BotRecord['status'];
    if ((await invoke('get_bot', { botId })) !== null) {
      status = (await invoke('start_bot', { botId })).status;
    } else {
      const stored = (await readStoredBots()).find((bot) => bot.record.id === botId);
      if (!stored) throw new Error(`Agent '${botId}' not found`);
      const issue = await checkBotFolders(stored.record);
      if (issue) throw new Error(folderIssueMessage(issue));
      status = (await invoke('restore_bot', { params: restoreParamsOf(stored.record, 'ready') })).status;
    }
    await writeBotStatus(botId, status === 'stopped' ? 'stopped' : 'ready');
    await get().loadBots();
  },

  async stopBot(botId) {
    await invoke('stop_bot', { botId });
    await writeBotStatus(botId, 'stopped');
    await get().loadBots();
  },

  async deleteBot(botId, options) {
    await invoke('delete_bot', { botId, deleteContainer: options?.deleteContainer ?? false }).catch(
      () => undefined,
    );
    await deleteBotRows(botId);
    await get().loadBots();
  },

  async deleteAllBots() {
    const stored = await readStoredBots().catch(() => []);
    const ids = new Set([...get().bots.map((bot) => bot.id), ...stored.map((bot) => bot.record.id)]);
    for (const botId of ids) {
      await invoke('delete_bot', { botId, deleteContainer: false }).catch(() => undefined);
      await deleteBotRows(botId);
    }
    await get().loadBots();
  },

  async renameBot(botId, name) {
    await writeBotName(botId, name);
    set((state) => {
      const names = { ...state.names };
      if (name.trim()) names[botId] = name.trim();
      else delete names[botId];
      return { names };
    });
  },

  async bindBotChannel(binding) {
    const senderGroupIds = normalizeSenderGroupIds(binding.senderGroupIds);
    await invoke('bind_bot_channel', {
      botId: binding.botId,
      channelId: binding.channelId,
      platform: binding.platform,
      chatId: binding.chatId,
      triggerWord: binding.triggerWord,
      senderGroupIds,
    });
    const info = (await invoke('list_bots')).find((bot) => bot.id === binding.botId);
    if (!info) throw new Error(`Agent '${binding.botId}' not found`);
    const current = get().bots.find((bot) => bot.id === binding.botId);
    const record: BotRecord = {
      ...withStoredExtras(info, current),
      channel_binding: {
        channel_id: binding.channelId,
        platform: binding.platform,
        chat_id: binding.chatId,
        trigger_word: binding.triggerWord,
        sender_group_ids: senderGroupIds,
        channel_preset_id: null,
      },
    };
    await writeBot(botWriteOf(record));
    await get().loadBots();
  },

  startListening() {
    listening ??= (async () => {
      await listen<BotUpdateEvent>(BOT_UPDATE_EVENT, (event) => {
        set((state) => ({
          bots: state.bots.map((bot) =>
            bot.id === event.bot_id
              ? {
                  ...bot,
                  status: event.status,
                  queue_length: event.queue_length,
                  current_prompt: event.current_prompt ?? null,
                }
              : bot,
          ),
        }));
      });
      await listen<BotStartupProgress>(BOT_STARTUP_EVENT, (progress) => set({ startupProgress: progress }));
    })().catch((error: unknown) => {
      listening = null;
      throw error;
    });
    return listening;
  },

  clearBotStartupProgress() {
    set({ startupProgress: null });
  },
}));
