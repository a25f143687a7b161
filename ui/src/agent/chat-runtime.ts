// The window's chat: the assistant store, the prompt queue, approvals and the send pipeline, as
// the screens and features use them. The window's wiring makes it.
import { create, useStore } from 'zustand';
import type { AssistantState } from './assistant/assistant-store';
import { providedChatRuntime, type ChatRuntime } from './chat-runtime-slot';
import type { PromptQueueState } from './queue/prompt-queue';

export type { ChatRuntime } from './chat-runtime-slot';

/** An error of the screen itself, shown while no conversation is open. */
export const useChatNotice = create<{ message: string | null; show(message: string | null): void }>(
  (set) => ({
    message: null,
    show: (message) => set({ message }),
  }),
);

/** The window's chat, made on first use. */
export function chatRuntime(): ChatRuntime {
  return providedChatRuntime();
}

export function useAssistant<T>(select: (state: AssistantState) => T): T {
  return useStore(chatRuntime().assistant, select);
}

export function usePromptQueue<T>(select: (state: PromptQueueState) => T): T {
  return useStore(chatRuntime().queue, select);
}
