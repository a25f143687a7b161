// Every backend command the interface calls by name, with its arguments and its answer.
// `void` marks an answer the interface does not read.
import type {
  ContextScoutCollectInput,
  ContextScoutHit,
  ContextScoutScan,
  ContextScoutScanInput,
} from '../agent/context-scout/scan-records';
import type {
  TurnInputMode,
  TurnQueueItem,
  TurnQueueItemMetadata,
  TurnQueueSnapshot,
  TurnQueueSubmitResult,
} from '../agent/queue/turn-queue';
import type {
  MountAllowlistArgs,
  NetworkGuardArgs,
  SenderGroupPolicyArgs,
} from '../app/security-policies';
import type { AppDbPrepareResult } from '../data/app-db';
import type { NewMessageAttachment } from '../data/message-attachments';
import type { SecretArea } from '../data/secrets';
import type { ExecuteResult, Row, SqlValues } from '../data/sql-session';
import type { LocalAiStatus } from '../models/local-runtime/local-ai-status';
import type { ManagedServiceSnapshot } from '../models/managed-service-rows';
import type { PendingApprovalRecord } from '../tools/permissions/pending-approval-mirror';
import type { HttpClientConfig, HttpSendAnswer } from './http';
import type { AppLogEntry } from './logger';

type NoArgs = Record<string, never>;
type Json = Record<string, unknown>;

interface SecretPlace {
  area: SecretArea;
  name: string;
}

interface ConversationTurn {
  conversationId: string;
  turnId: string;
}

interface QueueItemRef {
  conversationId: string;
  itemId: string;
}

/** The local MCP server's address and the header its clients must send. */
export interface LocalMcpServerInfo {
  url: string;
  running: boolean;
  error: string | null;
  token_preview: string;
  authorization_header: string;
}

interface AttachmentFileInput {
  mimeType: string | null;
  source: string;
}

export interface StoredImageRead {
  mediaType: string;
  data: string;
  width: number;
  height: number;
}

type PrepareFromPath = { input: AttachmentFileInput & { path: string } };
type PrepareFromBase64 = { input: AttachmentFileInput & { filename: string; data: string } };
type PrepareFromBytes = { input: AttachmentFileInput & { filename: string; bytes: number[] } };

interface SqlStatement {
  sessionId: string;
  sql: string;
  values: SqlValues;
}

export interface BackendCommands {
  app_db_prepare: { args: { allowNewerMigrationVersion: boolean }; result: AppDbPrepareResult };
  sqlite_open: {
    args: { path: string; staleSessionReplacementKey: string };
    result: { sessionId: string };
  };
  sqlite_execute: { args: SqlStatement; result: ExecuteResult };
  sqlite_select: { args: SqlStatement; result: Row[] };
  sqlite_close: { args: { sessionId: string }; result: void };

  secret_save: { args: SecretPlace & { secret: string }; result: void };
  secret_load: { args: SecretPlace; result: string | null };
  secret_delete: { args: SecretPlace; result: void };

  app_log_event: { args: { entry: AppLogEntry }; result: void };
  app_get_host_platform: { args: NoArgs; result: string };
  interface_test_overrides: { args: NoArgs; result: Record<string, unknown> };
  app_list_commands: { args: NoArgs; result: string[] };
  sync_set_database_ready: { args: { ready: boolean }; result: void };
  sync_set_background_work_enabled: { args: { enabled: boolean }; result: void };

  set_mount_allowlist: { args: MountAllowlistArgs; result: void };
  set_network_guard_config: { args: NetworkGuardArgs; result: void };
  set_sender_group_policy: { args: SenderGroupPolicyArgs; result: void };

  ensure_managed_chat_workspace: { args: { conversationId: string }; result: string };
  delete_managed_chat_workspace: {
    args: { conversationId: string; workspacePath: string };
    result: void;
  };
  workspace_git_summary: { args: { workspaceRoot: string }; result: unknown };
  context_scout_scan: { args: { input: ContextScoutScanInput }; result: ContextScoutScan };
  context_scout_collect_files: {
    args: { input: ContextScoutCollectInput };
    result: ContextScoutHit[];
  };
  restore_turn_checkpoint: { args: ConversationTurn; result: unknown };
  checkpoint_turn_files: {
    args: ConversationTurn & { paths: string[]; workspaceRoot?: string };
    result: unknown;
  };

