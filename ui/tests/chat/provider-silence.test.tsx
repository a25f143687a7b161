// The notice under a reply whose provider has gone quiet.
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DisplayMessage } from '../../src/agent/assistant/display-messages';
import type { AssistantTurnState } from '../../src/agent/assistant/live-answer';
import { MessageList } from '../../src/chat/MessageList';
import { TestScreen } from '../support/dom';
import { installFakeBridge } from '../support/fake-bridge';

vi.mock('../../src/agent/chat-runtime', async (original) => ({
  ...(await original<typeof import('../../src/agent/chat-runtime')>()),
  useAssistant: (select: (state: unknown) => unknown) => select({ conversations: {} }),
}));

const question: DisplayMessage = { id: 'u1', role: 'user', content: 'Write an essay', createdAt: '2026-12-31T08:00:00.000Z' };
const answer = (content: string): DisplayMessage => ({
  id: 'a1',
  role: 'assistant',
  content,
  timeline: [{ kind: 'text', text: content }],
  createdAt: '2026-12-31T08:00:01.000Z',
});

let screen: TestScreen;
const stop = vi.fn();

beforeEach(() => {
  vi.useFakeTimers();
  installFakeBridge();
  screen = new TestScreen();
  stop.mockClear();
});

afterEach(() => {
  screen.unmount();
  vi.useRealTimers();
});

const show = (state: AssistantTurnState, last: DisplayMessage) =>
  screen.render(<MessageList conversationId="c1" messages={[question, last]} state={state} onStop={stop} />);
const notice = () => screen.container.querySelector('.message-list__silence')?.firstChild?.textContent ?? null;
const wait = (ms: number) => act(() => vi.advanceTimersByTime(ms));

describe('a provider that sends nothing', () => {
  it('is named after ten quiet seconds, counts on, and Stop beside it stops the reply', () => {
    show('streaming', answer('Halfway'));
    wait(9_000);
    expect(notice()).toBeNull();
    wait(1_000);
    expect(notice()).toBe('The provider has sent nothing for 10 seconds. You can keep waiting or stop the reply.');
    wait(5_000);
    expect(notice()).toBe('The provider has sent nothing for 15 seconds. You can keep waiting or stop the reply.');
    screen.click('Stop');
    expect(stop).toHaveBeenCalledTimes(1);
  });

  it('counts again from each piece that arrives', () => {
    show('streaming', answer('Halfway'));
    wait(12_000);
    expect(notice()).not.toBeNull();
    show('streaming', answer('Halfway there'));
    expect(notice()).toBeNull();
    wait(9_000);
    expect(notice()).toBeNull();
  });

  it.each<AssistantTurnState>(['idle', 'executing_tool', 'awaiting_permission'])(
    'is not said while the turn is %s: the provider is not being waited for',
    (state) => {
      show(state, answer('Halfway'));
      wait(30_000);
      expect(notice()).toBeNull();
    },
  );
});
