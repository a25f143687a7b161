// The database's conversations as the agent processor reaches them.
import { getConversation } from '../../data/conversations';
import { createMessageAtNextSequence } from '../../data/messages';
import { resetScopedBotConversationPruned } from '../bot-conversations';
import { findScopedBotConversation, getOrCreateScopedBotConversation, readConversationFlags } from '../../data/bot-conversations';
import type { BotProcessorDeps } from './processor-deps';

/** `reloadList` refreshes the window's conversation list after a change. */
export function databaseConversations(reloadList: () => Promise<unknown>): BotProcessorDeps['conversations'] {
  return {
    load: getConversation,
    findScoped: findScopedBotConversation,
    getOrCreate: getOrCreateScopedBotConversation,
    reset: resetScopedBotConversationPruned,
    flags: readConversationFlags,
    storeMessage: createMessageAtNextSequence,
    reloadList: async () => void (await reloadList()),
  };
}
