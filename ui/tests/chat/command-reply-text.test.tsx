// Command answers keep their line breaks when shown as Markdown.
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { CommandReplyCard } from '../../src/chat/CommandReplyCard';
import { withLineBreaksKept } from '../../src/chat/command-reply-text';
import { TestScreen } from '../support/dom';

describe('line breaks of a command answer', () => {
  it.each([
    ['Model: not selected\nWorkspace: None yet', 'Model: not selected  \nWorkspace: None yet  '],
    ['First\n\nSecond', 'First  \n\nSecond  '],
    ['Trailing   \nNext', 'Trailing  \nNext  '],
    ['Run:\n```\nls -la\npwd\n```\nDone', 'Run:  \n```\nls -la\npwd\n```\nDone  '],
  ])('of %j are kept as %j', (text, kept) => {
    expect(withLineBreaksKept(text)).toBe(kept);
  });
});

describe('the command answer card', () => {
  let screen: TestScreen;
  // The card loads its Markdown renderer lazily; loading it first keeps a busy machine's cold
  // import out of the card's wait.
  beforeAll(() => import('../../src/chat/markdown/MarkdownRenderer'));
  beforeEach(() => {
    screen = new TestScreen();
  });
  afterEach(() => screen.unmount());

  it('shows each line of a status answer on a line of its own', async () => {
    const reply = {
      command: 'status',
      title: 'This chat right now',
      content: 'This chat right now\nModel: not selected\nWorkspace: None yet',
    };
    screen.render(<CommandReplyCard reply={reply} onDismiss={() => undefined} />);
    await vi.waitFor(() => expect(screen.container.querySelector('.markdown p')).not.toBeNull());
    const paragraph = screen.container.querySelector('.markdown p')!;
    expect(paragraph.querySelectorAll('br')).toHaveLength(2);
    expect(paragraph.textContent).toBe('This chat right now\nModel: not selected\nWorkspace: None yet');
  });
});
