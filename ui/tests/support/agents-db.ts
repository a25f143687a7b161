// A fake backend with the chat tables plus the agent tables, and a small in-memory bot manager
// that answers the agent commands the way the backend does.
import { afterAll, beforeEach } from 'vitest';
import type { BotInfo, BotStatus } from '../../src/agents/bot-types';
import { clearChatTables, installChatBackend } from './chat-db';
import { freshSchemaSource, statementMigrationsSource } from './backend-schema';
import type { CommandArgs, FakeBridge } from './fake-bridge';

// The agent dialog also reads the managed services its switches depend on.
const AGENT_TABLES = ['managed_services'];

function definition(table: string): string {
  const match = new RegExp(`CREATE TABLE "?${table}"? \\([\\s\\S]*?\\n\\);`).exec(freshSchemaSource);
  if (!match) throw new Error(`The fresh schema does not define ${table}`);
  return match[0];
}

/** The live agents of the fake backend and the folders that exist on the fake device. */
export interface FakeBotManager {
  bots: Map<string, BotInfo>;
  folders: Set<string>;
  /** When set, `restore_bot` of this id fails with the text. */
  restoreFailures: Map<string, string>;
  /** The number of the next created agent ("bot-{n}"). */
  nextId: number;
}

function record(id: string, params: CommandArgs, status: BotStatus): BotInfo {
  const workspace = (params.workspace_path as string | null | undefined) ?? null;
  const network = (params.container_network_mode as BotInfo['container_network_mode']) ?? 'off';
  return {
    id,
    status,
    workspace_path: workspace?.trim() ? workspace : `/home/u/.local/share/VeskTarn/workspaces/${id}`,
    directory_access: (params.directory_access as BotInfo['directory_access']) ?? [],
    custom_instructions: (params.custom_instructions as string | null) ?? null,
    provider_id: (params.provider_id as string | null) ?? null,
    model: (params.model as string | null) ?? null,
    working_style: (params.working_style as string | null) ?? null,
    runtime_id: (params.runtime_id as string | null) ?? 'host',
    approval_mode: (params.approval_mode as string | null) ?? 'balanced',
    shell_access_enabled: params.shell_access_enabled === true,
    container_network_mode: network,
    container_network_enabled: network !== 'off',
    web_access_enabled: params.web_access_enabled === true,
    container_image: (params.container_image as string | null) ?? null,
    container_environment: (params.container_environment as BotInfo['container_environment']) ?? {
      apt_packages: [],
      python_packages: [],
      rebuild_id: null,
    },
    container_cpu_limit: (params.container_cpu_limit as number | null) ?? null,
    container_memory_limit_mb: (params.container_memory_limit_mb as number | null) ?? null,
    data_protection_enabled: params.data_protection_enabled === true,
    data_protection_tool_outputs_enabled: params.data_protection_tool_outputs_enabled === true,
    computer_use_enabled: params.computer_use_enabled === true,
    search_lens_enabled: params.search_lens_enabled === true,
    queue_length: 0,
    queued_prompt_previews: [],
    current_prompt: null,
    channel_binding: (params.channel_binding as BotInfo['channel_binding']) ?? null,
    created_at: (params.created_at as string | undefined) ?? '2026-01-02T03:04:05.000Z',
    updated_at: '2026-01-02T03:04:05.000Z',
    last_error: null,
  };
}

function notFound(id: unknown): never {
  throw `Agent '${String(id)}' not found`;
}

/** (Re)sets the agent command handlers, undoing a test's replacements. */
function setBotHandlers(backend: FakeBridge, manager: FakeBotManager): void {
  const known = (id: unknown) => manager.bots.get(id as string) ?? notFound(id);
  const set = (name: string, handler: (args: CommandArgs) => unknown) =>
    backend.commands.set(name, handler);
  set('list_bots', () => [...manager.bots.values()]);
  set('get_bot', (args) => manager.bots.get(args.botId as string) ?? null);
  set('create_bot', (args) => {
    const info = record(`bot-${manager.nextId++}`, args.params as CommandArgs, 'ready');
    manager.bots.set(info.id, info);
    return info;
  });
  set('restore_bot', (args) => {
    const params = args.params as CommandArgs;
    const failure = manager.restoreFailures.get(params.id as string);
    if (failure !== undefined) throw failure;
    const info = record(params.id as string, params, (params.status as BotStatus) ?? 'ready');
    manager.bots.set(info.id, info);
    return info;
  });
  set('update_bot_config', (args) => {
    const current = known(args.botId);
    const info = { ...record(current.id, args.params as CommandArgs, current.status) };
    manager.bots.set(info.id, info);
    return info;
  });
  set('start_bot', (args) => {
    const info = { ...known(args.botId), status: 'ready' as const };
    manager.bots.set(info.id, info);
    return info;
  });
  set('stop_bot', (args) => {
    const info = { ...known(args.botId), status: 'stopped' as const };
    manager.bots.set(info.id, info);
    return info;
  });
  set('delete_bot', (args) => {
    known(args.botId);
    manager.bots.delete(args.botId as string);
    return null;
  });
  set('bind_bot_channel', (args) => {
    const info: BotInfo = {
      ...known(args.botId),
      channel_binding: {
        channel_id: args.channelId as string,
        platform: args.platform as string,
        chat_id: args.chatId as string,
        trigger_word: (args.triggerWord as string | null) ?? null,
        sender_group_ids: args.senderGroupIds as string[],
      },
    };
    manager.bots.set(info.id, info);
    return info;
  });
  set('workspace_path_status', (args) => {
    const exists = manager.folders.has(args.path as string);
    return { exists, isDirectory: exists };
  });
}

export interface AgentsBackend {
  backend: FakeBridge;
  manager: FakeBotManager;
  /** A new launch: the backend forgets its agents, the database stays. */
  relaunch(): void;
}

/** One agents backend for the test file: installed now, emptied before each test. */
export function useAgentsBackend(): AgentsBackend {
  const backend = installChatBackend();
  for (const table of AGENT_TABLES) backend.sqlite.run(definition(table));
  const additions = statementMigrationsSource.matchAll(/"(ALTER TABLE bots ADD COLUMN [^"]*)"/g);
  for (const [, addition] of additions) backend.sqlite.run(addition ?? '');
  const manager: FakeBotManager = {
    bots: new Map(),
    folders: new Set(),
    restoreFailures: new Map(),
    nextId: 1,
  };
  beforeEach(() => {
    setBotHandlers(backend, manager);
    for (const table of [...AGENT_TABLES].reverse()) backend.sqlite.run(`DELETE FROM ${table}`);
    clearChatTables(backend);
    manager.bots.clear();
    manager.folders.clear();
    manager.restoreFailures.clear();
    manager.nextId = 1;
    backend.calls = [];
  });
  afterAll(() => {
    delete window.__TARN_IPC__;
  });
  return { backend, manager, relaunch: () => manager.bots.clear() };
}
