// Where a workspace tool call acts: the conversation's workspace and directories, and the folder
// the session's shell was last in.
import { readConversationSession } from '../../data/conversation-session';
import { type KeptReads, readKept } from '../../data/kept-reads';
import {
  type ConversationDirectories,
  getConversationBySessionId,
  readConversationDirectories,
} from '../../data/conversations';
import type { ToolExecutionContext } from '../types';
import { buildDirectoryList, type WorkspaceDirectory } from '../../lib/directory-list';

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

const CONVERSATIONS = ['conversations'];
const SESSIONS = ['sessions'];

const shellFolderKey = (sessionId: string) => `shell-folder:${sessionId}`;

/** Keeps the folder a shell call has stored for its session, for the turn's next calls. */
export function keepShellFolder(
  reads: KeptReads | undefined,
  sessionId: string,
  cwd: string,
): void {
  reads?.keep(shellFolderKey(sessionId), SESSIONS, cwd);
}

async function storedDirectories(
  context: ToolExecutionContext,
  sources: WorkspaceScopeSources,
): Promise<ConversationDirectories | null> {
  const { reads, sessionId } = context;
  let conversationId = context.conversationId;
  if (!conversationId && sessionId) {
    const key = `session-conversation:${sessionId}`;
    const conversation = await readKept(reads, key, CONVERSATIONS, () =>
      sources.conversationOfSession(sessionId),
    );
    conversationId = conversation?.id;
  }
  if (!conversationId) return null;
  const id = conversationId;
  return readKept(reads, `conversation-directories:${id}`, CONVERSATIONS, () =>
    sources.conversationDirectories(id),
  );
}

/**
 * The conversation's directories, else the session's conversation's, else the caller's; the
 * session folder only when `withSessionFolder`. A turn's kept reads keep them for the turn.
 */
export async function resolveWorkspaceScope(
  context: ToolExecutionContext,
  withSessionFolder: boolean,
  sources: WorkspaceScopeSources = storedScopeSources,
): Promise<WorkspaceScope> {
  const { sessionId } = context;
  const shellFolder = (id: string) =>
    readKept(context.reads, shellFolderKey(id), SESSIONS, () => sources.shellFolder(id));
  const [stored, sessionFolder] = await Promise.all([
    storedDirectories(context, sources),
    withSessionFolder && sessionId ? shellFolder(sessionId) : null,
  ]);
  if (stored) return scopeOf(stored.workspacePath, stored.directoryAccess, sessionFolder);
  return scopeOf(context.workspacePath, context.directoryAccess ?? [], sessionFolder);
}
