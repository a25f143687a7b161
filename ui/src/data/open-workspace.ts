// The workspace folder of the open conversation, when it is the user's own (not a managed chat folder).
import { useConversationsStore } from './conversations-store';
import { isManagedChatWorkspace } from './managed-chat-workspace';

type ConversationsState = ReturnType<typeof useConversationsStore.getState>;

function openWorkspace(state: ConversationsState): string {
  const open = state.conversations.find((entry) => entry.id === state.activeConversationId);
  const path = open?.workspacePath?.trim() ?? '';
  return open && !isManagedChatWorkspace(path, open.id) ? path : '';
}

export function useOpenWorkspacePath(): string {
  return useConversationsStore(openWorkspace);
}

/** The same folder, read once outside a component. */
export function openWorkspacePath(): string {
  return openWorkspace(useConversationsStore.getState());
}
