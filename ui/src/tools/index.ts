// What the agent loop, the chat screen and start-up use of the tool layer.
export type {
  ContentBlock,
  DirectoryAccessEntry,
  ModelContent,
  PermissionAnswer,
  PermissionDescriptor,
  ToolCall,
  ToolCallResult,
  ToolCapabilityFlags,
  ToolDefinition,
  ToolExecutionContext,
} from './types';
export { READ_ONLY_TOOL_NAMES, isShellToolAvailable, resolveShellEnvironment } from './catalog';
export { TurnToolset, type TurnToolsetOptions } from './turn-toolset';
export {
  PERMISSION_DENIED_TEXT,
  TOOL_RUN_FAILED_TEXT,
  permissionCheck,
  runToolCalls,
  type RunToolCallsOptions,
  type ToolCallCheck,
  type ToolCallOutcome,
} from './run-tool-calls';
export { dispatchToolCall } from './dispatch';
export { isAbortError } from '../lib/errors';
export { limitForDisplay, limitForModel } from './output-limits';
export { modelContentOf, modelContentText } from './model-content';
export { registerSessionTools } from './session-tools';
export { registerAttachmentTools } from './attachments/register';
export { registerHistoryTools } from './history/register';
export { registerWebTools } from './web/register';
export { registerComputerUseTool } from './computer-use/computer-use-tool';
export { registerWorkspaceTools } from './workspace/register';
export { toolRegistry, type BuiltinToolRegistration } from './tool-registry';
export { extensionToolRegistry, type ExtensionToolRegistration } from './extension-tools';
export { createWindowPermissionRequester } from './permissions/window-permission';
export {
  ToolApprovals,
  listenForOutsideApprovalAnswers,
  useApprovalStore,
  type ApprovalDecision,
  type PendingApproval,
} from './permissions/approvals';
export {
  checkToolPermission,
  decideScheduledPlaybookToolPermission,
  type PermissionCheckServices,
} from './permissions/check';
export { SqlPermissionRuleStore } from './permissions/rule-store';
export {
  setWindowToolLayer,
  windowToolLayer,
  type WindowToolLayer,
} from './permissions/window-tool-layer';
export { sessionApprovals } from './permissions/session-approvals';
export { sessionTaskLists, useSessionTaskStore } from './tasks/task-store';
export { taskStatusLabel, taskSummary, type SessionTask } from '../data/session-tasks';
export { ApprovalPrompt } from './components/ApprovalPrompt';
export { ConversationApproval } from './components/ConversationApproval';
export { SessionTaskList, TaskList } from './components/TaskList';

export {
  type AppTool,
  type ToolInput,
  type ToolSchemaOf,
  answer,
  num,
  objectSchema,
  pretty,
  registerAppTools,
  str,
  textProperty,
} from './app/app-tool-kit';
export type { ShellEnvironment } from './catalog';
export { ChangePreview } from './components/ChangePreview';
export { ToolIcon } from './components/ToolIcon';
export { summarizeToolInput } from './components/approval-summary';
export { connectComputerUse } from './computer-use/connect';
export type { ComputerUseStatus } from './computer-use/status';
export { registerConversationTools } from './conversations/conversation-tools';
export { type DispatchSources, errorResult, unavailableToolResult } from './dispatch';
export type { ExtensionInvoker } from './extension-tools';
export { registerLocalAiTools } from './local-ai/local-ai-tools';
export type { McpServerConfig, McpToolResult, McpTransport } from './mcp/mcp-commands';
export { registerMcpManagementTools } from './mcp/mcp-management-tools';
export { removeMcpServer, saveMcpServer, setMcpServerConnected } from './mcp/mcp-server-actions';
export { loadMcpServers, reconnectMcpServers } from './mcp/mcp-server-store';
export {
  MCP_SERVER_STATUS_EVENT,
  type McpServerStatus,
  describeMcpServerEndpoint,
  disconnectMcpServer,
  listMcpServers,
  normalizeMcpServerConfig,
} from './mcp/mcp-servers';
export { toolDisplayName } from './mcp/mcp-tool-labels';
export { parseMcpToolName } from './mcp/mcp-tool-names';
export {
  COMPUTER_USE_SERVER_ID,
  appMcpToolHost,
  listAllMcpTools,
  listConnectedMcpTools,
} from './mcp/mcp-tools';
export { registerMemoryTools } from './memory/memory-tools';
export type { ToolSources } from './offer';
export { cutToLimit } from './output-limits';
export { keptCheckServices } from './permissions/check';
export { FIXED_BLOCKED_PATTERNS, type RuntimeId } from './permissions/classify';
export { grantOutsideAccess, outsideAccessOf } from './permissions/outside-access';
export {
  PendingApprovalMirror,
  type PendingApprovalRecord,
} from './permissions/pending-approval-mirror';
export { type PermissionRuleStore, saveBypassAllRule } from './permissions/rule-store';
export type { SessionApprovals } from './permissions/session-approvals';
export { conversationOwner } from './permissions/window-permission';
export { registerProviderTools } from './providers/provider-tools';
export { toolRunFailedResult } from './run-tool-calls';
export { withHiddenSecrets } from './secret-inputs';
export { registerSkillTools } from './skills/skill-tools';
export { registerSyncTools } from './sync/sync-tools';
export type { SessionTaskLists } from './tasks/task-store';
export type { ToolRegistry } from './tool-registry';
export { toolDefinition } from './tool-schema';
export { BUILTIN_TOOL_NAMES, TOOL } from './tool-table';
export type { DirectoryAccessMode, JsonObject } from './types';
export { mergePreviews, searchSourcesOf } from './web/search-lens';
export { fetchPublicPage, pageText } from './web/web-fetch';
export { loadWebSearchKey, removeWebSearchKey, saveWebSearchKey } from './web/web-search-key';
export { type WebSource, type WebSources, normalizeWebSources } from './web/web-sources';
