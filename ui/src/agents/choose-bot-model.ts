// "/model use" typed to an agent: the agent's record and the conversation it was typed in get the
// chosen provider and model.
import { updateConversation } from '../data/conversations';
import { useConversationsStore } from '../data/conversations-store';
import { useAgentsStore } from './agents-store';

export async function chooseBotModel(
  botId: string,
  conversationId: string | null,
  selection: { providerId: string; model: string },
): Promise<void> {
  const { providerId, model } = selection;
  await useAgentsStore.getState().updateBotConfig(botId, { provider_id: providerId, model });
  if (conversationId) {
    await updateConversation(conversationId, { providerId, model });
    await useConversationsStore.getState().loadConversations();
  }
}
