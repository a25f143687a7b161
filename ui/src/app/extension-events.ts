// The application events extensions hear of the chat: the open chat and its model, the composer
// and the messages. Each is published when what it tells changes.
import { chatRuntime, type DisplayMessage, useComposerDrafts } from '../agent';
import { useComposerSelection } from '../models/lists/composer-selection';
import { useConversationsStore } from '../data/conversations-store';
import { openWorkspacePath } from '../data/open-workspace';
import { publishAppEvent } from '../extensions';

/** What the events are read from; `subscribe` calls back on any change of it. */
export interface AppEventSources {
  openConversationId(): string | null;
  workspacePath(): string;
  model(): { providerId: string; model: string } | null;
  messages(): readonly Pick<DisplayMessage, 'id' | 'role' | 'content' | 'model'>[];
  composerText(): string;
  /** The composer's text field, when it is shown. */
  composerField(): HTMLTextAreaElement | null;
  subscribe(listener: () => void): () => void;
}

const CURRENT_VIEW = 'chat';

export function contextFacts(sources: AppEventSources) {
  const messages = sources.messages();
  const model = sources.model();
  return {
    activeConversationId: sources.openConversationId(),
    activeMessageId: messages.at(-1)?.id ?? null,
    currentView: CURRENT_VIEW,
    workspacePath: sources.workspacePath() || null,
    providerId: model?.providerId ?? null,
    model: model?.model ?? null,
  };
}

export function composerFacts(sources: AppEventSources) {
  const text = sources.composerText();
  const field = sources.composerField();
  const start = field?.selectionStart ?? text.length;
  const end = field?.selectionEnd ?? text.length;
  return {
    activeConversationId: sources.openConversationId(),
    workspacePath: sources.workspacePath() || null,
    currentView: CURRENT_VIEW,
    textLength: text.length,
    hasText: text.length > 0,
    selectionStart: start,
    selectionEnd: end,
    hasSelection: end > start,
    selectedTextLength: Math.max(0, end - start),
    isFocused: field !== null && field.ownerDocument.activeElement === field,
    canEdit: field ? !field.disabled && !field.readOnly : true,
  };
}

export function messagesFacts(sources: AppEventSources) {
  const messages = sources.messages();
  const last = messages.at(-1);
  return {
    activeConversationId: sources.openConversationId(),
    workspacePath: sources.workspacePath() || null,
    currentView: CURRENT_VIEW,
    count: messages.length,
    lastMessageId: last?.id ?? null,
    lastRole: last?.role ?? null,
    lastModel: last?.model ?? null,
    lastContentLength: last?.content.length ?? 0,
  };
}

/** Publishes each event when its facts change; answers the function that stops watching. */
export function watchAppEvents(sources: AppEventSources, publish: (type: string, data: () => unknown) => void): () => void {
  const facts: [string, (sources: AppEventSources) => unknown][] = [
    ['context.changed', contextFacts],
    ['composer.changed', composerFacts],
    ['messages.changed', messagesFacts],
  ];
  const last = new Map(facts.map(([type, read]) => [type, JSON.stringify(read(sources))]));
  return sources.subscribe(() => {
    for (const [type, read] of facts) {
      const now = JSON.stringify(read(sources));
      if (now === last.get(type)) continue;
      last.set(type, now);
      publish(type, () => read(sources));
    }
  });
}

const composerField = () => document.querySelector<HTMLTextAreaElement>('textarea[name="prompt"]');

/** The window's chat, composer and messages. */
export function windowAppEventSources(): AppEventSources {
  const openConversationId = () => useConversationsStore.getState().activeConversationId;
  return {
    openConversationId,
    workspacePath: openWorkspacePath,
    model: () => useComposerSelection.getState().resolved,
    messages: () => {
      const id = openConversationId();
      return id ? (chatRuntime().assistant.getState().conversations[id]?.messages ?? []) : [];
    },
    composerText: () => useComposerDrafts.getState().byDraft[openConversationId() ?? ''] ?? '',
    composerField,
    subscribe: (listener) => {
      const onSelection = () => {
        if (document.activeElement === composerField()) listener();
      };
      const stops = [
        useConversationsStore.subscribe(listener),
        useComposerSelection.subscribe(listener),
        useComposerDrafts.subscribe(listener),
        chatRuntime().assistant.subscribe(listener),
      ];
      document.addEventListener('selectionchange', onSelection);
      document.addEventListener('focusin', listener);
      document.addEventListener('focusout', listener);
      return () => {
        stops.forEach((stop) => stop());
        document.removeEventListener('selectionchange', onSelection);
        document.removeEventListener('focusin', listener);
        document.removeEventListener('focusout', listener);
      };
    },
  };
}

let stop: (() => void) | null = null;

/** Starts publishing the chat's events to extensions, once. */
export function startExtensionAppEvents(): void {
  stop ??= watchAppEvents(windowAppEventSources(), publishAppEvent);
}
