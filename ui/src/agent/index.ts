// What the session turn and other callers use of the agent turn core.
export { runAgentLoop, STEP_LIMIT } from './loop/agent-loop';
export type {
  AgentLoopRequest,
  AgentLoopResult,
  LoopPromptBudget,
  SteeringPhase,
} from './loop/request';
export type { AgentLoopEvent, AgentLoopEventSink } from './loop/events';
export { appendErrorToAnswer } from './loop/events';
export type { ClarificationRequest, ClarificationResponse } from './loop/clarification';
export { createAppLoopServices } from './loop/app-services';
export {
  createToolHost,
  type AgentLoopServices,
  type McpToolHost,
  type ToolHost,
  type TurnRuleEvaluation,
  type TurnRulesHost,
} from './loop/services';
export { isAbortError } from './loop/cancellation';

export type * from './prompt/inputs';
export { buildPromptProfile, type PromptProfile } from './prompt/prompt-profile';
export { buildSystemPrompt } from './prompt/system-prompt';
export { applySystemPromptOverride } from './prompt/override';
export {
  loadInstructions,
  PROJECT_INSTRUCTIONS_HEADING,
  type ReadTextFile,
} from './prompt/instructions';
export { loadWorkspaceProfile, WORKSPACE_PROFILE_SETTING } from './prompt/workspace-profile';
export {
  resolveWorkingStyle,
  BUILTIN_WORKING_STYLES,
  type CustomWorkingStyle,
} from './prompt/working-styles';
export { buildProviderMessages, type AttachmentExpansion } from './prompt/provider-messages';
export { estimatePromptUsage, type PromptBreakdown, type PromptUsage } from './prompt/prompt-usage';
export {
  isExcludedFromContext,
  type ConversationRow,
  type StoredToolCall,
} from '../data/stored-rows';

export { estimatePromptTokens, updateCalibrationFactor } from './context/token-estimate';
export { pruneOldToolResults } from './context/prune-tool-results';
export { fitMessagesToBudget } from './context/fit-to-budget';
export { compactWithinTurn } from './context/compact-within-turn';
export { keepHeadAndTail } from './context/keep-head-and-tail';
export { readCompactedContext, type CompactedContext } from './context/compacted-context';
export {
  compactConversationContext,
  toSummaryMessages,
  type ConversationCompactionInput,
  type ConversationCompactionResult,
} from './context/conversation-compaction';
export type { CompactionHistoryEntry, CompactionStore } from './context/compaction-storage';
