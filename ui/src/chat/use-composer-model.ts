// The model the composer sends with: the user's pick, else the open conversation's, else the
// default or the last selected model, as long as its provider exists and is not hidden.
import { useEffect } from 'react';
import { create } from 'zustand';
import { chooseComposerModel, useComposerSelection } from '../models/lists/composer-selection';
import type { Conversation } from '../data/conversations';
import {
  readDefaultModel,
  readLastSelectedModel,
  resolveComposerModel,
  type ModelChoice,
} from '../models/lists/model-selection';
import { useProvidersStore } from '../models/providers/providers-store';

/**
 * The default and the last selected model as last read. A composer shown again (back from the
 * settings, say) starts from them while it reads them anew, so it never sends without a model
 * it is about to show.
 */
const useRememberedModels = create<{
  defaultModel: ModelChoice | null;
  last: ModelChoice | null;
}>(() => ({ defaultModel: null, last: null }));

export function useComposerModel(conversation: Conversation | undefined) {
  const providers = useProvidersStore((state) => state.providers);
  // A pick belongs to the conversation it was made in, which keeps it as its own model.
  const conversationId = conversation?.id ?? null;
  const selection = useComposerSelection((state) =>
    state.selectionFor === conversationId ? state.selection : null,
  );
  const remembered = useRememberedModels();

  useEffect(() => {
    let cancelled = false;
    void Promise.all([
      readDefaultModel().catch(() => null),
      readLastSelectedModel().catch(() => null),
    ]).then(
      ([defaultModel, last]) => !cancelled && useRememberedModels.setState({ defaultModel, last }),
    );
    return () => {
      cancelled = true;
    };
  }, []);

  const conversationChoice = conversation
    ? { providerId: conversation.providerId, model: conversation.model }
    : null;
  const resolved = resolveComposerModel(providers, {
    selection,
    conversation: conversationChoice,
    defaultModel: remembered.defaultModel,
    lastSelectedModel: remembered.last,
  });

  useEffect(() => {
    useComposerSelection.getState().setResolved(resolved);
  }, [resolved?.providerId, resolved?.model]);

  const choose = (choice: ModelChoice | null) => {
    if (!choice) return useComposerSelection.getState().select(null, conversationId);
    void chooseComposerModel(conversation, choice).catch((error: unknown) =>
      console.error('[chat] failed to store the chosen model', error),
    );
  };
  const provider = resolved
    ? providers.find((candidate) => candidate.id === resolved.providerId)
    : undefined;
  return { choice: resolved, provider, choose };
}
