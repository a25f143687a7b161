// The agent processor of the window: the backend's agent commands, the window's conversations,
// session turn, approvals, busy marker and the extensions' knowledge granted to the agent.
import {
  agentKnowledgeProviders,
  appAgentCommandDeps,
  backendTurnQueue,
  chatRuntime,
  readKnowledgeGrants,
  runConversationSessionTurn,
} from '../../agent';
import { recordSessionActivity } from '../../data/conversation-session';
import { PendingApprovalMirror, sessionTaskLists, windowToolLayer } from '../../tools';
import { getAppDb } from '../../data/app-db';
import {
  queueChannelApprovalRequest,
  queueChannelText,
  queueStoredReply,
} from '../../data/channel-outbox';
import { createBotPermissionRequester } from '../approvals/bot-permission';
import { settingsKeptApprovals, type ResumeServices } from '../approvals/kept-approvals';
import { botApprovals } from '../approvals/window-approvals';
import { createMessageAtNextSequence } from '../../data/messages';
import { useConversationsStore } from '../../data/conversations-store';
import { useSettingsStore } from '../../data/settings-store';
import { appDataProtection } from '../../data-protection';
import { invoke } from '../../lib/backend';
import { useProvidersStore } from '../../models/providers/providers-store';
import { useAgentsStore } from '../agents-store';
import { chooseBotModel } from '../choose-bot-model';
import {
  buildBotSessionScopeKey,
  findScopedBotConversation,
  getOrCreateScopedBotConversation,
  resetScopedBotConversation,
} from '../../data/bot-conversations';
import { setAgentNotice } from './agent-notices';
import { agentKnowledgeContext } from './agent-knowledge';
import { settingsRunningTurns, type InterruptedTurnServices } from './interrupted-turns';
import { agentCommandHooks } from './commands';
import { databaseConversations } from './database-conversations';
import { agentPromptProtection } from './prompt-protection';
import { useBotBusyStore } from './busy-marker';
import { findShortcut } from '../../shortcuts';
import type { BotProcessor, BotProcessorDeps, BotQueueBackend, ChannelReplies } from './processor-deps';
import type { BotUpdate, QueuedBotPrompt } from './types';

export { BOT_UPDATE_EVENT } from '../bot-types';

// `get_bot` and `list_bots` are declared with the agent records (`../bot-types`).
declare module '../../lib/commands' {
  interface BackendCommands {
    dequeue_bot_prompt: { args: { botId: string }; result: QueuedBotPrompt | null };
    complete_bot_processing: { args: { botId: string }; result: unknown };
    set_bot_error: { args: { botId: string; error: string }; result: unknown };
    send_channel_typing: { args: { channelId: string; chatId: string }; result: unknown };
  }
}

/** The display name the interface keeps for an agent. */
async function botName(botId: string): Promise<string | null> {
  const db = await getAppDb();
  const [row] = await db.select<{ name: string | null }>('SELECT name FROM bots WHERE id = $1', [
    botId,
  ]);
  return row?.name ?? null;
}

export const backendBotQueue: BotQueueBackend = {
  async getBot(botId) {
    const bot = await invoke('get_bot', { botId });
    if (!bot) return null;
    return { ...bot, name: await botName(botId).catch(() => null) };
  },
  enqueue: (prompt) => invoke('enqueue_bot_prompt', prompt),
  dequeue: (botId) => invoke('dequeue_bot_prompt', { botId }),
  async complete(botId) {
    await invoke('complete_bot_processing', { botId });
  },
  async setError(botId, error) {
    await invoke('set_bot_error', { botId, error });
  },
};

/** Answers stored in the conversation and queued to the outbox; typing through the backend. */
export const backendChannelReplies: ChannelReplies = {
  async storeAnswer(conversationId, text) {
    const id = crypto.randomUUID();
    await createMessageAtNextSequence({ id, conversationId, role: 'assistant', content: text });
    return id;
  },
  queueReply: queueStoredReply,
  async sendTyping(channelId, chatId) {
    await invoke('send_channel_typing', { channelId, chatId });
  },
};

/** The agents with prompts left in their backend queue. */
export async function botsWithQueuedPrompts(): Promise<string[]> {
  const bots = await invoke('list_bots');
  return bots.filter(hasQueuedPrompts).map((bot) => bot.id);
}

/** An agent whose queue waits and that may still be given prompts. */
export function hasQueuedPrompts(bot: Pick<BotUpdate, 'status' | 'queue_length'>): boolean {
  return bot.queue_length > 0 && bot.status !== 'stopped' && bot.status !== 'error';
}

