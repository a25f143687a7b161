// The folders the backend makes for chats without a workspace of their own.
import { invoke } from '../lib/backend';

/** The conversation's managed folder, made by the backend when it is missing. */
export function ensureManagedChatWorkspace(conversationId: string): Promise<string> {
  return invoke('ensure_managed_chat_workspace', { conversationId });
}

/**
 * A path ending in `workspaces`, `chats` and the folder the backend names after the conversation;
 * the backend refuses to delete any other.
 */
export function isManagedChatWorkspace(path: string, conversationId: string): boolean {
  const components = path.trim().split(/[\\/]+/).filter(Boolean);
  const [workspaces, chats, folder] = components.slice(-3);
  return workspaces === 'workspaces' && chats === 'chats' && folder === conversationId.trim();
}
