// The model the composer sends with: the user's pick, else the open conversation's, else the
// default or the last selected model, as long as its provider exists and is not hidden.
import { useEffect, useState } from 'react';
import { chooseComposerModel, useComposerSelection } from '../agent/composer-selection';
import type { Conversation } from '../data/conversations';
import {
  readDefaultModel,
  readLastSelectedModel,
  resolveComposerModel,
  type ModelChoice,
} from '../models/lists/model-selection';
import { useProvidersStore } from '../models/providers/providers-store';

export function useComposerModel(conversation: Conversation | undefined) {
  const providers = useProvidersStore((state) => state.providers);
  // A pick belongs to the conversation it was made in, which keeps it as its own model.
  const conversationId = conversation?.id ?? null;
  const selection = useComposerSelection((state) =>
    state.selectionFor === conversationId ? state.selection : null,
  );
  const [remembered, setRemembered] = useState<{
    defaultModel: ModelChoice | null;
    last: ModelChoice | null;
  }>({
    defaultModel: null,
    last: null,
  });

  useEffect(() => {
    let cancelled = false;
    void Promise.all([
      readDefaultModel().catch(() => null),
      readLastSelectedModel().catch(() => null),
    ]).then(([defaultModel, last]) => !cancelled && setRemembered({ defaultModel, last }));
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
