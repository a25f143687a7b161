// The items the active extensions place in one of the window's places, as the window shows them now.
import { useSyncExternalStore } from 'react';
import { useComposerDrafts } from '../chat/composer-draft';
import { useConversationsStore } from '../data/conversations-store';
import { useAssistant } from '../agent/chat-runtime';
import { currentContributions, watchContributions } from '../extensions/contributions/window-contributions';
import type { UiItem, UiSurface } from '../extensions/contributions/ui-items';
import { type WhenFacts, whenHolds } from '../extensions/contributions/when';

interface OpenChat {
  messageCount: number;
  lastRole: WhenFacts['messageRole'];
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
    workspaceOpen: false,
    view: 'chat',
  };
}

export const visibleItems = (items: readonly UiItem[], facts: WhenFacts): UiItem[] => items.filter((item) => whenHolds(item.when, facts));

export function useUiItems(surface: UiSurface): UiItem[] {
  const items = useSyncExternalStore(watchContributions, () => currentContributions().uiItems[surface]);
  const conversationId = useConversationsStore((state) => state.activeConversationId);
  const draft = useComposerDrafts((state) => state.byDraft[conversationId ?? ''] ?? '');
  const messages = useAssistant((state) => (conversationId ? state.conversations[conversationId]?.messages : undefined));
  const chat = conversationId ? { messageCount: messages?.length ?? 0, lastRole: messages?.[messages.length - 1]?.role ?? null } : null;
  return visibleItems(items, windowFacts(chat, draft));
}
