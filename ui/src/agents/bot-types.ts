// Agent records as the backend answers them and as the interface keeps them.
import type { DirectoryAccessEntry } from '../tools';

export type BotStatus = 'starting' | 'ready' | 'processing' | 'resumable' | 'stopped' | 'error';
export type ApprovalMode = 'guided' | 'balanced' | 'full';
export type ContainerNetworkMode = 'off' | 'direct' | 'proxy_enforced';
export type WorkspaceMode = 'managed' | 'custom';

export const HOST_RUNTIME_ID = 'host';
export const CONTAINER_RUNTIME_ID = 'container';

export interface ContainerEnvironment {
  apt_packages: string[];
  python_packages: string[];
  rebuild_id?: string | null;
}

/** The one chat an agent answers in. */
export interface ChannelBinding {
  channel_id: string;
  platform: string;
  chat_id: string;
  trigger_word: string | null;
  sender_group_ids: string[];
  /** The remote route the binding came from; the backend does not know it. */
  channel_preset_id?: string | null;
}

/** The backend's record of an agent. */
export interface BotInfo {
  id: string;
  status: BotStatus;
  workspace_path: string | null;
  directory_access: DirectoryAccessEntry[];
  custom_instructions: string | null;
  provider_id: string | null;
  model: string | null;
  working_style: string | null;
  runtime_id: string;
  approval_mode: string;
  shell_access_enabled: boolean;
  container_network_mode: ContainerNetworkMode;
  container_network_enabled: boolean;
  web_access_enabled: boolean;
  container_image: string | null;
  container_environment: ContainerEnvironment;
  container_cpu_limit: number | null;
  container_memory_limit_mb: number | null;
  data_protection_enabled: boolean;
  data_protection_tool_outputs_enabled: boolean;
  computer_use_enabled: boolean;
  search_lens_enabled: boolean;
  queue_length: number;
  queued_prompt_previews: string[];
  current_prompt: string | null;
  channel_binding: ChannelBinding | null;
  created_at: string;
  updated_at: string;
  last_error: string | null;
}

/** The backend's record with what only the database keeps. */
export interface BotRecord extends BotInfo {
  workspace_mode: WorkspaceMode;
}

/** An agent's configuration as `create_bot` and `update_bot_config` take it; every key optional. */
export interface BotConfigParams {
  workspace_path?: string | null;
  directory_access?: DirectoryAccessEntry[];
  custom_instructions?: string | null;
  provider_id?: string | null;
  model?: string | null;
  working_style?: string | null;
  runtime_id?: string | null;
  approval_mode?: string | null;
  shell_access_enabled?: boolean | null;
  container_network_mode?: ContainerNetworkMode | null;
  container_network_enabled?: boolean | null;
  web_access_enabled?: boolean | null;
  container_image?: string | null;
  container_environment?: ContainerEnvironment | null;
  container_cpu_limit?: number | null;
  container_memory_limit_mb?: number | null;
  data_protection_enabled?: boolean | null;
  data_protection_tool_outputs_enabled?: boolean | null;
  computer_use_enabled?: boolean | null;
  search_lens_enabled?: boolean | null;
  channel_binding?: ChannelBinding | null;
}

/** A stored agent handed back to the backend after a launch. */
export interface RestoreBotParams extends BotConfigParams {
  id: string;
  status?: BotStatus | null;
  created_at?: string | null;
  updated_at?: string | null;
}

/** The payload of `tarn:bot-update`. */
export interface BotUpdateEvent {
  bot_id: string;
  status: BotStatus;
  queue_length: number;
  current_prompt?: string | null;
}

export const BOT_UPDATE_EVENT = 'tarn:bot-update';

declare module '../lib/commands' {
  interface BackendCommands {
    list_bots: { args: NoArgs; result: BotInfo[] };
    /** Null for an agent the backend does not know. */
    get_bot: { args: { botId: string }; result: BotInfo | null };
    create_bot: { args: { params: BotConfigParams }; result: BotInfo };
    restore_bot: { args: { params: RestoreBotParams }; result: BotInfo };
    update_bot_config: { args: { botId: string; params: BotConfigParams }; result: BotInfo };
    start_bot: { args: { botId: string }; result: BotInfo };
    stop_bot: { args: { botId: string }; result: BotInfo };
    delete_bot: { args: { botId: string; deleteContainer: boolean }; result: void };
    bind_bot_channel: {
      args: {
        botId: string;
        channelId: string;
        platform: string;
        chatId: string;
        triggerWord: string | null;
        senderGroupIds: string[];
      };
      result: BotInfo;
    };
  }
}
