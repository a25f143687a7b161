// Which answers may skip their layout while off screen.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { DisplayMessage } from '../../src/agent/assistant/display-messages';
import { MessageView } from '../../src/chat/MessageView';
import { TestScreen } from '../support/dom';

let screen: TestScreen;

beforeEach(() => {
  screen = new TestScreen();
});

afterEach(() => screen.unmount());

const answer: DisplayMessage = {
  id: 'a1',
  role: 'assistant',
  content: 'Done.',
  createdAt: '2026-12-18T00:00:00.000Z',
};

const show = (finished: boolean) =>
  screen.render(<MessageView message={answer} conversationId="c1" finished={finished} />);

const skippable = () =>
  screen.container.querySelector('.message--assistant')!.classList.contains('message--skippable');

describe('answers skipped off screen', () => {
  it('skips an answer that was finished when first shown', () => {
    show(true);
    expect(skippable()).toBe(true);
  });

  it('keeps an answer shown while it streamed as it was once it finishes', () => {
    show(false);
    show(true);
    expect(skippable()).toBe(false);
  });
});
