// The built-in tools, one entry each in catalog order: the name (written here and nowhere else),
// the model-facing schema, how the permission check classifies a call, the agent switches that
// turn the tool off, and who runs it. The catalog, the permission check and the executors read it.
import {
  attachmentReadSchema,
  editFileSchema,
  globSchema,
  grepSchema,
  historyFetchSchema,
  historySearchSchema,
  pdfParseSchema,
  readFileSchema,
  requestClarificationSchema,
  searchToolsSchema,
  shellJobKillSchema,
  shellJobOutputSchema,
  shellSchema,
  todoWriteSchema,
  visionAnalyzeSchema,
  webFetchSchema,
  webSearchSchema,
  writeFileSchema,
} from './builtin-definitions';
import type { ToolSchema } from './tool-schema';
import type { PermissionClass } from './permissions/classifiers';
import type { ToolDefinition } from './types';

/** Agent switches that can turn a tool off; `capabilityRefusal` says why. */
export type CapabilitySwitch =
  | 'terminal'
  | 'fileEdits'
  | 'web'
  | 'webSearch'
  | 'subagents'
  | 'computerUse';

/**
 * Who runs a tool: the agent loop answers it, the session tools, the attachment tools, the
 * workspace tools (in the agent's container when it has one), or the workspace tools that run on
 * the host even without a workspace.
 */
export type ToolRunner = 'loop' | 'session' | 'attachments' | 'workspace' | 'host';

export interface BuiltinToolEntry {
  /** Without one, the registered executor brings the definition. */
  schema?: ToolSchema;
  /** Without one, the call counts as an external tool. */
  permission?: PermissionClass;
  switches?: readonly CapabilitySwitch[];
  /** Only reads: consecutive calls may run at the same time. */
  readOnly?: boolean;
  /** Runs without asking in unattended scheduled Playbook runs. */
  unattended?: boolean;
  /** Without one, the tool is offered only when something registers an executor for it. */
  runs?: ToolRunner;
}

