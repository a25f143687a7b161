import { afterEach, describe, expect, it, vi } from 'vitest';
import { type AppEventSources, watchAppEvents } from '../../src/app/extension-events';
import { COALESCE_MS, ExtensionEventBuffer } from '../../src/extensions/runtime/event-buffer';
import type { ExtensionEvent } from '../../src/extensions/runtime/protocol';

afterEach(() => vi.useRealTimers());

describe('the application event buffer', () => {
  it('publishes a burst of composer or message changes once, with the latest data', () => {
    vi.useFakeTimers();
    const delivered: ExtensionEvent[] = [];
    const buffer = new ExtensionEventBuffer((event) => delivered.push(event));
    for (const length of [1, 2, 3]) buffer.publishChange('composer.changed', () => ({ textLength: length }));
    buffer.publishChange('messages.changed', () => ({ count: 4 }));
    buffer.publishChange('context.changed', () => ({ activeConversationId: 'c1' }));
    expect(delivered.map((event) => event.type)).toEqual(['context.changed']);
    vi.advanceTimersByTime(COALESCE_MS);
    expect(delivered.map(({ type, data, source }) => ({ type, data, source }))).toEqual([
      { type: 'context.changed', data: { activeConversationId: 'c1' }, source: 'vesk' },
      { type: 'composer.changed', data: { textLength: 3 }, source: 'vesk' },
      { type: 'messages.changed', data: { count: 4 }, source: 'vesk' },
    ]);
    buffer.publishChange('composer.changed', () => ({ textLength: 9 }));
    vi.advanceTimersByTime(COALESCE_MS);
    expect(buffer.recent().at(-1)?.data).toEqual({ textLength: 9 });
  });
});

describe('the chat events', () => {
  function chat() {
    const state = {
      conversation: 'c1' as string | null,
      text: '',
      messages: [] as { id: string; role: 'user' | 'assistant'; content: string; model?: string }[],
    };
    let notify = () => undefined as void;
    const field = document.createElement('textarea');
    document.body.append(field);
    const sources: AppEventSources = {
      openConversationId: () => state.conversation,
      workspacePath: () => '/home/me/project',
      model: () => ({ providerId: 'p1', model: 'm1' }),
      messages: () => state.messages,
      composerText: () => state.text,
      composerField: () => field,
      subscribe: (listener) => {
        notify = listener;
        return () => undefined;
      },
    };
    const published: { type: string; data: unknown }[] = [];
    watchAppEvents(sources, (type, data) => published.push({ type, data: data() }));
    return { state, field, published, change: () => notify() };
  }

  it('publishes each event with its facts when they change, and nothing when nothing did', () => {
    const { state, field, published, change } = chat();
    change();
    expect(published).toEqual([]);

    state.text = 'hello';
    field.value = 'hello';
    field.focus();
    field.setSelectionRange(1, 4);
    change();
    expect(published).toEqual([
      {
        type: 'composer.changed',
        data: {
          activeConversationId: 'c1',
          workspacePath: '/home/me/project',
          currentView: 'chat',
          textLength: 5,
          hasText: true,
          selectionStart: 1,
          selectionEnd: 4,
          hasSelection: true,
          selectedTextLength: 3,
          isFocused: true,
          canEdit: true,
        },
      },
    ]);

    published.length = 0;
    state.messages = [{ id: 'm-1', role: 'assistant', content: 'Hi there', model: 'm1' }];
    change();
    expect(published).toEqual([
      {
        type: 'context.changed',
        data: {
          activeConversationId: 'c1',
          activeMessageId: 'm-1',
          currentView: 'chat',
          workspacePath: '/home/me/project',
          providerId: 'p1',
          model: 'm1',
        },
      },
      {
        type: 'messages.changed',
        data: {
          activeConversationId: 'c1',
          workspacePath: '/home/me/project',
          currentView: 'chat',
          count: 1,
          lastMessageId: 'm-1',
          lastRole: 'assistant',
          lastModel: 'm1',
          lastContentLength: 8,
        },
      },
    ]);
  });
});
