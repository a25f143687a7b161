// The start-up discovery of the skills of the current workspace: the active conversation's
// folder, or the personal library alone when it has none.
import { useConversationsStore } from '../data/conversations-store';
import { type InstalledSkill, listInstalledSkills } from './installed-skills';

export function currentWorkspacePath(): string | null {
  const { conversations, activeConversationId } = useConversationsStore.getState();
  return conversations.find((entry) => entry.id === activeConversationId)?.workspacePath ?? null;
}

/** The installed skills of the current workspace; a failure is logged and finds none. */
export async function discoverWorkspaceSkills(): Promise<InstalledSkill[]> {
  try {
    return await listInstalledSkills(currentWorkspacePath());
  } catch (error) {
    console.error('[skills] startup discovery failed', error);
    return [];
  }
}
