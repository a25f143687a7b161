// Where a workspace tool call acts: the conversation's workspace and directories, and the folder
// the session's shell was last in.
import { readConversationSession } from '../../agent/session/conversation-session';
import {
  getConversation,
  getConversationBySessionId,
  readDirectoryAccess,
} from '../../data/conversations';
import type { ToolExecutionContext } from '../types';
import { buildDirectoryList, type WorkspaceDirectory } from './directory-list';

export interface WorkspaceScope {
  workspacePath: string | null;
  directories: WorkspaceDirectory[];
  /** The session's `shell.cwd`, as the shell reported it. */
  sessionFolder: string | null;
}

/** What the scope is read from; the stored conversations and sessions unless a test swaps it. */
export interface WorkspaceScopeSources {
  conversation(id: string): Promise<{ workspacePath: string | null } | null>;
  conversationOfSession(sessionId: string): Promise<{ id: string } | null>;
  directoryAccess(conversationId: string): Promise<unknown>;
  shellFolder(sessionId: string): Promise<string | null>;
}

export const storedScopeSources: WorkspaceScopeSources = {
  conversation: getConversation,
  conversationOfSession: getConversationBySessionId,
  directoryAccess: readDirectoryAccess,
  shellFolder: async (sessionId) =>
    (await readConversationSession(sessionId))?.state.shell.cwd ?? null,
};

async function conversationScope(
  conversationId: string,
  sources: WorkspaceScopeSources,
): Promise<Omit<WorkspaceScope, 'sessionFolder'> | null> {
  const conversation = await sources.conversation(conversationId);
  if (!conversation) return null;
  const workspacePath = conversation.workspacePath?.trim() || null;
  const entries = await sources.directoryAccess(conversationId);
  return { workspacePath, directories: buildDirectoryList(workspacePath, entries) };
}

/** The conversation's scope, else the session's conversation's, else the caller's. */
export async function resolveWorkspaceScope(
  context: ToolExecutionContext,
  sources: WorkspaceScopeSources = storedScopeSources,
): Promise<WorkspaceScope> {
  const sessionFolder = context.sessionId ? await sources.shellFolder(context.sessionId) : null;
  let conversationId = context.conversationId;
  if (!conversationId && context.sessionId)
    conversationId = (await sources.conversationOfSession(context.sessionId))?.id;
  const stored = conversationId ? await conversationScope(conversationId, sources) : null;
  if (stored) return { ...stored, sessionFolder };
  const workspacePath = context.workspacePath?.trim() || null;
  return {
    workspacePath,
    directories: buildDirectoryList(workspacePath, context.directoryAccess ?? []),
    sessionFolder,
  };
}
