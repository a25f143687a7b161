// The fixed list of built-in tools and the rules that choose which of them a turn may use.
import type { ToolCapabilityFlags } from './types';

const sessionTools = [
  'request_clarification',
  'todo_write',
  'search_tools',
  'attachment_read',
  'vision_analyze',
  'list_missions',
  'list_task_force_agents',
  'spawn_subagent',
  'create_task_force_agent',
  'computer_use',
] as const;

const installAndIntegrationTools = [
  'search_skills_catalog',
  'get_skill_catalog_entry',
  'install_skill',
  'install_mcp_server',
  'uninstall_mcp_server',
  'list_mcp_servers',
  'configure_mcp_server',
  'list_mcp_tools',
  'list_providers',
  'configure_provider',
  'list_shortcuts',
  'configure_shortcut',
] as const;

const scheduleAndPlaybookTools = [
  'configure_reminder',
  'list_scheduled_tasks',
  'configure_scheduled_task',
  'configure_playbook_schedule',
  'list_playbooks',
  'get_playbook',
  'configure_playbook',
  'run_playbook',
  'list_scheduled_runs',
  'get_scheduled_run',
  'list_scheduled_run_deliveries',
  'configure_scheduled_run',
] as const;

const knowledgeAndWorkspaceTools = [
  'list_skills',
  'read_skill',
  'list_skill_files',
  'read_skill_file',
  'remove_skill',
  'get_conversation_memory',
  'list_memory_packs',
  'search_memory_packs',
  'get_memory_pack',
  'save_conversation_memory',
  'keep_message_for_memory',
  'configure_memory_pack',
  'list_memory_mounts',
  'list_conversations',
  'read_conversation_messages',
  'get_session_state',
  'list_session_activity',
  'update_conversation',
  'delete_conversation',
  'archive_session',
  'get_app_preferences',
  'configure_app_preferences',
  'get_sync_status',
  'list_sync_devices',
  'sync_now',
  'preview_sync_setup',
  'resolve_sync_setup',
  'read_file',
  'write_file',
  'edit_file',
  'shell',
  'shell_job_output',
  'shell_job_kill',
  'glob',
  'grep',
  'pdf_parse',
  'web_fetch',
  'web_search',
  'history_search',
  'history_fetch',
] as const;

const agentChannelAndLocalAiTools = [
  'list_channels',
  'add_channel',
  'connect_channel',
  'disconnect_channel',
  'configure_channel',
  'list_bots',
  'get_bot',
  'create_bot',
  'update_bot',
  'stop_bot',
  'delete_bot',
  'enqueue_prompt',
  'connect_discord',
  'connect_telegram',
  'connect_whatsapp',
  'get_channel_status',
  'send_channel_message',
  'send_channel_typing',
  'list_pending_approvals',
  'respond_pending_approval',
  'get_sender_groups',
  'set_sender_groups',
  'setup_discord_channel',
  'setup_telegram_channel',
  'setup_whatsapp_channel',
  'local_ai_status',
  'list_provider_models',
  'test_provider_connection',
  'local_ai_control',
  'local_model_list',
  'local_model_install',
  'local_model_remove',
  'local_model_select',
] as const;

/** Every built-in tool name, in catalog order. */
export const BUILTIN_TOOL_NAMES: readonly string[] = [
  ...sessionTools,
  ...installAndIntegrationTools,
  ...scheduleAndPlaybookTools,
  ...knowledgeAndWorkspaceTools,
  ...agentChannelAndLocalAiTools,
];

const builtinNameSet = new Set(BUILTIN_TOOL_NAMES);

export function isBuiltinToolName(name: string): boolean {
  return builtinNameSet.has(name);
}

export const SHELL_TOOL_NAMES: readonly string[] = ['shell', 'shell_job_output', 'shell_job_kill'];
export const FILE_EDIT_TOOL_NAMES: readonly string[] = ['write_file', 'edit_file'];
export const WEB_TOOL_NAMES: readonly string[] = ['web_fetch', 'web_search'];
export const SUBAGENT_TOOL_NAMES: readonly string[] = [
  'list_missions',
  'list_task_force_agents',
  'spawn_subagent',
  'create_task_force_agent',
];

