// What the agents' processor is given and what it offers: its backend queue, commands,
// permission requests, channel replies and the rest of its services.
import {
  type ClarificationRequest,
  type CommandReply,
  type FollowedTurn,
  type FollowTurnArgs,
  type GoalContinuationMetadata,
  type SessionTurnRequest,
  type SessionTurnResult,
  type TurnQueueApi,
} from '../../agent';
import type { ChatProtection } from '../../data-protection';
import type { Conversation } from '../../data/conversations';
import type { NewMessage } from '../../data/messages';
import type { ProviderConfig } from '../../models/providers/provider-types';
import type { PermissionAnswer, ToolCall } from '../../tools';
import type { PendingBotApproval } from '../approvals/registry';
import { type ShortcutLookup } from '../../shortcuts';
import type { SessionActivity } from '../../data/session-state';
import { type BotConversationInput, type ConversationFlags } from '../../data/bot-conversations';
import { type TypingIndicator } from './typing';
import type { AgentKnowledge, AgentKnowledgeInput } from './agent-knowledge';
import type { RunningTurnStore } from './interrupted-turns';
import {
  type BotEnqueueResult,
  type BotPrompt,
  type BotPromptOrigin,
  type ProcessorBot,
  type QueuedBotPrompt,
} from './types';


/** The agent commands the processor calls. */
export interface BotQueueBackend {
  /** The agent, or null when unknown. */
  getBot(botId: string): Promise<ProcessorBot | null>;
  enqueue(prompt: {
    botId: string;
    prompt: string;
    sender: string;
    senderName: string;
    channelId: string;
    chatId: string;
    conversationId: string | null;
    metadata: GoalContinuationMetadata | null;
  }): Promise<BotEnqueueResult>;
  dequeue(botId: string): Promise<QueuedBotPrompt | null>;
  complete(botId: string): Promise<void>;
  setError(botId: string, error: string): Promise<void>;
}

/** What a built-in command answers (the dispatcher of the chat commands). */
export interface BotCommandResult {
  content: string;
  conversationId?: string;
  selection?: { providerId: string; model: string };
  localReply?: CommandReply;
}

export interface BotCommandInput {
  text: string;
  bot: ProcessorBot;
  scopeKey: string;
  origin: BotPromptOrigin;
  conversation: Conversation | null;
  /** What the scope's conversation protects as the agent's chat, with what the prompt asks for. */
  dataProtection: ChatProtection;
  sender: string;
  senderName: string;
  channelId: string;
  chatId: string;
}

export interface PermissionContext {
  bot: ProcessorBot;
  conversationId: string;
  sessionId: string;
  workspacePath: string | null;
  conversation: Conversation;
  /** The prompt of the turn. */
  prompt: string;
  /** The chat sender who asked (the window's user for local turns). */
  sender: string;
  senderName: string;
  /** The chat address; empty texts for local and remote turns. */
  channelId: string;
  chatId: string;
  /** The chat's typing indicator, paused while the user decides. */
  typing: Pick<TypingIndicator, 'pause' | 'start'>;
  signal?: AbortSignal;
  /** Hears of each approval the turn waits for (a phone's turn forwards it). */
  onAsked?(request: PendingBotApproval): void;
}

/** A reply that goes back to a chat through the backend's outbox. */
export interface ChannelReply {
  botId: string;
  channelId: string;
  chatId: string;
  /** The stored assistant message holding the text. */
  messageId: string;
  conversationId: string | null;
}

/** The processor's way back to chats. */
export interface ChannelReplies {
  /** Stores a text as a new assistant message after the conversation's last; answers its id. */
  storeAnswer(conversationId: string, text: string): Promise<string>;
  queueReply(reply: ChannelReply): Promise<void>;
  sendTyping(channelId: string, chatId: string): Promise<void>;
}

export interface GoalContinuationInput {
  bot: ProcessorBot;
  conversation: Conversation;
  sessionId: string;
  answer: string;
  provider: ProviderConfig;
  model: string;
  sender: string;
  senderName: string;
  channelId: string;
  chatId: string;
}

