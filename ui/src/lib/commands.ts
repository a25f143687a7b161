// Every backend command the interface calls by name, with its arguments and its answer.
// `void` marks an answer the interface does not read. A feature whose command speaks in the
// feature's own types adds it to `BackendCommands` beside those types
// (`declare module '…/lib/commands'`), so this folder depends on no feature.
import type { HttpClientConfig, HttpSendAnswer } from './http-shapes';
import type { AppLogEntry } from './log-entry';

/** The arguments of a command that takes none. */
export type NoArgs = Record<string, never>;
type Json = Record<string, unknown>;

/** One turn of one conversation, as the turn commands name it. */
export interface ConversationTurn {
  conversationId: string;
  turnId: string;
}

/** The local MCP server's address and the header its clients must send. */
export interface LocalMcpServerInfo {
  url: string;
  running: boolean;
  error: string | null;
  token_preview: string;
  authorization_header: string;
}

export interface BackendCommands {
  app_log_event: { args: { entry: AppLogEntry }; result: void };
  app_log_events: { args: { entries: AppLogEntry[] }; result: void };
  app_get_host_platform: { args: NoArgs; result: string };
  get_home_dir: { args: NoArgs; result: string };
  /** Shows the path in the platform's file manager. */
  app_reveal_path: { args: { path: string }; result: void };
  interface_test_overrides: { args: NoArgs; result: Record<string, unknown> };
  app_list_commands: { args: NoArgs; result: string[] };
  sync_set_database_ready: { args: { ready: boolean }; result: void };
  sync_set_background_work_enabled: { args: { enabled: boolean }; result: void };

  ensure_managed_chat_workspace: { args: { conversationId: string }; result: string };
  delete_managed_chat_workspace: {
    args: { conversationId: string; workspacePath: string };
    result: void;
  };
  set_workspace: { args: { path: string }; result: void };
  workspace_path_status: { args: { path: string }; result: { exists: boolean; isDirectory: boolean } };
  workspace_git_summary: { args: { workspaceRoot: string }; result: unknown };
  restore_turn_checkpoint: { args: ConversationTurn; result: unknown };
  turn_checkpoint_file_count: { args: ConversationTurn; result: number };
  checkpoint_turn_files: {
    args: ConversationTurn & { paths: string[]; workspaceRoot?: string };
    result: unknown;
  };

  mcp_get_local_server_info: { args: NoArgs; result: LocalMcpServerInfo };
  chat_ollama: { args: { baseUrl: string; request: Json }; result: Json };
  list_ollama_models: { args: { baseUrl: string }; result: string[] };

  'plugin:app|version': { args: NoArgs; result: string };
  'plugin:shell|open': { args: { path: string }; result: void };
  'plugin:window|show': { args: NoArgs; result: void };
  'plugin:window|unminimize': { args: NoArgs; result: void };
  'plugin:window|set_focus': { args: NoArgs; result: void };
  /** The chosen path, the paths when `multiple`, null when the user cancelled. */
  'plugin:dialog|open': { args: { options: OpenDialogOptions }; result: string | string[] | null };
  /** The chosen path, null when the user cancelled. */
  'plugin:dialog|save': { args: { options: OpenDialogOptions }; result: string | null };
  'plugin:fs|read_text_file': { args: { path: string }; result: string };
  'plugin:fs|write_text_file': { args: { path: string; data: string }; result: void };
  'plugin:fs|exists': { args: { path: string }; result: boolean };
  'plugin:fs|stat': { args: { path: string }; result: { size: number; isFile: boolean; isDirectory: boolean } };
  'plugin:fs|write_file': { args: { path: string; data: number[]; options?: { createNew?: boolean } }; result: void };
  'plugin:http|fetch': {
    args: { clientConfig: HttpClientConfig; key?: string };
    result: number;
  };
  /** A request is named by its id or by the key it was started with. */
  'plugin:http|fetch_send': {
    args: ({ rid: number } | { key: string }) & { wholeBodyLimit?: number };
    result: HttpSendAnswer;
  };
  /** Base64 text of the next chunk; checked where it is read. */
  'plugin:http|fetch_read_body': { args: { rid: number }; result: unknown };
  'plugin:http|fetch_cancel': { args: { rid: number } | { key: string }; result: void };
  'plugin:http|fetch_cancel_body': { args: { rid: number }; result: void };
}

export interface OpenDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: { name: string; extensions: string[] }[];
  multiple?: boolean;
  directory?: boolean;
}

export type CommandName = keyof BackendCommands;
export type CommandArgs<C extends CommandName> = BackendCommands[C]['args'];
export type CommandResult<C extends CommandName> = BackendCommands[C]['result'];

/** The arguments after the command name: optional for a command that takes none. */
export type CommandArgsParam<C extends CommandName> =
  NoArgs extends CommandArgs<C> ? [args?: CommandArgs<C>] : [args: CommandArgs<C>];
