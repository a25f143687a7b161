// Where the window's wiring puts the chat it makes; chat-runtime.ts is how the rest reach it.
import type { StoreApi } from 'zustand/vanilla';
import type { DeleteChat } from '../data/delete-chat';
import type { ToolApprovals } from '../tools';
import type { AssistantState } from './assistant/assistant-store';
import type { PromptQueueState } from './queue/prompt-queue';
import type { AgentRoute } from './send/agent-send';
import type { SendOptions } from './send/handle-send';

export interface ChatRuntime {
  assistant: StoreApi<AssistantState>;
  queue: StoreApi<PromptQueueState>;
  approvals: ToolApprovals;
  send(content: string, options?: SendOptions): Promise<boolean>;
  openConversation(id: string): Promise<void>;
  /** A new chat, in the folder when one is given; an untouched one is reused. */
  newConversation(options?: { folderId?: string | null }): Promise<void>;
  /** Stops the chat's turn and clears its queued prompts, then deletes it. */
  deleteConversation: DeleteChat;
  /** Restores persisted queues and opens a conversation; runs once the list is loaded. */
  startUp(): Promise<void>;
  /** Routes agent conversations' prompts to the agents until the answer is called. */
  connectAgents(route: AgentRoute): () => void;
}

let make: (() => ChatRuntime) | null = null;
let runtime: ChatRuntime | null = null;

/** Set by the window's wiring once the tool layer runs; the chat is made on first use. */
export function provideChatRuntime(create: () => ChatRuntime): void {
  make = create;
}

export function providedChatRuntime(): ChatRuntime {
  if (!make) throw new Error('The chat starts after the tool layer of the window');
  runtime ??= make();
  return runtime;
}
