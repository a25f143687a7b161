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

export { type AssistantState, createAssistantStore } from './assistant/assistant-store';
export type { PreparedUserMessage, SendOutcome, SendPromptArgs } from './assistant/assistant-types';
export { overrideChatContainerAgent } from './assistant/chat-container-agent';
export type { CommandReply, ConversationView } from './assistant/conversation-views';
export type { DisplayMessage, DisplayToolCall } from './assistant/display-messages';
export type { FollowTurnArgs, FollowedTurn, TurnOutcome } from './assistant/followed-turn';
export type { AssistantTurnState, TurnEvent } from './assistant/live-answer';
export {
  type ChatRuntime,
  chatRuntime,
  useAssistant,
  useChatNotice,
  usePromptQueue,
} from './chat-runtime';
export { provideChatRuntime } from './chat-runtime-slot';
export { appWindowCommandDeps, readSession } from './commands/app-wiring';
export {
  BUILTIN_COMMANDS,
  actsWhileBusy,
  findBuiltinCommand,
  parseSlashCommand,
} from './commands/command-table';
export {
  type AgentCommandContext,
  type AgentCommandConversation,
  type AgentCommandDeps,
  type AgentCommandWiring,
  appAgentCommandDeps,
  continueAgentGoalAfterTurn,
  dispatchAgentCommand,
  goalOf,
  isQueuedItemCurrent,
  parseBuiltinCommand,
} from './commands/index';
export { type FinishRefinement, provideFinishRefinement } from './commands/refinement';
export { runWindowCommand, runWindowSyncCommand } from './commands/window-commands';
export { useComposerDraft, useComposerDrafts } from './composer-draft';
export { appContextScoutDeps } from './context-scout/app-wiring';
export { reviewedMessage, useContextScoutReview } from './context-scout/review';
export { languageExtensions } from './context-scout/scout-options';
export { type HeldContextScout, contextScoutPreparation } from './context-scout/send-hook';
export { appGoalEngine, appWindowGoalDeps } from './goal/app-wiring';
export type { GoalContinuationMetadata } from './goal/standing-goal';
export { continueGoalAfterWindowTurn } from './goal/window-goal';
export {
  agentScopes,
  chatGrantScopes,
  readKnowledgeGrants,
  rememberChatGrants,
  replaceAgentGrants,
} from './knowledge/knowledge-grants';
export {
  type AgentKnowledgeProvider,
  type KnowledgeChoice,
  SCOPE_LIST_LIMIT,
  agentKnowledgeProviders,
  chosenScopes,
  loadKnowledgeChoices,
  setAgentKnowledgeProviders,
  toggleScope,
} from './knowledge/knowledge-sources';
export { type ClarificationAnswer, INACTIVE_CLARIFICATION_MESSAGE } from './loop/clarification';
export { plainProviderError } from './loop/provider-error-text';
export { registerPreferenceTools } from './preferences/preference-tools';
export { setAgentHarnessRenderer } from './prompt/agent-harness';
export { formatAttachmentSize } from './prompt/attachment-context';
export { readCustomWorkingStyles, readWorkingStyle } from './prompt/custom-working-styles';
export { createPromptQueue } from './queue/prompt-queue';
export { type TurnQueueApi, type TurnQueueItem, backendTurnQueue } from './queue/turn-queue';
export { RulesSettings } from './rules/RulesSettings';
export { TURN_RULES_SETTING_KEY, readTurnRules } from './rules/rule-store';
export { type TurnRule, normalizeTurnRule } from './rules/turn-rule';
export {
  AGENT_NOT_READY_MESSAGE,
  AGENT_STOPPED_MESSAGE,
  AGENT_UNAVAILABLE_MESSAGE,
  type AgentRoute,
} from './send/agent-send';
export {
  type SendPipelineDeps,
  canSendQueued,
  handleSend,
  isAnsweredModelRequest,
  sendQueuedPrompt,
} from './send/handle-send';
export type { InputExpansion } from './send/input-expansion';
export type {
  KnowledgeProviders,
  KnowledgeRequest,
  KnowledgeResult,
} from './send/knowledge-context';
export { MESSAGE_PHASES, type MessageMilestone, type MessagePhase } from './send/milestones';
export {
  type BrowsableExtensionCommand,
  type MilestoneNotifier,
  type SlashCommandReply,
  sendContributions,
} from './send/send-contributions';
export { shortcutActivity } from './send/shortcut-activity';
export { useSourceChoice } from './send/source-choice-store';
export { type VirtualModelRouter, VirtualModelRouting } from './send/virtual-routing';
export { visionRefusal } from './send/vision-check';
export { runChatSessionTurn, runConversationSessionTurn } from './session/session-turn';
export { RESPONSE_STOPPED_TEXT } from './session/turn-answer';
export { appSessionTurnDeps, appTurnOpeningDeps } from './session/turn-deps';
export { readTurnOpeningWith } from './session/turn-inputs';
export type { RunSessionTurn, SessionTurnRequest, SessionTurnResult } from './session/turn-types';
export { appBtwDeps, protectedSideReply } from './side-reply/app-wiring';
export { BTW_NEEDS_MODEL, BTW_USAGE, runBtwCommand } from './side-reply/btw-command';
export {
  SIDE_REPLY_ASSIGNMENT,
  type SideReplyRequest,
  type SideReplyResult,
  runEphemeralSideReply,
} from './side-reply/side-reply';
export {
  type PickerChat,
  type WorkspacePickerDeps,
  applyWorkspace,
  chooseAdditionalFolder,
  chooseWorkspace,
  folderName,
  hasProjectFolder,
  missingFolderText,
  parentFolder,
  projectFolderName,
  recentWorkspaces,
  removeDirectory,
  setDirectoryAccessMode,
} from './workspace-picker';
export { appWorkspacePickerDeps } from './workspace-picker-deps';
export type { KnowledgeScope } from './send/knowledge-choice';

export type { KnowledgeScopeGrant } from './knowledge/knowledge-grants';
export type { KnowledgeSource } from './prompt/inputs';
export {
  KNOWLEDGE_CONTEXT_CHARS,
  MIN_PROVIDER_CHARS,
  knowledgeContextInput,
} from './send/knowledge-context';
