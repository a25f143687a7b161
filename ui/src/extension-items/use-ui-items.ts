// The items the active extensions place in one of the window's places, as the window shows them now.
import { useMemo, useSyncExternalStore } from 'react';
import { type AssistantState, hasProjectFolder, useAssistant, useComposerDrafts } from '../agent';
import { useConversationsStore } from '../data/conversations-store';
import {
  currentContributions,
  factsRead,
  type UiItem,
  type UiSurface,
  watchContributions,
  type WhenFacts,
  whenHolds,
} from '../extensions';

interface OpenChat {
  messageCount: number;
  lastRole: WhenFacts['messageRole'];
  workspaceOpen?: boolean;
}

/** What `when` expressions of window items see: the open chat and its draft. */
export function windowFacts(chat: OpenChat | null, draft: string): WhenFacts {
  return {
    chatActive: chat !== null,
    chatHasMessages: (chat?.messageCount ?? 0) > 0,
    messageRole: chat?.lastRole ?? null,
    composerCanEdit: true,
    composerHasText: draft.trim() !== '',
    composerFocused: false,
    composerHasSelection: false,
    workspaceOpen: chat?.workspaceOpen ?? false,
    view: 'chat',
  };
}

export const visibleItems = (items: readonly UiItem[], facts: WhenFacts): UiItem[] => items.filter((item) => whenHolds(item.when, facts));

/** The facts any of the items' expressions can read. */
export function factsReadBy(items: readonly UiItem[]): ReadonlySet<keyof WhenFacts> {
  const read = new Set<keyof WhenFacts>();
  for (const item of items) for (const fact of factsRead(item.when)) read.add(fact);
  return read;
}

/**
 * The facts of the window as it is now. Only those in `reads` are followed, so that a keystroke or
 * a streamed token renders no place whose items do not look at them.
 */
export function useWindowFacts(reads: ReadonlySet<keyof WhenFacts>): WhenFacts {
  const conversationId = useConversationsStore((state) => state.activeConversationId);
  const workspaceOpen = useConversationsStore(
    (state) => reads.has('workspaceOpen') && hasProjectFolder(state.conversations.find((candidate) => candidate.id === conversationId)),
  );
  const draft = useComposerDrafts((state) => (reads.has('composerHasText') ? (state.byDraft[conversationId ?? ''] ?? '') : ''));
  const messages = (state: AssistantState) => (conversationId ? state.conversations[conversationId]?.messages : undefined);
  const messageCount = useAssistant((state) => (reads.has('chatHasMessages') ? (messages(state)?.length ?? 0) : 0));
  const lastRole = useAssistant((state) => (reads.has('messageRole') ? (messages(state)?.at(-1)?.role ?? null) : null));
  return windowFacts(conversationId ? { messageCount, lastRole, workspaceOpen } : null, draft);
}

/** Every item of the place, shown or not. */
export const usePlaceItems = (surface: UiSurface): readonly UiItem[] =>
  useSyncExternalStore(watchContributions, () => currentContributions().uiItems[surface]);

export function useUiItems(surface: UiSurface): UiItem[] {
  const items = usePlaceItems(surface);
  const reads = useMemo(() => factsReadBy(items), [items]);
  return visibleItems(items, useWindowFacts(reads));
}
