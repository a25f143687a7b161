// The window side of agent conversations: opening an agent's window chat, handing a window chat
// over to an agent, and making a new agent from a window chat.
import { chatRuntime } from '../agent';
import { windowProtectionChoice } from '../data-protection';
import { type Conversation, NEW_CONVERSATION_TITLE } from '../data/conversations';
import { useConversationsStore } from '../data/conversations-store';
import { botDisplayName, folderName } from './agent-names';
import { useAgentsStore } from './agents-store';
import {
  buildHandoffWorkspaceAccess,
  handoffConversationToBot,
  resetScopedBotConversationPruned,
} from './bot-conversations';
import {
  buildLocalBotSessionScopeKey,
  getOrCreateScopedBotConversation,
} from '../data/bot-conversations';
import type { BotRecord } from './bot-types';

const CHAT_AGENT_NAME_LIMIT = 48;

/** What the window has chosen, used where a chat has no choice of its own. */
export interface WindowChoice {
  workspacePath: string | null;
  providerId: string | null;
  model: string | null;
}

/** A confirmation for the window to show. */
export interface AgentNotice {
  title: string;
  body: string;
}

function knownBot(botId: string): BotRecord | undefined {
  return useAgentsStore.getState().bots.find((bot) => bot.id === botId);
}

/** The agent's name as a conversation title seed: its name, else its folder's, else "Agent". */
function seedName(record: BotRecord): string {
  return botDisplayName(record, useAgentsStore.getState().names, 'Agent');
}

/** Opens the chat in the window as the chat list would, with its messages and queue. */
async function showConversation(id: string): Promise<void> {
  await useConversationsStore.getState().loadConversations();
  await chatRuntime().openConversation(id);
}

function scopeInput(record: BotRecord, folderId: string | null = null) {
  return {
    folderId,
    botId: record.id,
    scopeKey: buildLocalBotSessionScopeKey(record.id),
    titleSeed: seedName(record),
    workspacePath: record.workspace_path,
    directoryAccess: record.directory_access,
    providerId: record.provider_id,
    model: record.model,
    searchLensEnabled: record.search_lens_enabled,
    dataProtectionEnabled: record.data_protection_enabled,
    dataProtectionToolOutputsEnabled: record.data_protection_tool_outputs_enabled,
  };
}

function checkOpenable(record: BotRecord | undefined): BotRecord {
  if (!record || record.status === 'stopped') {
    throw new Error('Start this agent from Agents before opening a chat.');
  }
  if (record.status === 'error') {
    throw new Error('This agent is unavailable. Fix it from Agents, then try again.');
  }
  return record;
}

/**
 * Opens the agent's current window chat, or a new one when `fresh` (empty drafts pruned), which
 * is filed in `folderId` when given.
 */
export async function openBotLocalChat(
  botId: string,
  fresh = false,
  folderId: string | null = null,
): Promise<Conversation> {
  const record = checkOpenable(knownBot(botId));
  let conversation: Conversation;
  try {
    conversation = fresh
      ? await resetScopedBotConversationPruned(scopeInput(record, folderId))
      : await getOrCreateScopedBotConversation(scopeInput(record));
  } catch (error) {
    console.error('[agents] failed to open a local agent chat', error);
    throw new Error('Failed to open a local agent chat.');
  }
  await showConversation(conversation.id);
  return conversation;
}

/**
 * The agents a window chat can be handed to: running ones other than the chat's, by display
 * name without case.
 */
export function handoffCandidates(chat: Conversation | undefined): BotRecord[] {
  const { bots, names } = useAgentsStore.getState();
  return bots
    .filter((bot) => bot.status !== 'stopped' && bot.status !== 'error' && bot.id !== chat?.botId)
    .sort((a, b) =>
      botDisplayName(a, names, 'Agent').toLowerCase().localeCompare(botDisplayName(b, names, 'Agent').toLowerCase()),
    );
}

/** Whether the chat's agent menu offers a handoff at all. */
export function canOfferHandoff(chat: Conversation | undefined, idle: boolean): boolean {
  return Boolean(chat && !chat.botId && chat.messageCount > 0 && idle);
}

