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
  updateConversation,
} from './conversations';
import { useSettingsStore } from './settings-store';

/** What a new chat is asked for; its working style is always the default one. */
export type ConversationRequest = Omit<NewConversation, 'workingStyle'>;

export interface ConversationsState {
  conversations: Conversation[];
  activeConversationId: string | null;
  loaded: boolean;
  loadConversations(): Promise<void>;
  /** Opens a new chat, reusing an empty one when there is one. */
  startConversation(input?: ConversationRequest): Promise<Conversation>;
  setActiveConversation(id: string | null): void;
  removeConversation(id: string): Promise<void>;
}

/** An untouched chat: untitled, no workspace, no agent, no agent session, no messages. */
export function isReusableEmptyChat(conversation: Conversation): boolean {
  const chatSessionOrNone =
    conversation.sessionKind === null ||
    (conversation.sessionKind === 'chat' && conversation.sessionBotId === null);
  return (
    conversation.title === NEW_CONVERSATION_TITLE &&
    conversation.workspacePath === null &&
    conversation.botId === null &&
    chatSessionOrNone &&
    conversation.messageCount === 0
  );
}

/** Gives a reused empty chat what a new one would get; unchanged columns are not written. */
async function prepareReusedChat(id: string, input: ConversationRequest): Promise<void> {
  await updateConversation(
    id,
    {
      workspacePath: input.workspacePath ?? null,
      directoryAccess: input.directoryAccess ?? [],
      providerId: input.providerId ?? null,
      model: input.model ?? null,
      folderId: input.folderId ?? null,
      workingStyle: useSettingsStore.getState().defaultWorkingStyle,
      computerUseEnabled: false,
      searchLensEnabled: true,
    },
    { onlyWhenChanged: true },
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
      await prepareReusedChat(reusable.id, input);
      const listed = await listConversations();
      set({ conversations: listed, activeConversationId: reusable.id });
      return listed.find((conversation) => conversation.id === reusable.id) ?? reusable;
    }
    await deleteEmptyConversations(activeConversationId);
    const workingStyle = input.botId ? null : useSettingsStore.getState().defaultWorkingStyle;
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
