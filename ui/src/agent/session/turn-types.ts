// The request and the answer of one conversation session turn.
import type { NewMessageAttachment } from '../../data/message-attachments';
import type { PromptBudget } from '../../models/budget/prompt-budget';
import type { ProviderConfig } from '../../models/providers/provider-types';
import type { DirectoryAccessEntry, PermissionAnswer, ToolCall, ToolCapabilityFlags } from '../../tools';
import type { ClarificationRequest } from '../loop/clarification';
import type { SteeringPhase } from '../loop/request';
import type { KnowledgeSource } from '../prompt/inputs';
import type { StoredToolCall } from '../../data/stored-rows';
import type { TurnEvent } from '../assistant/live-answer';
import type { MemoryOwner } from '../../memory';
import type { TurnOpening } from './turn-opening';

/** The tool flags a turn's caller sets; the turn works out the other two itself. */
export type TurnCapabilityFlags = Omit<ToolCapabilityFlags, 'shellAvailable' | 'computerUseImages'>;

export interface SessionTurnRequest extends TurnCapabilityFlags {
  content: string;
  conversationId: string;
  model: string;
  providerConfig: ProviderConfig;
  availableProviders?: ProviderConfig[];
  workspacePath?: string | null;
  directoryAccess?: DirectoryAccessEntry[];
  requesterId?: string;
  customInstructions?: string | null;
  workingStyle?: string | null;
  containerBotId?: string;
  /** Owners beyond the conversation's own whose memory packs the turn carries. */
  memoryOwners?: readonly MemoryOwner[];
  /** Stored instead of `content`. */
  persistedUserContent?: string;
  /** The conversation's title stays as it was made (no title is generated). */
  keepTitle?: boolean;
  /** The conversation's title is a placeholder: this turn names it, as a first turn does. */
  untitled?: boolean;
  /** Sent to the model instead of the stored text. */
  modelInputContent?: string;
  initialLoadedToolNames?: string[];
  /** The knowledge sources chosen for the turn. */
  activeKnowledgeSources?: readonly KnowledgeSource[];
  userMetadata?: Record<string, unknown>;
  /** Stored with the user message, in the same transaction. */
  attachments?: readonly NewMessageAttachment[];
  routedBy?: unknown;
  dataProtectionToolOutputsEnabled?: boolean;
  userMessageId?: string;
  assistantMessageId?: string;
  /** The prompt budget of the provider and model, when the caller started resolving it. */
  promptBudget?: Promise<PromptBudget>;
  /** The turn's first reads, when the caller started them. */
  opening?: Promise<TurnOpening>;
  onEvent?: (event: TurnEvent) => void;
  requestPermission?: (call: ToolCall) => Promise<PermissionAnswer>;
  requestClarification?: (request: ClarificationRequest) => Promise<unknown>;
  drainSteering?: (phase: SteeringPhase) => Promise<string[]> | string[];
  signal?: AbortSignal;
}

/** An inline summary row a compaction stored during the turn. */
export interface TurnCompaction {
  id: string;
  content: string;
  createdAt: string;
  placement: 'manual' | 'before_assistant' | 'after_assistant';
}

export interface SessionTurnResult {
  sessionId: string;
  userMessageId: string;
  assistantMessageId: string;
  assistantContent: string;
  assistantReasoning: string;
  toolCalls: StoredToolCall[];
  contextCompactions: TurnCompaction[];
  /** Problems after the answer was stored, each "The reply was saved, but …". */
  warnings: string[];
  durationMs: number;
  usage: { inputTokens: number; outputTokens: number };
  memoryContext: { packCount: number; packTitles: string[] } | null;
}

export type RunSessionTurn = (request: SessionTurnRequest) => Promise<SessionTurnResult>;
