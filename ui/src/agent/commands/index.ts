// What the chat-bot processor uses of the built-in commands and goal mode.
export {
  BUILTIN_COMMANDS,
  parseBuiltinCommand,
  parseSlashCommand,
  type BuiltinCommand,
  type ParsedBuiltinCommand,
  type SlashCommand,
} from './command-table';
export {
  agentSelection,
  dispatchAgentCommand,
  type AgentCommandBot,
  type AgentCommandContext,
  type AgentCommandConversation,
  type AgentCommandDeps,
  type AgentCommandResult,
  type AgentPromptOrigin,
  type ModelSelection,
} from './agent-commands';
export { appAgentCommandDeps, type AgentCommandWiring } from './app-wiring';
export {
  continueAgentGoalAfterTurn,
  type AgentGoalDeps,
  type AgentGoalOrigin,
} from '../goal/agent-goal';
export { goalOf, isQueuedItemCurrent, type StandingGoal } from '../goal/standing-goal';
