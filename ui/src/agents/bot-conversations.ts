// An agent's conversations beyond the current one of each scope (`processor/bot-conversations`):
// the latest one, resets that prune empty drafts, and window chats taken over by an agent.
import { conversationProtection } from '../data-protection';
import { getAppDb } from '../data/app-db';
import {
  type Conversation,
  deleteEmptyBotConversations,
  getConversation,
  updateConversation,
} from '../data/conversations';
import { normalizeDirectoryAccess } from '../data/directory-access';
import { archiveSession, ensureConversationSession, handOverSessionToAgent } from '../data/sessions';
import { normalizePath, pathKey } from '../lib/paths';
import type { DirectoryAccessEntry } from '../tools';
import {
  type BotConversationInput,
  buildBotConversationTitle,
  findScopedBotConversation,
  resetScopedBotConversation,
} from '../data/bot-conversations';

const latestConversation = `SELECT c.id FROM conversations c JOIN sessions s ON s.id = c.session_id
  WHERE s.bot_id = $1 ORDER BY s.last_used_at DESC, s.created_at DESC LIMIT 1`;

/** The id of the agent's conversation used most recently, in any scope. */
export async function findLatestBotConversationId(botId: string): Promise<string | null> {
  const db = await getAppDb();
  const rows = await db.select<{ id: string }>(latestConversation, [botId]);
  return rows[0]?.id ?? null;
}

/** A new current conversation for the scope, with the scope's untitled empty drafts removed. */
export async function resetScopedBotConversationPruned(
  input: BotConversationInput,
): Promise<Conversation> {
  const created = await resetScopedBotConversation(input);
  await deleteEmptyBotConversations(input.botId, input.scopeKey, created.id);
  return created;
}

async function archiveCurrentConversation(botId: string, scopeKey: string, except: string) {
  const current = await findScopedBotConversation(botId, scopeKey);
  if (!current?.sessionId || current.id === except) return;
  await archiveSession(await getAppDb(), current.sessionId);
}

export interface ConversationHandoff {
  conversationId: string;
  botId: string;
  scopeKey: string;
  titleSeed: string | null;
  workspacePath: string | null;
  directoryAccess: readonly DirectoryAccessEntry[];
  providerId: string | null;
  model: string | null;
}

/** Makes an existing conversation the agent's current conversation of the scope. */
export async function handoffConversationToBot(handoff: ConversationHandoff): Promise<Conversation> {
  const { conversationId: id, botId, scopeKey } = handoff;
  if (!(await getConversation(id))) throw new Error(`Conversation ${id} not found`);
  await archiveCurrentConversation(botId, scopeKey, id);
  const db = await getAppDb();
  const session = await ensureConversationSession(db, id);
  await handOverSessionToAgent(db, {
    sessionId: session.id,
    botId,
    scopeKey,
    providerId: handoff.providerId,
    model: handoff.model,
    workspacePath: handoff.workspacePath,
  });
  await updateConversation(id, {
    title: buildBotConversationTitle(handoff.titleSeed),
    workspacePath: handoff.workspacePath,
    directoryAccess: handoff.directoryAccess,
    providerId: handoff.providerId,
    model: handoff.model,
    botId,
  });
  // The window's protection of the chat stays with it; the agent's switches are added.
  const kept = await conversationProtection(id);
  await updateConversation(id, {
    dataProtectionEnabled: kept.prompts,
    dataProtectionToolOutputsEnabled: kept.toolOutputs,
  });
  const handed = await getConversation(id);
  if (!handed) throw new Error(`Failed to load agent conversation ${id} after handoff`);
  return handed;
}

const blankToNull = (path: string | null | undefined) => (path?.trim() ? path.trim() : null);

/**
 * The workspace and extra folders a handed-over chat works with: the chat's workspace (else the
 * agent's), and the chat's folders, the agent's workspace as read-write when it differs, then
 * the agent's folders, merged by path (first spelling kept, read-write when any entry is).
 */
export function buildHandoffWorkspaceAccess(
  sourceWorkspacePath: string | null,
  sourceDirectoryAccess: readonly DirectoryAccessEntry[],
  targetWorkspacePath: string | null,
  targetDirectoryAccess: readonly DirectoryAccessEntry[],
): { workspacePath: string | null; directoryAccess: DirectoryAccessEntry[] } {
  const source = blankToNull(sourceWorkspacePath);
  const target = blankToNull(targetWorkspacePath);
  const workspacePath = source ?? target;
  const entries: DirectoryAccessEntry[] = [...sourceDirectoryAccess];
  if (target && (!workspacePath || pathKey(normalizePath(target)) !== pathKey(normalizePath(workspacePath)))) {
    entries.push({ path: target, access: 'read_write' });
  }
  entries.push(...targetDirectoryAccess);
  const merged = new Map<string, DirectoryAccessEntry>();
  for (const entry of entries) {
    if (!entry.path.trim()) continue;
    const key = pathKey(normalizePath(entry.path.trim()));
    const seen = merged.get(key);
    if (!seen) merged.set(key, { path: entry.path.trim(), access: entry.access });
    else if (entry.access === 'read_write') seen.access = 'read_write';
  }
  return {
    workspacePath,
    directoryAccess: normalizeDirectoryAccess([...merged.values()], workspacePath),
  };
}