/** Tools that only read: consecutive calls of these may run at the same time. */
export const READ_ONLY_TOOL_NAMES: ReadonlySet<string> = new Set([
  'read_file',
  'glob',
  'grep',
  'pdf_parse',
  'web_fetch',
  'web_search',
  'history_search',
  'history_fetch',
  'search_tools',
]);

/** The server id under which built-in tools appear as live data sources. */
export const BUILTIN_DATA_SOURCE_SERVER_ID = '__vesk_builtin__';

/** At most this many tools beyond the core set are offered at once. */
export const MAX_LOADED_EXTRA_TOOLS = 12;

/** Why a capability flag refuses a tool, or null when the flags allow it. */
export function capabilityRefusal(name: string, flags: ToolCapabilityFlags): string | null {
  if (SHELL_TOOL_NAMES.includes(name)) {
    if (flags.allowShellAccess === false) return 'Terminal commands are turned off for this agent.';
    if (flags.shellAvailable === false) {
      return 'Terminal commands are not available in this session on this platform.';
    }
  }
  if (FILE_EDIT_TOOL_NAMES.includes(name) && flags.allowFileEdits === false) {
    return 'Editing files is turned off for this agent.';
  }
  if (WEB_TOOL_NAMES.includes(name) && flags.allowWebAccess === false) {
    return 'Web access is turned off for this agent.';
  }
  if (name === 'web_search' && flags.allowWebSearch === false) {
    return 'Web search is not available for this agent.';
  }
  if (SUBAGENT_TOOL_NAMES.includes(name) && flags.allowSubagents === false) {
    return 'Subagent orchestration is disabled for this helper.';
  }
  if (name === 'computer_use' && flags.allowComputerUse !== true) {
    return 'Computer Use is off for this chat or agent.';
  }
  return null;
}

/** Built-in names the flags allow, in catalog order. */
export function availableBuiltinToolNames(flags: ToolCapabilityFlags): string[] {
  // The job tools stay in the catalog without a shell; dispatch refuses them then.
  return BUILTIN_TOOL_NAMES.filter(
    (name) =>
      name === 'shell_job_output' || name === 'shell_job_kill' || capabilityRefusal(name, flags) === null,
  );
}

/** The tools always offered, in their fixed order. */
export function coreToolNames(flags: ToolCapabilityFlags): string[] {
  const names = ['request_clarification', 'search_tools', 'attachment_read', 'vision_analyze'];
  if (flags.allowComputerUse === true) names.push('computer_use');
  if (flags.allowShellAccess !== false) {
    if (flags.shellAvailable !== false) names.push(...SHELL_TOOL_NAMES);
    names.push('glob', 'grep');
  }
  names.push('todo_write');
  return names;
}

/**
 * The loaded-name rule: `current` then `next` without empty or repeated names; the core names
 * that occur, in core order, then the newest 12 of the others.
 */
export function mergeLoadedToolNames(
  coreNames: readonly string[],
  current: readonly string[],
  next: readonly string[],
): string[] {
  const seen = new Set<string>();
  for (const name of [...current, ...next]) {
    if (name !== '') seen.add(name);
  }
  const core = coreNames.filter((name) => seen.has(name));
  const coreSet = new Set(coreNames);
  const extra = [...seen].filter((name) => !coreSet.has(name));
  return [...core, ...extra.slice(-MAX_LOADED_EXTRA_TOOLS)];
}

export type ShellEnvironment = 'container' | 'windows-host' | 'posix-host';

export function resolveShellEnvironment(options: {
  containerBotId?: string;
  hostPlatform?: string;
}): ShellEnvironment {
  if (options.containerBotId) return 'container';
  if (options.hostPlatform?.trim().toLowerCase() === 'windows') return 'windows-host';
  return 'posix-host';
}

/** Every shell environment can run the shell; only switching terminal access off removes it. */
export function isShellToolAvailable(flags: ToolCapabilityFlags): boolean {
  return flags.allowShellAccess !== false;
}
