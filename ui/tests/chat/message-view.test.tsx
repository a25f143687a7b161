// Which answers may skip their layout while off screen, and how a streaming answer's text shows.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DisplayMessage } from '../../src/agent/assistant/display-messages';
import { MessageView } from '../../src/chat/MessageView';
import { TestScreen } from '../support/dom';
import { installFakeBridge } from '../support/fake-bridge';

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

describe('a sent message with attachments', () => {
  it('shows each file on the message, an image with its stored preview', async () => {
    const bridge = installFakeBridge();
    bridge.commands.set('attachment_read_stored_image_preview', (args) => {
      if (args.storagePath !== '/store/chart.png') throw new Error('Image not found');
      return { mediaType: 'image/webp', data: 'UklGRg==', width: 4, height: 3 };
    });
    const sent: DisplayMessage = {
      id: 'u1',
      role: 'user',
      content: 'What does this show?',
      createdAt: '2026-12-18T00:00:00.000Z',
      attachments: [
        {
          id: 'att1',
          kind: 'image',
          source: 'drop',
          filename: 'chart.png',
          sizeBytes: 2048,
          storagePath: '/store/chart.png',
        },
        {
          id: 'att2',
          kind: 'text',
          source: 'upload',
          filename: 'notes.md',
          sizeBytes: 300,
          storagePath: '/store/notes.md',
        },
      ],
    };
    screen.render(<MessageView message={sent} conversationId="c1" finished />);
    const items = [...screen.container.querySelectorAll('.message__attachments li')];
    expect(items.map((item) => item.textContent)).toEqual(['chart.png2 KB', 'notes.md300 B']);
    await screen.settle();
    expect(items[0]!.querySelector('img')?.getAttribute('src')).toBe(
      'data:image/webp;base64,UklGRg==',
    );
    expect(items[0]!.querySelector('img')?.getAttribute('alt')).toBe('chart.png');
    expect(items[1]!.querySelector('img')).toBeNull();
    expect(bridge.callsOf('attachment_read_stored_image_preview')).toEqual([
      { storagePath: '/store/chart.png' },
    ]);
    expect(screen.container.querySelector('.message__text')?.textContent).toBe(
      'What does this show?',
    );
  });
});
