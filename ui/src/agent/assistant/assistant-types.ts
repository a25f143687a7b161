// What the assistant store needs from outside, and what a send takes and ends with.
import type { StoredMessageAttachment } from '../../data/message-attachments';
import type { SessionState } from '../../data/session-state';
import type { StoredMessage } from '../../data/messages';
import type { StoredTurnDraft } from '../../data/turn-drafts';
import type { PromptBudget } from '../../models/budget/prompt-budget';
import type { ProviderConfig } from '../../models/providers/provider-types';
import type { DirectoryAccessEntry, PermissionAnswer, ToolApprovals, ToolCall } from '../../tools';
import type { SessionTask } from '../../data/session-tasks';
import type { TurnQueueApi } from '../queue/turn-queue';
import type { TurnOpening } from '../session/turn-inputs';
import type { SessionTurnRequest, SessionTurnResult } from '../session/turn-types';
import type { DataProtectionDisplayState } from './display-messages';
import type { DraftStore } from './draft-writer';
import type { PreparationOutcome, PreparedUserMessage } from '../../data-protection';

export interface LoadedConversation {
  rows: StoredMessage[];
  /** The attachments of the conversation's messages, oldest first. */
  attachments: StoredMessageAttachment[];
  drafts: StoredTurnDraft[];
  session: { id: string; state: SessionState } | null;
}

export type { PreparationOutcome, PreparedUserMessage };

export interface SendPromptArgs
  extends Omit<
    SessionTurnRequest,
    | 'providerConfig'
    | 'onEvent'
    | 'requestPermission'
    | 'requestClarification'
    | 'drainSteering'
    | 'signal'
    | 'promptBudget'
  > {
  provider: ProviderConfig | null;
  /** The session the conversation keeps its state in; the conversation id when unknown. */
  sessionId?: string | null;
  prepareUserMessage?: (signal: AbortSignal) => Promise<PreparationOutcome>;
  /** "checking" while the preparation has Data Protection redact the prompt. */
  dataProtectionDisplayState?: DataProtectionDisplayState;
  onTurnAccepted?: () => void | Promise<void>;
  onTurnStarted?: () => void;
  onTurnComplete?: (result: SessionTurnResult) => void;
  onTurnFailed?: (failure: { error: string; aborted: boolean }) => void;
  /** Opens the conversation on screen; true unless false. */
  activate?: boolean;
}

export type SendOutcome = 'completed' | 'failed' | 'cancelled' | 'refused' | 'answered';

export interface PermissionRequesterOptions {
  conversationId: string;
  sessionId?: string;
  workspacePath?: string;
  directoryAccess?: readonly DirectoryAccessEntry[];
  containerBotId?: string;
  signal?: AbortSignal;
}

export interface AssistantServices {
  runTurn(request: SessionTurnRequest): Promise<SessionTurnResult>;
  resolveBudget(provider: ProviderConfig, model: string): Promise<PromptBudget>;
  /**
   * The reads a turn of the conversation starts with, beside the settings and the summary of the
   * send's workspace; without it the turn reads them itself.
   */
  readTurnOpening?(
    conversationId: string,
    workspacePath: string | null | undefined,
  ): Promise<TurnOpening>;
  queue: TurnQueueApi;
  approvals: ToolApprovals;
  permissionRequester(
    options: PermissionRequesterOptions,
  ): (call: ToolCall) => Promise<PermissionAnswer>;
  loadConversation(conversationId: string): Promise<LoadedConversation>;
  drafts: DraftStore;
  ensureWorkspace(conversationId: string, workspacePath?: string | null): Promise<string | null>;
  /** Stores a question set's record in the session state. */
  saveClarification(sessionId: string, record: unknown): Promise<void>;
  /** Shows a session's task list. */
  showTasks(sessionId: string, tasks: readonly SessionTask[]): void;
  /** The task list on screen, and storing one in the session. */
  tasksOf(sessionId: string): readonly SessionTask[];
  writeTasks(sessionId: string, tasks: readonly SessionTask[]): Promise<void>;
  warn(message: string, error?: unknown): void;
}
