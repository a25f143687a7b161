// The composer's model, shared by the composer, the send pipeline and "/model use", and the one
// way a model is chosen for a chat.
import { create } from 'zustand';
import { setBotModel } from '../../data/bots';
import { updateConversation, type Conversation } from '../../data/conversations';
import { useConversationsStore } from '../../data/conversations-store';
import { rememberSelectedModel, type ModelChoice } from './model-selection';

/**
 * `selection` is what the user picked in the conversation `selectionFor` (null: no conversation
 * open), `resolved` what the composer shows and sends with (the pick, else the conversation's,
 * else the defaults).
 */
export const useComposerSelection = create<{
  selection: ModelChoice | null;
  selectionFor: string | null;
  resolved: ModelChoice | null;
  select(choice: ModelChoice | null, conversationId: string | null): void;
  setResolved(choice: ModelChoice | null): void;
}>((set) => ({
  selection: null,
  selectionFor: null,
  resolved: null,
  select: (selection, selectionFor) => set({ selection, selectionFor }),
  setResolved: (resolved) => set({ resolved }),
}));

/** Writes a chosen model to the conversation and its agent, then reloads the conversations. */
async function storeChoice(conversation: Conversation, choice: ModelChoice): Promise<void> {
  await updateConversation(conversation.id, {
    providerId: choice.providerId,
    model: choice.model,
  });
  if (conversation.botId) await setBotModel(conversation.botId, choice.providerId, choice.model);
  await useConversationsStore.getState().loadConversations();
}

/**
 * Makes the model the composer's pick for the conversation (or for no conversation), remembers it
 * as the last selected model and writes it to the conversation and its agent.
 */
export async function chooseComposerModel(
  conversation: Conversation | undefined,
  choice: ModelChoice,
): Promise<void> {
  useComposerSelection.getState().select(choice, conversation?.id ?? null);
  await Promise.all([
    rememberSelectedModel(choice).catch(() => undefined),
    conversation ? storeChoice(conversation, choice) : undefined,
  ]);
}
