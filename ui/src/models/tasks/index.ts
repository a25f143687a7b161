// One-shot model tasks, model assignments and usage accounting.
export * from './model-assignments';
export {
  createModelRequestStarter,
  type ModelRequestTracker,
  type StartModelRequest,
} from './request-tracker';
export {
  insertToolCallUsageEvents,
  type ToolCallUsage,
  type ToolUsageContext,
} from './usage-events';
export { runJsonModelTask } from './json-task';
export { extractTaggedJson, parseJsonObjectAnswer } from './json-answers';
export { generateConversationTitle } from './conversation-title';
export { generateCompactionSummary, type SummaryMessage } from './compaction-summary';
export { collectModelText } from './collect-text';
export type { ModelTaskDeps, TaskModel } from './task-deps';
export { appAssignmentSettings, appModelTaskDeps, startModelRequest } from './app-wiring';