const TABLE = {
  // Session
  request_clarification: { schema: requestClarificationSchema, runs: 'loop' },
  todo_write: { schema: todoWriteSchema, unattended: true, runs: 'session' },
  search_tools: {
    schema: searchToolsSchema,
    permission: 'tools.search',
    readOnly: true,
    unattended: true,
    runs: 'session',
  },
  attachment_read: { schema: attachmentReadSchema, permission: 'attachment.read', runs: 'attachments' },
  vision_analyze: { schema: visionAnalyzeSchema, permission: 'vision', runs: 'attachments' },
  list_missions: { switches: ['subagents'] },
  list_task_force_agents: { switches: ['subagents'] },
  spawn_subagent: { switches: ['subagents'] },
  create_task_force_agent: { switches: ['subagents'] },
  computer_use: { permission: 'computer', switches: ['computerUse'] },
  // Installing and integrations
  search_skills_catalog: {},
  get_skill_catalog_entry: {},
  install_skill: { permission: 'app.manage' },
  install_mcp_server: { permission: 'mcp.install' },
  uninstall_mcp_server: { permission: 'app.manage' },
  list_mcp_servers: { permission: 'mcp.servers' },
  configure_mcp_server: { permission: 'mcp.configure' },
  list_mcp_tools: { permission: 'mcp.tools' },
  list_providers: { permission: 'app.read' },
  configure_provider: { permission: 'app.manage' },
  list_shortcuts: { permission: 'app.read' },
  configure_shortcut: { permission: 'app.manage' },
  // Schedules and Playbooks
  configure_reminder: { permission: 'app.manage' },
  list_scheduled_tasks: { permission: 'app.read' },
  configure_scheduled_task: { permission: 'task.schedule' },
  configure_playbook_schedule: { permission: 'playbook.schedule' },
  list_playbooks: { permission: 'app.read' },
  get_playbook: { permission: 'app.read' },
  configure_playbook: { permission: 'app.manage' },
  run_playbook: { permission: 'app.manage' },
  list_scheduled_runs: { permission: 'app.read' },
  get_scheduled_run: { permission: 'app.read' },
  list_scheduled_run_deliveries: { permission: 'app.read' },
  configure_scheduled_run: { permission: 'app.manage' },
  // Knowledge, conversations, sync, workspace, web and history
  list_skills: { permission: 'app.read' },
  read_skill: { permission: 'app.read' },
  list_skill_files: { permission: 'app.read' },
  read_skill_file: { permission: 'app.read' },
  remove_skill: { permission: 'app.manage' },
  get_conversation_memory: { permission: 'app.read' },
  list_memory_packs: { permission: 'app.read' },
  search_memory_packs: { permission: 'app.read' },
  get_memory_pack: { permission: 'app.read' },
  save_conversation_memory: { permission: 'app.manage' },
  keep_message_for_memory: { permission: 'app.manage' },
  configure_memory_pack: { permission: 'app.manage' },
  list_memory_mounts: { permission: 'app.read' },
  list_conversations: { permission: 'app.read' },
  read_conversation_messages: { permission: 'app.read' },
  get_session_state: { permission: 'app.read' },
  list_session_activity: { permission: 'app.read' },
  update_conversation: { permission: 'app.manage' },
  delete_conversation: { permission: 'app.manage' },
  archive_session: { permission: 'app.manage' },
  get_app_preferences: { permission: 'app.read' },
  configure_app_preferences: { permission: 'app.manage' },
  get_sync_status: {},
  list_sync_devices: {},
  sync_now: {},
  preview_sync_setup: {},
  resolve_sync_setup: {},
  read_file: { schema: readFileSchema, permission: 'file.read', readOnly: true, runs: 'workspace' },
  write_file: {
    schema: writeFileSchema,
    permission: 'file.write',
    switches: ['fileEdits'],
    runs: 'workspace',
  },
  edit_file: {
    schema: editFileSchema,
    permission: 'file.write',
    switches: ['fileEdits'],
    runs: 'workspace',
  },
  shell: { schema: shellSchema, permission: 'terminal', switches: ['terminal'], runs: 'workspace' },
  shell_job_output: {
    schema: shellJobOutputSchema,
    permission: 'shell.job.read',
    switches: ['terminal'],
    runs: 'host',
  },
  shell_job_kill: {
    schema: shellJobKillSchema,
    permission: 'shell.job.kill',
    switches: ['terminal'],
    runs: 'host',
  },
  glob: { schema: globSchema, permission: 'file.search', readOnly: true, runs: 'workspace' },
  grep: { schema: grepSchema, permission: 'file.search', readOnly: true, runs: 'workspace' },
  pdf_parse: { schema: pdfParseSchema, readOnly: true, runs: 'host' },
  web_fetch: {
    schema: webFetchSchema,
    permission: 'web',
    switches: ['web'],
    readOnly: true,
    unattended: true,
  },
  web_search: {
    schema: webSearchSchema,
    permission: 'web',
    switches: ['web', 'webSearch'],
    readOnly: true,
    unattended: true,
  },
  history_search: {
    schema: historySearchSchema,
    permission: 'history',
    readOnly: true,
    unattended: true,
  },
  history_fetch: { schema: historyFetchSchema, permission: 'history', readOnly: true, unattended: true },
  // Agents, channels and local AI
  list_channels: { permission: 'app.read' },
  add_channel: {},
  connect_channel: {},
  disconnect_channel: {},
  configure_channel: { permission: 'app.manage' },
  list_bots: {},
  get_bot: { permission: 'app.read' },
  create_bot: { permission: 'app.manage' },
  update_bot: { permission: 'app.manage' },
  stop_bot: { permission: 'app.manage' },
  delete_bot: { permission: 'app.manage' },
  enqueue_prompt: { permission: 'app.manage' },
  connect_discord: { permission: 'app.manage' },
  connect_telegram: { permission: 'app.manage' },
  connect_whatsapp: { permission: 'app.manage' },
  get_channel_status: { permission: 'app.read' },
  send_channel_message: { permission: 'app.manage' },
  send_channel_typing: { permission: 'app.manage' },
  list_pending_approvals: { permission: 'app.read' },
  respond_pending_approval: { permission: 'app.manage' },
  get_sender_groups: { permission: 'app.read' },
  set_sender_groups: { permission: 'app.manage' },
  setup_discord_channel: { permission: 'app.manage' },
  setup_telegram_channel: { permission: 'app.manage' },
  setup_whatsapp_channel: { permission: 'app.manage' },
  local_ai_status: { permission: 'app.read' },
  list_provider_models: { permission: 'app.read' },
  test_provider_connection: { permission: 'app.read' },
  local_ai_control: { permission: 'app.manage' },
  local_model_list: { permission: 'app.read' },
  local_model_install: { permission: 'app.manage' },
  local_model_remove: { permission: 'app.manage' },
  local_model_select: { permission: 'app.manage' },
} satisfies Record<string, BuiltinToolEntry>;

export type BuiltinToolName = keyof typeof TABLE;

const entries: ReadonlyMap<string, BuiltinToolEntry> = new Map(Object.entries(TABLE));

/** Every built-in tool name, in catalog order. */
export const BUILTIN_TOOL_NAMES: readonly BuiltinToolName[] = Object.keys(TABLE) as BuiltinToolName[];

/** The names as values, so code outside the table refers to a tool without spelling it. */
export const TOOL = Object.fromEntries(BUILTIN_TOOL_NAMES.map((name) => [name, name])) as {
  readonly [Name in BuiltinToolName]: Name;
};

/** The entry of a built-in tool; undefined for any other name. */
export function builtinTool(name: string): BuiltinToolEntry | undefined {
  return entries.get(name);
}

/** Built-in names whose entry passes `test`, in catalog order. */
export function builtinToolNamesWhere(test: (entry: BuiltinToolEntry) => boolean): BuiltinToolName[] {
  return BUILTIN_TOOL_NAMES.filter((name) => test(TABLE[name]));
}

/** Definitions by tool name, for the tools whose entry has a schema. */
export const BUILTIN_DEFINITIONS: Readonly<Record<string, ToolDefinition>> = Object.fromEntries(
  BUILTIN_TOOL_NAMES.flatMap((name) => {
    const schema: ToolSchema | undefined = (TABLE[name] as BuiltinToolEntry).schema;
    return schema ? [[name, { name, ...schema }]] : [];
  }),
);