/** Hands the window chat over to an existing agent on its window scope. */
export async function handoffChatToBot(
  chat: Conversation | undefined,
  botId: string,
  window: WindowChoice,
): Promise<AgentNotice> {
  const record = knownBot(botId);
  if (!record) throw new Error('That agent is no longer available.');
  if (record.status === 'stopped') throw new Error('Start this agent from Agents before handing off this chat.');
  if (record.status === 'error') throw new Error('This agent is unavailable. Fix it from Agents, then try again.');
  if (!chat) throw new Error('Open a chat before handing it to an agent.');
  const access = buildHandoffWorkspaceAccess(
    chat.workspacePath ?? window.workspacePath,
    chat.directoryAccess,
    record.workspace_path,
    record.directory_access,
  );
  const updated = await useAgentsStore.getState().updateBotConfig(record.id, {
    directory_access: access.directoryAccess,
    ...(access.workspacePath ? { workspace_path: access.workspacePath } : {}),
  });
  const name = seedName(record);
  await handoffConversationToBot({
    conversationId: chat.id,
    botId: record.id,
    scopeKey: buildLocalBotSessionScopeKey(record.id),
    titleSeed: name,
    workspacePath: updated.workspace_path,
    directoryAccess: updated.directory_access,
    providerId: chat.providerId ?? window.providerId ?? record.provider_id,
    model: chat.model ?? window.model ?? record.model,
  });
  await showConversation(chat.id);
  return { title: 'Chat handed off', body: `${name} can continue from here.` };
}

/** The name of an agent made from a chat. */
export function chatAgentName(chat: Conversation, windowWorkspace: string | null): string {
  const title = chat.title.trim();
  if (title && title !== NEW_CONVERSATION_TITLE) {
    return `${[...title].slice(0, CHAT_AGENT_NAME_LIMIT).join('')} Agent`;
  }
  const folder = folderName(chat.workspacePath ?? windowWorkspace);
  return folder ? `${folder} Agent` : 'Chat Agent';
}

export interface ChatAgentOptions {
  assistantIdle: boolean;
  computerUseEnabled: boolean;
}

/**
 * Makes a host agent from the window chat, with the window's Data Protection switches, and hands
 * the chat over to it.
 */
export async function createAgentFromChat(
  chat: Conversation | undefined,
  window: WindowChoice,
  options: ChatAgentOptions,
): Promise<AgentNotice> {
  if (!chat) throw new Error('Open a chat before handing it to an agent.');
  if (chat.botId) throw new Error('This chat already belongs to an agent.');
  if (!options.assistantIdle) {
    throw new Error('Wait for the current response to finish before handing off this chat.');
  }
  const name = chatAgentName(chat, window.workspacePath);
  const protects = windowProtectionChoice();
  try {
    const access = buildHandoffWorkspaceAccess(
      chat.workspacePath ?? window.workspacePath,
      chat.directoryAccess,
      null,
      [],
    );
    const record = await useAgentsStore.getState().createBot({
      name,
      workspace_path: access.workspacePath,
      directory_access: access.directoryAccess,
      provider_id: chat.providerId ?? window.providerId,
      model: chat.model ?? window.model,
      working_style: chat.workingStyle,
      runtime_id: 'host',
      approval_mode: 'balanced',
      shell_access_enabled: true,
      web_access_enabled: true,
      data_protection_enabled: protects.prompts,
      data_protection_tool_outputs_enabled: protects.toolOutputs,
      computer_use_enabled: options.computerUseEnabled,
    });
    await handoffConversationToBot({
      conversationId: chat.id,
      botId: record.id,
      scopeKey: buildLocalBotSessionScopeKey(record.id),
      titleSeed: name,
      workspacePath: record.workspace_path,
      directoryAccess: record.directory_access,
      providerId: record.provider_id,
      model: record.model,
    });
    await showConversation(chat.id);
  } catch (error) {
    const message = error instanceof Error ? error.message : typeof error === 'string' ? error : '';
    throw new Error(message.trim() || 'Failed to create an agent from this chat.');
  }
  return { title: 'Agent created from chat', body: `${name} can continue from here.` };
}
