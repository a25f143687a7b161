// The records the agent processor reads and the prompts it runs.
import type { NewMessageAttachment } from '../../data/message-attachments';
import type { ClarificationRequest } from '../../agent';
import type { MemoryOwner } from '../../memory';
import type { ProviderConfig } from '../../models/providers/provider-types';
import type { DirectoryAccessEntry } from '../../tools';

export type BotStatus = 'starting' | 'ready' | 'processing' | 'resumable' | 'stopped' | 'error';

/** What the processor reads of an agent (the backend's record plus its display name). */
export interface ProcessorBot {
  id: string;
  name: string | null;
  status: BotStatus;
  workspace_path: string | null;
  directory_access: DirectoryAccessEntry[];
  provider_id: string | null;
  model: string | null;
  custom_instructions: string | null;
  working_style: string | null;
  runtime_id: string;
  approval_mode: string;
  shell_access_enabled: boolean;
  web_access_enabled: boolean;
  search_lens_enabled: boolean;
  data_protection_enabled: boolean;
  data_protection_tool_outputs_enabled: boolean;
  computer_use_enabled: boolean;
  queue_length: number;
  channel_binding: {
    channel_id: string;
    platform: string;
    chat_id: string;
    trigger_word?: string | null;
  } | null;
}

export interface BotPromptMetadata {
  kind: string;
  sessionId?: string | null;
  goalCreatedAt?: string | null;
  goal?: string | null;
}

export type BotPromptOrigin = 'channel' | 'local' | 'remote';

export interface BotPrompt {
  botId: string;
  prompt: string;
  /** Stored instead of the prompt. */
  displayPrompt?: string;
  /** Sent to the model instead of the prompt. */
  modelInputPrompt?: string;
  /** Appended to the model input. */
  modelContext?: string;
  attachments?: readonly NewMessageAttachment[];
  sender?: string;
  senderName?: string;
  channelId?: string;
  chatId?: string;
  conversationId?: string | null;
  folderId?: string | null;
  freshConversation?: boolean;
  metadata?: BotPromptMetadata | null;
  /** Kept with the stored question, beside what Data Protection adds. */
  userMetadata?: Record<string, unknown>;
  source?: 'user' | 'goal';
  origin?: BotPromptOrigin;
  /** A phone's request; set with origin "remote". */
  remote?: RemotePromptHandle;
  /** Owners beyond the conversation's whose memory packs the turn carries. */
  memoryOwners?: readonly MemoryOwner[];
  /** Data Protection the prompt asks for on top of the agent's own switches. */
  dataProtection?: { prompt: boolean; toolOutputs: boolean };
  /** Called once the prompt's turn completed (not for a command answer or a refusal). */
  onTurnComplete?(turn: CompletedBotTurn): void;
}

/** A completed turn of a bot prompt. */
export interface CompletedBotTurn {
  conversationId: string;
  sessionId: string;
  userMessageId: string;
  assistantMessageId: string;
  workspacePath: string | null;
  provider: ProviderConfig;
  model: string;
}

/** One update for the phone; `requestId` is the turn's unless given. */
export interface RemoteUpdate {
  type: string;
  payload: Record<string, unknown>;
  requestId?: string;
}

/** The phone that started a turn, and its way to hear of it. */
export interface RemotePromptHandle {
  requestId: string;
  mobileDeviceId: string | null;
  send?(update: RemoteUpdate): void;
  /** Keeps the turn's abort handle while it runs; the answer drops it. */
  holdAbort?(controller: AbortController): () => void;
  /** Asks the phone the turn's questions; absent: they are asked in the window. */
  askClarification?(request: ClarificationRequest, signal?: AbortSignal): Promise<unknown>;
  /** An approval the phone was asked for no longer waits, whoever answered it. */
  permissionAnswered?(permissionRequestId: string): void;
}

/** A prompt as `dequeue_bot_prompt` answers it. */
export interface QueuedBotPrompt {
  prompt: string;
  sender: string | null;
  sender_name: string | null;
  channel_id: string | null;
  chat_id: string | null;
  conversation_id: string | null;
  metadata: BotPromptMetadata | null;
  queued_at: string;
}

export interface BotEnqueueResult {
  queued: boolean;
  dropped?: boolean;
  queue_length?: number;
  reason?: string | null;
}

export interface BotUpdate {
  bot_id: string;
  status: BotStatus;
  queue_length: number;
  current_prompt?: string | null;
}

export const LOCAL_BOT_SENDER_ID = '__local_user__';
export const LOCAL_BOT_SENDER_NAME = 'You';
export const UNKNOWN_SENDER_ID = 'unknown';
export const UNKNOWN_SENDER_NAME = 'Unknown sender';

export const NO_MODEL_TEXT =
  'This agent does not have a model yet. Use /model use <model_id> or /model list first.';
export const DATA_PROTECTION_NOT_SET_UP_TEXT =
  'Data Protection is enabled for this agent, but it is not set up. Open Settings > Managed Services > Data Protection and run setup, then try again. Nothing was sent to the model.';
/** The stored question of a prompt that Data Protection could not check. */
export const DATA_PROTECTION_UNCHECKED_TEXT =
  'Data Protection could not check this prompt. Nothing was sent.';
