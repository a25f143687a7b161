// Loading a conversation's messages onto the screen. A send, or a later load, makes a load still
// running stale; a stale load shows nothing.
import { loadedMessages } from './conversation-views';
import type { TurnStore } from './turn-store';

/** Shows the stored conversation; a conversation with a running turn keeps what it shows. */
export async function loadConversationView(store: TurnStore, conversationId: string): Promise<void> {
  const { services } = store;
  const generation = store.loads.supersede(conversationId);
  if (store.viewOf(conversationId).assistantState !== 'idle') {
    store.activate(conversationId);
    return;
  }
  const loaded = await services.loadConversation(conversationId);
  if (!store.loads.isLatest(conversationId, generation)) return;
  const { messages, staleDraftIds } = loadedMessages(loaded);
  if (staleDraftIds.length > 0) {
    void Promise.all(staleDraftIds.map((id) => services.drafts.remove(id))).catch(
      (error: unknown) => services.warn('[assistant] failed to clear stale turn drafts', error),
    );
  }
  if (loaded.session) services.showTasks(loaded.session.id, loaded.session.state.tasks);
  store.activate(conversationId);
  store.patch(conversationId, () => ({ messages, sessionId: loaded.session?.id ?? null }));
}