  turn_queue_begin: { args: ConversationTurn; result: TurnQueueSnapshot };
  turn_queue_finish: { args: ConversationTurn; result: TurnQueueSnapshot };
  turn_queue_drain_steers: { args: ConversationTurn; result: TurnQueueItem[] };
  turn_queue_submit: {
    args: {
      conversationId: string;
      content: string;
      mode: TurnInputMode;
      metadata: TurnQueueItemMetadata | null;
      attachments: readonly NewMessageAttachment[];
    };
    result: TurnQueueSubmitResult;
  };
  turn_queue_update: { args: QueueItemRef & { content: string }; result: TurnQueueSnapshot };
  turn_queue_delete: { args: QueueItemRef; result: TurnQueueSnapshot };
  turn_queue_cancel_steer: { args: QueueItemRef; result: TurnQueueSnapshot };
  turn_queue_promote: { args: QueueItemRef & { mode: TurnInputMode }; result: TurnQueueSubmitResult };
  turn_queue_ack: { args: QueueItemRef; result: TurnQueueSnapshot };
  turn_queue_peek: { args: { conversationId: string }; result: TurnQueueItem | null };
  turn_queue_snapshot: { args: { conversationId: string }; result: TurnQueueSnapshot };
  turn_queue_snapshots: { args: NoArgs; result: TurnQueueSnapshot[] };

  mcp_get_local_server_info: { args: NoArgs; result: LocalMcpServerInfo };
  attachment_prepare_text_file_from_path: {
    args: PrepareFromPath;
    result: NewMessageAttachment;
  };
  attachment_prepare_text_file_from_base64: {
    args: PrepareFromBase64;
    result: NewMessageAttachment;
  };
  attachment_prepare_text_file_from_bytes: { args: PrepareFromBytes; result: NewMessageAttachment };
  attachment_prepare_image_file_from_path: { args: PrepareFromPath; result: NewMessageAttachment };
  attachment_prepare_image_file_from_base64: {
    args: PrepareFromBase64;
    result: NewMessageAttachment;
  };
  attachment_prepare_image_file_from_bytes: {
    args: PrepareFromBytes;
    result: NewMessageAttachment;
  };
  attachment_read_stored_text: { args: { storagePath: string }; result: string };
  attachment_read_stored_image_preview: { args: { storagePath: string }; result: StoredImageRead };
  attachment_read_stored_image: { args: { storagePath: string }; result: StoredImageRead };
  attachment_read_image_file_from_path: {
    args: { input: { path: string; workspaceRoot: string } };
    result: StoredImageRead;
  };
  attachment_delete_stored_file: { args: { storagePath: string }; result: void };

  mcp_upsert_pending_approval: { args: { request: PendingApprovalRecord }; result: void };
  mcp_remove_pending_approval: { args: { requestId: string }; result: void };

  detect_local_ai: { args: NoArgs; result: LocalAiStatus };
  list_managed_local_ai_services: { args: NoArgs; result: ManagedServiceSnapshot[] };
  chat_ollama: { args: { baseUrl: string; request: Json }; result: Json };
  list_ollama_models: { args: { baseUrl: string }; result: string[] };

  'plugin:app|version': { args: NoArgs; result: string };
  'plugin:shell|open': { args: { path: string }; result: void };
  /** The chosen path, the paths when `multiple`, null when the user cancelled. */
  'plugin:dialog|open': { args: { options: OpenDialogOptions }; result: string | string[] | null };
  'plugin:fs|read_text_file': { args: { path: string }; result: string };
  'plugin:fs|exists': { args: { path: string }; result: boolean };
  'plugin:http|fetch': { args: { clientConfig: HttpClientConfig }; result: number };
  'plugin:http|fetch_send': { args: { rid: number }; result: HttpSendAnswer };
  /** Base64 text of the next chunk; checked where it is read. */
  'plugin:http|fetch_read_body': { args: { rid: number }; result: unknown };
  'plugin:http|fetch_cancel': { args: { rid: number }; result: void };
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