export interface BotProcessorDeps {
  backend: BotQueueBackend;
  conversations: {
    load(id: string): Promise<Conversation | null>;
    findScoped(botId: string, scopeKey: string): Promise<Conversation | null>;
    getOrCreate(input: BotConversationInput): Promise<Conversation>;
    /** A new current conversation for the scope; empty ones left in it are removed. */
    reset(input: BotConversationInput): Promise<Conversation>;
    flags(id: string): Promise<ConversationFlags>;
    /** Stores a message after the conversation's last one. */
    storeMessage(message: NewMessage): Promise<unknown>;
    /** Reloads the window's list; failures are the caller's to ignore. */
    reloadList(): Promise<void>;
  };
  runTurn(request: SessionTurnRequest): Promise<SessionTurnResult>;
  channels: ChannelReplies;
  providers(): ProviderConfig[];
  turnQueue: Pick<TurnQueueApi, 'begin' | 'finish' | 'drainSteers'>;
  /** The usual checks and approvals for the agent's tool calls in that conversation. */
  requestPermission(context: PermissionContext): (call: ToolCall) => Promise<PermissionAnswer>;
  requestClarification?(request: ClarificationRequest, signal?: AbortSignal): Promise<unknown>;
  /** The chat's approval answers for this agent ("/approve", …); absent: none are waiting. */
  consumeApprovalCommand?(input: {
    botId: string;
    senderId: string;
    channelId: string;
    chatId: string;
    input: string;
  }): { handled: boolean; response: string | null };
  /** The application's Computer Use setting; absent: off. */
  computerUseEnabled?(): boolean;
  /** The global saved shortcut a "/name" names; absent: none are saved. */
  findShortcut?: ShortcutLookup;
  /** Adds a line to a session's activity (a shortcut's run). */
  recordActivity?(sessionId: string, activity: SessionActivity): Promise<void>;
  /** The built-in chat commands; null when the text names none. */
  runCommand?(input: BotCommandInput): Promise<BotCommandResult | null>;
  /** True for a goal prompt whose goal is no longer the session's active goal. */
  isStaleGoalPrompt?(botId: string, prompt: QueuedBotPrompt): Promise<boolean>;
  continueGoal?(input: GoalContinuationInput): Promise<void>;
  /** Shows a reply in a local conversation that no turn stored (a refusal or command card). */
  showLocalReply?(conversationId: string, text: string, card?: CommandReply): void;
  /** Shows a local or remote turn in its conversation while it runs. */
  showTurn?(turn: FollowTurnArgs): FollowedTurn;
  /** Takes a busy reference for the agent; the answer releases it. */
  holdBusy(botId: string): () => void;
  reloadBots(): Promise<void>;
  /** Marks the agent's row with what went wrong in its latest turn; null clears the mark. */
  markAgent?(botId: string, notice: string | null): void;
  /** Keeps each chat turn while it runs, so a restart that cuts it off can tell the chat. */
  runningTurns?: RunningTurnStore;
  /** Whether Data Protection can redact tool outputs now; absent means it is not set up. */
  dataProtectionReady?(): Promise<boolean>;
  /** The knowledge context of the agent's granted sources; null when none applies. */
  knowledgeContext?(input: AgentKnowledgeInput): Promise<AgentKnowledge | null>;
  /** Data Protection of a prompt; absent means it is not set up. */
  prepareDataProtection?(input: { modelInput: string; storedText: string }): Promise<{
    modelInput: string;
    storedText: string;
    metadata?: Record<string, unknown>;
  }>;
  now?(): number;
  log: {
    info(message: string): void;
    warn(message: string, error?: unknown): void;
    error(message: string, error?: unknown): void;
  };
}

export interface BotProcessor {
  submitBotPrompt(prompt: BotPrompt, onAccepted?: () => void): Promise<boolean>;
  processBotPrompt(prompt: BotPrompt): Promise<void>;
  drainBotQueue(botId: string): Promise<void>;
  /** Stops the running local turns of a conversation. */
  cancelConversation(conversationId: string): void;
  isDraining(botId: string): boolean;
  /** Drains the agent's backend queue, or flags the running drain to look again. */
  wake(botId: string): void;
  dispose(): void;
}
