// After remote rows came in, the open window reads its lists again.
import { useAgentsStore, useChannelsStore, useSenderGroupsStore } from '../agents';
import { chatRuntime } from '../agent';
import { isMainShellActive, useStartupStore } from '../startup';
import { useConversationsStore } from '../data/conversations-store';
import { useProvidersStore } from '../models/providers/providers-store';

export async function reloadAfterSync(): Promise<void> {
  // Onboarding has no lists yet; the main shell reads them when it opens.
  if (!isMainShellActive(useStartupStore.getState())) return;
  const senderGroups = useSenderGroupsStore.getState();
  await Promise.all([
    useProvidersStore.getState().loadProviders(),
    useConversationsStore.getState().loadConversations(),
    useChannelsStore.getState().loadChannels(),
    useAgentsStore.getState().loadBots(),
    senderGroups.loadSenderGroups().then(() => senderGroups.syncSenderGroupPolicy()),
  ]);
  const { conversations, activeConversationId } = useConversationsStore.getState();
  const active = conversations.find((conversation) => conversation.id === activeConversationId) ?? conversations[0];
  if (!active) return;
  // A reply still streaming keeps its view; its messages are read when it ends.
  const runtime = chatRuntime();
  if ((runtime.assistant.getState().conversations[active.id]?.assistantState ?? 'idle') !== 'idle') return;
  await runtime.openConversation(active.id);
}
