// The current conversation of each place an agent talks in: the window, a chat, a phone.
import { getAppDb } from './app-db';
import {
  createConversation,
  getConversation,
  updateConversation,
  type Conversation,
} from './conversations';
import { archiveSession } from './sessions';
import type { DirectoryAccessEntry } from '../lib/paths';

export const buildLocalBotSessionScopeKey = (botId: string) => `local::${botId}`;

export const buildBotSessionScopeKey = (channelId: string, chatId: string) =>
  `${channelId}::${chatId}`;

export const buildRemoteBotSessionScopeKey = (device: string, botId: string) =>
  `remote::${device}::${botId}`;

const TITLE_SEED_LIMIT = 40;

export function buildBotConversationTitle(seed: string | null | undefined): string {
  const collapsed = (seed ?? '').replace(/\s+/g, ' ').trim();
  if (collapsed === '') return 'Agent Conversation';
  const chars = [...collapsed];
  const cut = chars.slice(0, TITLE_SEED_LIMIT).join('');
  return `Agent: ${cut}${chars.length > TITLE_SEED_LIMIT ? '…' : ''}`;
}

/** Whether the title is one a seed gave, which the title model has not replaced yet. */
export function isBotConversationTitle(title: string): boolean {
  return title === buildBotConversationTitle(null) || title.startsWith('Agent: ');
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
  searchLensEnabled: boolean;
  dataProtectionEnabled: boolean;
  dataProtectionToolOutputsEnabled: boolean;
}

/** The scope's active conversation whose session was used last, or null. */
export async function findScopedBotConversation(
  botId: string,
  scopeKey: string,
): Promise<Conversation | null> {
  const db = await getAppDb();
  const rows = await db.select<{ id: string }>(
    `SELECT c.id FROM conversations c JOIN sessions s ON s.id = c.session_id
     WHERE s.bot_id = $1 AND s.scope_key = $2 AND s.status = 'active'
     ORDER BY s.last_used_at DESC, s.created_at DESC LIMIT 1`,
    [botId, scopeKey],
  );
  const id = rows[0]?.id;
  return id ? getConversation(id) : null;
}

export async function getOrCreateScopedBotConversation(
  input: BotConversationInput,
): Promise<Conversation> {
  const current = await findScopedBotConversation(input.botId, input.scopeKey);
  return current ?? createScopedBotConversation(input, 'creation');
}

/** A new current conversation for the scope; the previous one is archived and stays readable. */
export async function resetScopedBotConversation(
  input: BotConversationInput,
): Promise<Conversation> {
  const current = await findScopedBotConversation(input.botId, input.scopeKey);
  if (current?.sessionId) await archiveSession(await getAppDb(), current.sessionId);
  return createScopedBotConversation(input, 'reset');
}

async function createScopedBotConversation(
  input: BotConversationInput,
  step: 'creation' | 'reset',
): Promise<Conversation> {
  const created = await createConversation({
    botId: input.botId,
    scopeKey: input.scopeKey,
    title: buildBotConversationTitle(input.titleSeed),
    workspacePath: input.workspacePath,
    directoryAccess: input.directoryAccess,
    providerId: input.providerId,
    model: input.model,
    folderId: input.folderId ?? null,
  });
  await updateConversation(created.id, {
    searchLensEnabled: input.searchLensEnabled,
    dataProtectionEnabled: input.dataProtectionEnabled,
    dataProtectionToolOutputsEnabled: input.dataProtectionToolOutputsEnabled,
  });
  const stored = await getConversation(created.id);
  if (!stored) throw new Error(`Failed to load agent conversation ${created.id} after ${step}`);
  return stored;
}

/** The conversation's switches; null where the row has no value. */
export interface ConversationFlags {
  searchLensEnabled: boolean | null;
  dataProtectionEnabled: boolean | null;
  dataProtectionToolOutputsEnabled: boolean | null;
}

export async function readConversationFlags(id: string): Promise<ConversationFlags> {
  const db = await getAppDb();
  const [row] = await db.select<{
    search_lens_enabled: number | null;
    data_protection_enabled: number | null;
    data_protection_tool_outputs_enabled: number | null;
  }>(
    `SELECT search_lens_enabled, data_protection_enabled, data_protection_tool_outputs_enabled
     FROM conversations WHERE id = $1`,
    [id],
  );
  const flag = (value: number | null | undefined) =>
    value === null || value === undefined ? null : value === 1;
  return {
    searchLensEnabled: flag(row?.search_lens_enabled),
    dataProtectionEnabled: flag(row?.data_protection_enabled),
    dataProtectionToolOutputsEnabled: flag(row?.data_protection_tool_outputs_enabled),
  };
}

/** An agent's own Data Protection switches, as its record has them. */
export interface AgentProtectionSwitches {
  data_protection_enabled: boolean;
  data_protection_tool_outputs_enabled: boolean;
}

/** The switches of the agent the conversation belongs to; null for a chat of no agent. */
export async function readConversationAgentSwitches(id: string): Promise<AgentProtectionSwitches | null> {
  const db = await getAppDb();
  const [row] = await db.select<{ data_protection_enabled: number; data_protection_tool_outputs_enabled: number }>(
    `SELECT b.data_protection_enabled, b.data_protection_tool_outputs_enabled
     FROM conversations c JOIN bots b ON b.id = c.bot_id WHERE c.id = $1`,
    [id],
  );
  return row
    ? {
        data_protection_enabled: row.data_protection_enabled === 1,
        data_protection_tool_outputs_enabled: row.data_protection_tool_outputs_enabled === 1,
      }
    : null;
}
