// An agent's conversations: one current conversation per scope (the window, each chat, each
// phone), created, replaced or taken over from a window chat.
import { getAppDb } from '../data/app-db';
import {
  type Conversation,
  createConversation,
  deleteEmptyBotConversations,
  getConversation,
  updateConversation,
} from '../data/conversations';
import { normalizeDirectoryAccess } from '../data/directory-access';
import type { SqlValues } from '../data/sql-session';
import { archiveSession, ensureConversationSession, handOverSessionToAgent } from '../data/sessions';
import { normalizePath, pathKey } from '../tools/paths';
import type { DirectoryAccessEntry } from '../tools/types';

const TITLE_SEED_LIMIT = 40;

export function buildLocalBotSessionScopeKey(botId: string): string {
  return `local::${botId}`;
}

export function buildBotSessionScopeKey(channelId: string, chatId: string): string {
  return `${channelId}::${chatId}`;
}

/** "Agent Conversation" for a blank seed, else "Agent: " and the seed's first 40 characters. */
export function buildBotConversationTitle(seed: string | null | undefined): string {
  const text = (seed ?? '').replace(/\s+/g, ' ').trim();
  if (!text) return 'Agent Conversation';
  const characters = [...text];
  const cut = characters.slice(0, TITLE_SEED_LIMIT).join('');
  return `Agent: ${cut}${characters.length > TITLE_SEED_LIMIT ? '…' : ''}`;
}

export interface BotConversationInput {
  botId: string;
  scopeKey: string;
  titleSeed: string | null;
  workspacePath: string | null;
  directoryAccess: readonly DirectoryAccessEntry[];
  providerId: string | null;
  model: string | null;
  folderId?: string | null;
  searchLensEnabled?: boolean;
  dataProtectionEnabled?: boolean;
  dataProtectionToolOutputsEnabled?: boolean;
}

const scopeConversation = `SELECT c.id FROM conversations c JOIN sessions s ON s.id = c.session_id
  WHERE s.bot_id = $1`;
const mostRecentlyUsed = 'ORDER BY s.last_used_at DESC, s.created_at DESC LIMIT 1';

async function firstId(sql: string, values: SqlValues): Promise<string | null> {
  const db = await getAppDb();
  const rows = await db.select<{ id: string }>(sql, values);
  return rows[0]?.id ?? null;
}

/** The id of the scope's current conversation: its active session used most recently. */
export function findScopedBotConversationId(botId: string, scopeKey: string): Promise<string | null> {
  return firstId(
    `${scopeConversation} AND s.scope_key = $2 AND s.status = 'active' ${mostRecentlyUsed}`,
    [botId, scopeKey],
  );
}

/** The id of the agent's conversation used most recently, in any scope. */
export function findLatestBotConversationId(botId: string): Promise<string | null> {
  return firstId(`${scopeConversation} ${mostRecentlyUsed}`, [botId]);
}

async function createScopedConversation(
  input: BotConversationInput,
  after: 'creation' | 'reset',
): Promise<Conversation> {
  const id = crypto.randomUUID();
  try {
    return await createConversation({
      id,
      title: buildBotConversationTitle(input.titleSeed),
      workspacePath: input.workspacePath,
      directoryAccess: input.directoryAccess,
      providerId: input.providerId,
      model: input.model,
      folderId: input.folderId ?? null,
      botId: input.botId,
      scopeKey: input.scopeKey,
      searchLensEnabled: input.searchLensEnabled,
      dataProtectionEnabled: input.dataProtectionEnabled,
      dataProtectionToolOutputsEnabled: input.dataProtectionToolOutputsEnabled,
    });
  } catch (error) {
    if (error instanceof Error && error.message === `Conversation ${id} not found`) {
      throw new Error(`Failed to load agent conversation ${id} after ${after}`);
    }
    throw error;
  }
}

/** The scope's current conversation, or a new one. */
export async function getOrCreateScopedBotConversation(
  input: BotConversationInput,
): Promise<Conversation> {
  const currentId = await findScopedBotConversationId(input.botId, input.scopeKey);
  const current = currentId ? await getConversation(currentId) : null;
  return current ?? createScopedConversation(input, 'creation');
}

async function archiveCurrentConversation(botId: string, scopeKey: string, except?: string) {
  const currentId = await findScopedBotConversationId(botId, scopeKey);
  if (!currentId || currentId === except) return;
  const current = await getConversation(currentId);
  if (!current?.sessionId) return;
  const db = await getAppDb();
  await archiveSession(db, current.sessionId);
}

/** A new current conversation for the scope; the previous one is archived. */
export async function resetScopedBotConversation(
  input: BotConversationInput & { pruneEmptyDrafts?: boolean },
): Promise<Conversation> {
  await archiveCurrentConversation(input.botId, input.scopeKey);
  const created = await createScopedConversation(input, 'reset');
  if (input.pruneEmptyDrafts) {
    await deleteEmptyBotConversations(input.botId, input.scopeKey, created.id);
  }
  return created;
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
