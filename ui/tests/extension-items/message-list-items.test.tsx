// Extension items around the messages of the open chat, as the message list draws them.
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DisplayMessage } from '../../src/agent/assistant/display-messages';
import type { AssistantTurnState } from '../../src/agent/assistant/live-answer';
import { MessageList } from '../../src/chat/MessageList';
import { useComposerDrafts } from '../../src/agent/composer-draft';
import { useConversationsStore } from '../../src/data/conversations-store';
import { collectContributions } from '../../src/extensions/contributions/collect';
import type { GrantState } from '../../src/extension-records/records';
import { TestScreen } from '../support/dom';
import { installFakeBridge } from '../support/fake-bridge';
import { recordWith } from '../extensions/runtime-support';

const contributions = vi.hoisted(() => ({ current: null as unknown, activate: vi.fn(async () => undefined) }));

vi.mock('../../src/extensions/contributions/window-contributions', () => ({
  currentContributions: () => contributions.current,
  watchContributions: () => () => undefined,
  activateWindowUiItem: contributions.activate,
}));

vi.mock('../../src/agent/chat-runtime', async (original) => ({
  ...(await original<typeof import('../../src/agent/chat-runtime')>()),
  useAssistant: (select: (state: unknown) => unknown) => select({ conversations: {} }),
}));

const messageInlineItems = [
  { id: 'save', label: 'Save to notes', summary: 'Keeps this answer.', actionLabel: 'Save answer', command: 'save', when: 'message.assistant' },
  { id: 'quote', label: 'Quote', command: 'quote', placement: 'message.before', when: 'message.user' },
  { id: 'keep', label: 'Keep', command: 'keep' },
  { id: 'fix', label: 'Fix with draft', command: 'fix', when: 'message.assistant && composer.hasText' },
];

const messages: DisplayMessage[] = [
  { id: 'u1', role: 'user', content: 'Make tea', createdAt: '2026-12-29T08:00:00.000Z' },
  { id: 'a1', role: 'assistant', content: 'Tea is ready.', createdAt: '2026-12-29T08:00:01.000Z' },
];

let screen: TestScreen;

beforeEach(() => {
  installFakeBridge();
  contributions.current = collectContributions([
    recordWith({ 'ui.messageInline': 'granted' as GrantState, 'ui.emptyPill': 'granted' as GrantState }, {
      contributes: { messageInlineItems, emptyPillItems: [{ id: 'ideas', label: 'Start from a note', command: 'ideas' }] },
    }),
  ]);
  useConversationsStore.setState({ activeConversationId: 'c1' });
  useComposerDrafts.setState({ byDraft: {} });
  screen = new TestScreen();
});

afterEach(() => {
  screen.unmount();
  contributions.activate.mockClear();
});

const show = (state: AssistantTurnState, shown = messages) => screen.render(<MessageList conversationId="c1" messages={shown} state={state} onStop={() => undefined} />);

/** The names of the items standing before or after a message. */
const around = (messageId: string, placement: 'before' | 'after') =>
  [...screen.container.querySelectorAll(`.message-items--${placement}[data-for-message='${messageId}'] [data-item-id]`)].map(
    (element) => element.textContent,
  );

describe('items around messages', () => {
  it.each<[AssistantTurnState, string[]]>([
    ['idle', ['Keep', 'Save answer']],
    ['streaming', []],
  ])('while the turn is %s the answer has %j after it; the user message keeps its items', (state, afterAnswer) => {
    show(state);
    expect([around('u1', 'before'), around('u1', 'after'), around('a1', 'before'), around('a1', 'after')]).toEqual([
      ['Quote'],
      ['Keep'],
      [],
      afterAnswer,
    ]);
  });

  it('draws an item that says more as a card, the others as buttons', () => {
    show('idle');
    const card = screen.container.querySelector(".extension-card[data-card-id$=':save']")!;
    expect([card.querySelector('.extension-card__title')?.textContent, card.querySelector('.extension-card__summary')?.textContent]).toEqual([
      'Save to notes',
      'Keeps this answer.',
    ]);
    expect(screen.container.querySelectorAll('.extension-card')).toHaveLength(1);
  });

  it('follows the draft when an expression reads it', () => {
    show('idle');
    expect(around('a1', 'after')).not.toContain('Fix with draft');
    act(() => useComposerDrafts.getState().set('c1', 'less sugar'));
    expect(around('a1', 'after')).toContain('Fix with draft');
  });

  it('hands the clicked message to the command', () => {
    show('idle');
    screen.click('Save answer');
    expect(contributions.activate).toHaveBeenCalledWith(expect.objectContaining({ contributionId: 'save' }), {
      conversationId: 'c1',
      messageId: 'a1',
      messageRole: 'assistant',
    });
  });

  it('offers the empty chat its pills, and takes them away once there are messages', () => {
    show('idle', []);
    expect(screen.button('Start from a note')).toBeTruthy();
    show('idle');
    expect(screen.container.querySelectorAll('.extension-items--emptyPill')).toHaveLength(0);
  });
});
