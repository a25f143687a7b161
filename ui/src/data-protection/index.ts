// What other folders use of data-protection/: its front door.
export { DataProtectionSettings } from './DataProtectionSettings';
export { RedactedText } from './RedactedText';
export { agentChatProtection, type RequestedProtection } from './agent-chat-protection';
export {
  appChatEvidenceTasks,
  appDataProtection,
  appProtectedModelTasks,
  conversationProtection,
  conversationProtectsPrompts,
  getDataProtectionToolOutputsEnabled,
  notifyDataProtectionServiceChanged,
  onDataProtectionServiceChanged,
  redactPromptTexts,
  redactToolOutputText,
  windowDataProtection,
  windowProtectionChoice,
} from './app-protection';
export { readMessageDataProtection } from './message-summary';
export { redactAll } from './model-task-protection';
export type { DataProtection } from './protection';
export {
  PROMPT_UNCHECKED_TEXT,
  type Preparation,
  type PreparationOutcome,
  type PreparedUserMessage,
  type ProtectionChoice,
  protectedPreparation,
  refusedPromptText,
} from './send-protection';
export { type ProtectedTaskTurn, type TaskTurnText, protectTaskTurn } from './task-protection';
export {
  type ChatEvidenceTasks,
  type ChatProtection,
  type RedactTexts,
  redactingModelTasks,
} from './task-deps-protection';
export { shownRedactions } from './transcript';
