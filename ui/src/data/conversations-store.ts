// The conversation list, the active conversation and the chat folder selected in the sidebar.
import { create } from 'zustand';
import { invoke } from '../lib/backend';
import {
  compareListed,
  type Conversation,
  createConversation,
  deleteConversation,
  deleteEmptyConversations,
  getConversation,
  getListedConversation,
  getReusableEmptyConversation,
  listConversations,
  type NewConversation,
  updateConversation,
} from './conversations';
import { isManagedChatWorkspace } from './managed-chat-workspace';
import { useSettingsStore } from './settings-store';

/** What a new chat is asked for; its working style is always the default one. */
export type ConversationRequest = Omit<NewConversation, 'workingStyle'>;

export interface ConversationsState {
  conversations: Conversation[];
  activeConversationId: string | null;
  loaded: boolean;
  /** The sidebar's selected chat folder, where "/new" starts a chat. */
  selectedFolderId: string | null;
  loadConversations(): Promise<void>;
  /** Reads one conversation again and puts it where the list's order places it, or drops it. */
  refreshConversation(id: string): Promise<void>;
  /** Opens a new chat, reusing an empty one when there is one. */
  startConversation(input?: ConversationRequest): Promise<Conversation>;
  setActiveConversation(id: string | null): void;
  selectFolder(id: string | null): void;
  removeConversation(id: string, options?: ConversationRemoval): Promise<void>;
}

export interface ConversationRemoval {
  /** Also removes the conversation's folder when it is a managed chat workspace. */
  deleteManagedChatWorkspace?: boolean;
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

/** `conversations` with `fresh` in its place in the list's order instead of the conversation `id`. */
function withConversation(conversations: Conversation[], id: string, fresh: Conversation | null): Conversation[] {
  const others = conversations.filter((conversation) => conversation.id !== id);
  if (!fresh) return others;
  const at = others.findIndex((conversation) => compareListed(fresh, conversation) < 0);
  return at < 0 ? [...others, fresh] : [...others.slice(0, at), fresh, ...others.slice(at)];
}

/** Opens an empty chat for `input`: the active or latest untouched one, else a new one. */
async function openNewChat(input: ConversationRequest): Promise<Conversation> {
  const { activeConversationId } = useConversationsStore.getState();
  const set = useConversationsStore.setState;
  const reusable = input.botId ? null : await getReusableEmptyConversation(activeConversationId);
  if (reusable) {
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
}

// Starts run one after another, so that a start asked for while another runs (Ctrl+N pressed
// twice) finds the chat the first one opened and reuses it.
let startsDone: Promise<unknown> = Promise.resolve();

export const useConversationsStore = create<ConversationsState>()((set, get) => ({
  conversations: [],
  activeConversationId: null,
  loaded: false,
  selectedFolderId: null,

  async loadConversations() {
    set({ conversations: await listConversations(), loaded: true });
  },

  async refreshConversation(id) {
    if (!get().loaded) return get().loadConversations();
    const fresh = await getListedConversation(id);
    set((state) => ({ conversations: withConversation(state.conversations, id, fresh) }));
  },

  startConversation(input = {}) {
    const started = startsDone.then(() => openNewChat(input));
    startsDone = started.catch(() => undefined);
    return started;
  },

  setActiveConversation(id) {
    set({ activeConversationId: id });
  },

  selectFolder(id) {
    set({ selectedFolderId: id });
  },

  async removeConversation(id, options = {}) {
    const workspacePath = options.deleteManagedChatWorkspace
      ? (await getConversation(id))?.workspacePath
      : null;
    await deleteConversation(id);
    try {
      if (workspacePath && isManagedChatWorkspace(workspacePath, id)) {
        await invoke('delete_managed_chat_workspace', { conversationId: id, workspacePath });
      }
    } finally {
      const { activeConversationId } = get();
      set({
        conversations: await listConversations(),
        activeConversationId: activeConversationId === id ? null : activeConversationId,
      });
    }
  },
}));
