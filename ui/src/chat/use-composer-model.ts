// The model the composer sends with: the user's pick, else the open conversation's, else the
// default or the last selected model, as long as its provider still exists.
import { useEffect, useState } from 'react';
import type { Conversation } from '../data/conversations';
import { useComposerSelection } from '../agent/chat-runtime';
import {
  readDefaultModel,
  readLastSelectedModel,
  rememberSelectedModel,
  resolveComposerModel,
  type ModelChoice,
} from '../models/lists/model-selection';
import { useProvidersStore } from '../models/providers/providers-store';

export function useComposerModel(conversation: Conversation | undefined) {
  const providers = useProvidersStore((state) => state.providers);
  const selection = useComposerSelection((state) => state.selection);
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
    const current = useComposerSelection.getState().selection;
    if (
      resolved &&
      (current?.providerId !== resolved.providerId || current.model !== resolved.model)
    ) {
      useComposerSelection.getState().select(resolved);
    }
  }, [resolved?.providerId, resolved?.model]);

  const choose = (choice: ModelChoice | null) => {
    useComposerSelection.getState().select(choice);
    if (choice) void rememberSelectedModel(choice).catch(() => undefined);
  };
  const provider = resolved
    ? providers.find((candidate) => candidate.id === resolved.providerId)
    : undefined;
  return { choice: resolved, provider, choose };
}