/** What brings back the chat approvals an earlier run left waiting, answered through `processor`. */
export function appResumeServices(processor: Pick<BotProcessor, 'processBotPrompt'>): ResumeServices {
  return {
    registry: botApprovals,
    kept: settingsKeptApprovals,
    mirror: new PendingApprovalMirror(),
    tasks: sessionTaskLists,
    rerun: (prompt) => processor.processBotPrompt(prompt),
    queueText: queueChannelText,
    storeAnswer: backendChannelReplies.storeAnswer,
    log: { warn: (message, error) => console.warn(message, error) },
  };
}

/** What tells the chats whose turn an earlier run of the app left unfinished. */
export const appInterruptedTurnServices: InterruptedTurnServices = {
  store: settingsRunningTurns,
  async resumedByApproval(turn) {
    return (await settingsKeptApprovals.list()).some(
      ({ request }) =>
        request.botId === turn.botId &&
        request.channelId === turn.channelId &&
        request.chatId === turn.chatId,
    );
  },
  async conversationOf(turn) {
    if (turn.conversationId) return turn.conversationId;
    const scoped = await findScopedBotConversation(
      turn.botId,
      buildBotSessionScopeKey(turn.channelId, turn.chatId),
    );
    return scoped?.id ?? null;
  },
  storeAnswer: backendChannelReplies.storeAnswer,
  queueText: queueChannelText,
  log: { warn: (message, error) => console.warn(message, error) },
};

export function appBotProcessorDeps(
  overrides: Partial<BotProcessorDeps> = {},
): BotProcessorDeps {
  const toolLayer = windowToolLayer();
  const chat = chatRuntime();
  return {
    backend: backendBotQueue,
    conversations: databaseConversations(() => useConversationsStore.getState().loadConversations()),
    runTurn: (request) => runConversationSessionTurn(request),
    channels: backendChannelReplies,
    providers: () => useProvidersStore.getState().providers,
    turnQueue: backendTurnQueue,
    requestPermission(context) {
      if (!toolLayer) return async () => 'deny';
      // Asked in the chat a turn came from, and shown in its conversation and on the agents screen.
      return createBotPermissionRequester(context, {
        registry: botApprovals,
        check: toolLayer.check,
        tasks: sessionTaskLists,
        mirror: new PendingApprovalMirror(),
        kept: settingsKeptApprovals,
        queueApprovalRequest: queueChannelApprovalRequest,
        queueText: queueChannelText,
        storeAnswer: backendChannelReplies.storeAnswer,
        log: { warn: (message, error) => console.warn(message, error) },
      });
    },
    consumeApprovalCommand: (input) => botApprovals.consumeBotCommand(input),
    computerUseEnabled: () => useSettingsStore.getState().flags.computer_use_enabled,
    findShortcut: async (name) => findShortcut(await getAppDb(), name),
    recordActivity: recordSessionActivity,
    ...agentCommandHooks({
      commandDeps: appAgentCommandDeps,
      providers: () => useProvidersStore.getState().providers,
      getOrCreate: getOrCreateScopedBotConversation,
      reset: resetScopedBotConversation,
      chooseModel: chooseBotModel,
      showCard: (conversationId, card) =>
        chat.assistant.getState().setCommandReply(conversationId, card),
      hold: (conversationId, work) =>
        chat.assistant.getState().holdConversation(conversationId, work),
    }),
    showLocalReply(conversationId, text, card) {
      if (card) chat.assistant.getState().setCommandReply(conversationId, card);
      else chat.assistant.getState().setError(conversationId, text);
    },
    showTurn: (turn) => chat.assistant.getState().followTurn(turn),
    holdBusy: (botId) => useBotBusyStore.getState().hold(botId),
    reloadBots: () => useAgentsStore.getState().refreshLiveBots(),
    runningTurns: settingsRunningTurns,
    markAgent: setAgentNotice,
    knowledgeContext: async (input) => agentKnowledgeContext(agentKnowledgeProviders(), await readKnowledgeGrants(), input),
    ...agentPromptProtection(
      appDataProtection,
      () => useSettingsStore.getState().flags.data_protection_persist_originals_for_reveal,
    ),
    log: {
      info: (message) => console.info(message),
      warn: (message, error) => console.warn(message, error),
      error: (message, error) => console.error(message, error),
    },
    ...overrides,
  };
}
