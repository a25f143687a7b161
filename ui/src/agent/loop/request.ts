// The input and the answer of one run of the agent loop.
import type { ModelMessage, ProviderAdapter } from '../../models/adapters/types';
import type { AssignmentSource } from '../../models/tasks/model-assignments';
import type { ProviderConfig } from '../../models/providers/provider-types';
import type { ShellEnvironment, ToolCall, ToolCapabilityFlags } from '../../tools';
import type { SystemPromptTurnInputs } from '../prompt/inputs';
import type { SessionTask } from '../../data/session-tasks';
import type { ClarificationRequest } from './clarification';
import type { AgentLoopEventSink } from './events';
import type { AgentLoopServices } from './services';

/** The budget fields the loop fits requests to. */
export interface LoopPromptBudget {
  contextWindowTokens: number;
  reservedOutputTokens: number;
  promptBudgetTokens: number;
  compactAtTokens: number;
  compactToTokens: number;
}

export type SteeringPhase = 'before_model' | 'after_tools';

export interface AgentLoopRequest extends SystemPromptTurnInputs, ToolCapabilityFlags {
  /** The conversation so far, oldest first; never modified. */
  messages: readonly ModelMessage[];
  provider: ProviderAdapter;
  providerConfig: ProviderConfig;
  availableProviders?: ProviderConfig[];
  model: string;
  signal?: AbortSignal;
  onEvent: AgentLoopEventSink;
  requestPermission: (call: ToolCall) => Promise<'allow' | 'deny'>;
  requestClarification?: (request: ClarificationRequest) => Promise<unknown>;
  drainSteering?: (phase: SteeringPhase) => Promise<string[]> | string[];
  conversationId?: string;
  /** Also the id of the assistant message. */
  turnId?: string;
  sessionId?: string;
  requesterId?: string;
  containerBotId?: string;
  hostPlatform?: string;
  shellEnvironment?: ShellEnvironment;
  promptBudget?: LoopPromptBudget;
  calibrationFactor?: number | null;
  sessionTasks?: readonly SessionTask[];
  dataProtectionToolOutputsEnabled?: boolean;
  /** Whether Data Protection redacted the turn's prompt. */
  promptWasProtected?: boolean;
  /** The workspace's project instruction files, as merged into the custom instructions. */
  projectInstructions?: string;
  projectInstructionSourceCount?: number;
  modelRequestTask?: string;
  modelAssignmentId?: string;
  modelAssignmentSource?: AssignmentSource;
  modelAssignmentConfigured?: boolean;
  initialLoadedToolNames?: string[];
  services: AgentLoopServices;
}

export interface AgentLoopResult {
  messages: ModelMessage[];
  usage: { inputTokens: number; outputTokens: number };
}
