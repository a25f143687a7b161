// What deleting a chat offers for its workspace.
import type { Conversation } from '../data/conversations';
import { isManagedChatWorkspace } from '../data/managed-chat-workspace';

/** "managed": the folder made for this chat, which may go with it; "other": a folder kept. */
export type ChatWorkspaceKind = 'managed' | 'other' | 'none';

export function chatWorkspaceKind({
  id,
  workspacePath,
}: Pick<Conversation, 'id' | 'workspacePath'>): ChatWorkspaceKind {
  if (!workspacePath) return 'none';
  return isManagedChatWorkspace(workspacePath, id) ? 'managed' : 'other';
}
