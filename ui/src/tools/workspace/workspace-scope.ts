// Where a workspace tool call acts: the conversation's workspace and directories, and the folder
// the session's shell was last in.
import { readConversationSession } from '../../agent/session/conversation-session';
import {
  type ConversationDirectories,
  getConversationBySessionId,
  readConversationDirectories,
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
  conversationDirectories(conversationId: string): Promise<ConversationDirectories | null>;
  conversationOfSession(sessionId: string): Promise<{ id: string } | null>;
  shellFolder(sessionId: string): Promise<string | null>;
}

export const storedScopeSources: WorkspaceScopeSources = {
  conversationDirectories: readConversationDirectories,
  conversationOfSession: getConversationBySessionId,
  shellFolder: async (sessionId) =>
    (await readConversationSession(sessionId))?.state.shell.cwd ?? null,
};

function scopeOf(
  workspace: string | null | undefined,
  entries: unknown,
  sessionFolder: string | null,
): WorkspaceScope {
  const workspacePath = workspace?.trim() || null;
  return { workspacePath, directories: buildDirectoryList(workspacePath, entries), sessionFolder };
}

async function storedDirectories(
  context: ToolExecutionContext,
  sources: WorkspaceScopeSources,
): Promise<ConversationDirectories | null> {
  let conversationId = context.conversationId;
  if (!conversationId && context.sessionId)
    conversationId = (await sources.conversationOfSession(context.sessionId))?.id;
  return conversationId ? sources.conversationDirectories(conversationId) : null;
}

/**
 * The conversation's directories, else the session's conversation's, else the caller's; the
 * session folder only when `withSessionFolder`.
 */
export async function resolveWorkspaceScope(
  context: ToolExecutionContext,
  withSessionFolder: boolean,
  sources: WorkspaceScopeSources = storedScopeSources,
): Promise<WorkspaceScope> {
  const { sessionId } = context;
  const [stored, sessionFolder] = await Promise.all([
    storedDirectories(context, sources),
    withSessionFolder && sessionId ? sources.shellFolder(sessionId) : null,
  ]);
  if (stored) return scopeOf(stored.workspacePath, stored.directoryAccess, sessionFolder);
  return scopeOf(context.workspacePath, context.directoryAccess ?? [], sessionFolder);
}
