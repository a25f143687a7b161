// What deleting a chat offers for its workspace, and the order in which a chat is deleted.
import type { Conversation } from './conversations';
import type { ConversationRemoval } from './conversations-store';
import { isManagedChatWorkspace } from './managed-chat-workspace';

/** "managed": the folder made for this chat, which may go with it; "other": a folder kept. */
export type ChatWorkspaceKind = 'managed' | 'other' | 'none';

export function chatWorkspaceKind({
  id,
  workspacePath,
}: Pick<Conversation, 'id' | 'workspacePath'>): ChatWorkspaceKind {
  if (!workspacePath) return 'none';
  return isManagedChatWorkspace(workspacePath, id) ? 'managed' : 'other';
}

export interface ChatDeletionDeps {
  /** Keeps the chat's queued prompts from being sent until the answered call. */
  holdDrain(conversationId: string): () => void;
  /** Cancels the chat's running turn and settles once it has ended. */
  stopTurn(conversationId: string): Promise<void>;
  /** Removes the chat's queued prompts and their attachments' stored copies. */
  clearQueue(conversationId: string): Promise<void>;
  removeConversation(conversationId: string, removal: ConversationRemoval): Promise<void>;
}

export type DeleteChat = (conversationId: string, removal: ConversationRemoval) => Promise<void>;

/**
 * Ends what still runs in the chat before its rows go: the running turn has ended (and written
 * what it writes) and no queued prompt is left to start another. Rejects with the first failure;
 * the conversation then stays.
 */
export function chatDeletion(deps: ChatDeletionDeps): DeleteChat {
  return async (conversationId, removal) => {
    const release = deps.holdDrain(conversationId);
    try {
      await deps.stopTurn(conversationId);
      await deps.clearQueue(conversationId);
      await deps.removeConversation(conversationId, removal);
    } finally {
      release();
    }
  };
}
