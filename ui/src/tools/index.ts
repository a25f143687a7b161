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
export { isAbortError } from './errors';
export { limitForDisplay, limitForModel } from './output-limits';
export { modelContentText } from './model-content';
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
export { sessionApprovals } from './permissions/session-approvals';
export { sessionTaskLists, useSessionTaskStore } from './tasks/task-store';
export { taskStatusLabel, taskSummary, type SessionTask } from './tasks/session-tasks';
export { ApprovalPrompt } from './components/ApprovalPrompt';
export { ConversationApproval } from './components/ConversationApproval';
export { SessionTaskList, TaskList } from './components/TaskList';
