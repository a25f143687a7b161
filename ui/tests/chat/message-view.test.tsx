// Which answers may skip their layout while off screen, and how a streaming answer's text shows.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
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

describe('a streaming answer', () => {
  const showText = async (content: string, finished: boolean) => {
    screen.render(
      <MessageView message={{ ...answer, content }} conversationId="c1" finished={finished} />,
    );
    // The renderer loads on first use, which takes a while when the machine is busy.
    await vi.waitFor(
      () => {
        expect(screen.container.querySelector('.markdown')).not.toBeNull();
        expect(screen.container.querySelector('.markdown--plain')).toBeNull();
      },
      { timeout: 10_000 },
    );
  };
  const headings = () => screen.container.querySelectorAll('h1, h2, h3, h4, h5, h6').length;

  it.each(['Steps:\n-', 'Steps:\n- ', 'Steps:\n1.', 'Steps:\n  * '])(
    'shows no heading for a list item not yet written in %j',
    async (content) => {
      await showText(content, false);
      expect(headings()).toBe(0);
      expect(screen.container.querySelector('.markdown')?.textContent?.trim()).toBe('Steps:');
    },
  );

  it('shows the item once its text arrives', async () => {
    await showText('Steps:\n- Pack', false);
    expect(screen.container.querySelector('li')?.textContent).toBe('Pack');
  });

  it('leaves a finished answer as it was written', async () => {
    await showText('Steps\n-', true);
    expect(screen.container.querySelector('h2')?.textContent).toBe('Steps');
  });
});
