// The workspace folder of the open conversation, when it is the user's own (not a managed chat folder).
import { useConversationsStore } from './conversations-store';
import { isManagedChatWorkspace } from './managed-chat-workspace';

export function useOpenWorkspacePath(): string {
  return useConversationsStore((state) => {
    const open = state.conversations.find((entry) => entry.id === state.activeConversationId);
    const path = open?.workspacePath?.trim() ?? '';
    return open && !isManagedChatWorkspace(path, open.id) ? path : '';
  });
}
