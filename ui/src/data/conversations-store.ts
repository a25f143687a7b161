// The conversation list and the active conversation.
import { create } from 'zustand';
import {
  type Conversation,
  createConversation,
  deleteConversation,
  deleteEmptyConversations,
  listConversations,
  type NewConversation,
  NEW_CONVERSATION_TITLE,
} from './conversations';
import { useSettingsStore } from './settings-store';

export interface ConversationsState {
  conversations: Conversation[];
  activeConversationId: string | null;
  loaded: boolean;
  loadConversations(): Promise<void>;
  /** Opens a new chat, reusing an empty one when there is one. */
  startConversation(input?: NewConversation): Promise<Conversation>;
  setActiveConversation(id: string | null): void;
  removeConversation(id: string): Promise<void>;
}

/** An untouched chat: untitled, no workspace, no agent, no messages. */
export function isReusableEmptyChat(conversation: Conversation): boolean {
  return (
    conversation.title === NEW_CONVERSATION_TITLE &&
    conversation.workspacePath === null &&
    conversation.botId === null &&
    (conversation.sessionKind === null || conversation.sessionKind === 'chat') &&
    conversation.messageCount === 0
  );
}

export const useConversationsStore = create<ConversationsState>()((set, get) => ({
  conversations: [],
  activeConversationId: null,
  loaded: false,

  async loadConversations() {
    set({ conversations: await listConversations(), loaded: true });
  },

  async startConversation(input = {}) {
    const { conversations, activeConversationId } = get();
    const active = conversations.find((conversation) => conversation.id === activeConversationId);
    const reusable =
      active && isReusableEmptyChat(active)
        ? active
        : conversations.find((conversation) => isReusableEmptyChat(conversation));
    if (reusable && !input.botId) {
      set({ activeConversationId: reusable.id });
      return reusable;
    }
    await deleteEmptyConversations(activeConversationId);
    const workingStyle = input.botId
      ? null
      : (input.workingStyle ?? useSettingsStore.getState().defaultWorkingStyle);
    const created = await createConversation({ ...input, workingStyle });
    set({ conversations: await listConversations(), activeConversationId: created.id });
    return created;
  },

  setActiveConversation(id) {
    set({ activeConversationId: id });
  },

  async removeConversation(id) {
    await deleteConversation(id);
    const { activeConversationId } = get();
    set({
      conversations: await listConversations(),
      activeConversationId: activeConversationId === id ? null : activeConversationId,
    });
  },
}));
