// The stored side of a conversation that its turns need: the workspace, the session and its
// state.
import { getAppDb } from './app-db';
import {
  getConversation,
  updateConversation,
  type Conversation,
} from './conversations';
import { useConversationsStore } from './conversations-store';
import { ensureManagedChatWorkspace } from './managed-chat-workspace';
import {
  ensureConversationSession,
  getSessionRecord,
  type SessionRecord,
  writeSessionState,
  writeSessionStateIfUnchanged,
} from './sessions';
import {
  normalizeSessionState,
  serializeSessionState,
  withActivity,
  type SessionActivity,
  type SessionState,
} from './session-state';

export interface ConversationSession {
  id: string;
  state: SessionState;
}

/** Shows a changed conversation field in the screen's conversation list. */
function showConversationChange(id: string, change: Partial<Conversation>): void {
  useConversationsStore.setState((state) => ({
    conversations: state.conversations.map((conversation) =>
      conversation.id === id ? { ...conversation, ...change } : conversation,
    ),
  }));
}

/**
 * The workspace of a conversation's turns: the given path, else the stored one, else a managed
 * chat workspace the backend makes (and the conversation then keeps).
 */
export async function ensureConversationWorkspacePath(
  conversationId: string,
  workspacePath?: string | null,
): Promise<string | null> {
  const given = workspacePath?.trim() ?? '';
  if (given !== '') return given;
  const conversation = await getConversation(conversationId);
  const stored = conversation?.workspacePath?.trim() ?? '';
  if (stored !== '') return stored;
  const managed = await ensureManagedChatWorkspace(conversationId);
  try {
    await updateConversation(conversationId, { workspacePath: managed });
    showConversationChange(conversationId, { workspacePath: managed });
  } catch {
    // The turn still uses the workspace; the next turn stores it again.
  }
  return managed;
}

function toConversationSession(record: SessionRecord): ConversationSession {
  return { id: record.id, state: normalizeSessionState(record.stateJson) };
}

/** Reads a session's state; null when the session does not exist. */
export async function readConversationSession(
  sessionId: string,
): Promise<ConversationSession | null> {
  const record = await getSessionRecord(await getAppDb(), sessionId);
  return record ? toConversationSession(record) : null;
}

/** The conversation's session, made from its stored selection when it has none yet. */
export async function getOrCreateConversationSession(
  conversationId: string,
): Promise<ConversationSession> {
  return toConversationSession(await ensureConversationSession(await getAppDb(), conversationId));
}

/**
 * Reads, changes and writes a session's state in one step; answers the new state. `change` may
 * be called again when another write came between: the state written is that of its last call.
 */
export async function updateConversationSessionState(
  sessionId: string,
  change: (state: SessionState) => SessionState,
): Promise<SessionState> {
  const db = await getAppDb();
  // Written back only if unchanged since the read: no transaction, which would hold back every
  // other statement of the page meanwhile, unless another write came between.
  const read = await getSessionRecord(db, sessionId);
  if (!read) throw new Error(`Session ${sessionId} not found`);
  const changed = change(normalizeSessionState(read.stateJson));
  if (await writeSessionStateIfUnchanged(db, sessionId, read.stateJson, serializeSessionState(changed))) {
    return changed;
  }
  return db.transaction(async (tx) => {
    const record = await getSessionRecord(tx, sessionId);
    if (!record) throw new Error(`Session ${sessionId} not found`);
    const next = change(normalizeSessionState(record.stateJson));
    await writeSessionState(tx, sessionId, serializeSessionState(next));
    return next;
  });
}

/** Adds a line to the session's activity. */
export async function recordSessionActivity(
  sessionId: string,
  activity: SessionActivity,
): Promise<void> {
  await updateConversationSessionState(sessionId, (state) => withActivity(state, activity));
}
