// Copying a message's text from the chat.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CopyMessageButton } from '../../src/chat/CopyMessageButton';
import { TestScreen } from '../support/dom';

let screen: TestScreen;
beforeEach(() => {
  screen = new TestScreen();
});
afterEach(() => {
  screen.unmount();
  vi.unstubAllGlobals();
});

describe('copying a message', () => {
  it('puts the text on the clipboard', async () => {
    const writeText = vi.fn(async () => undefined);
    vi.stubGlobal('navigator', { clipboard: { writeText } });
    screen.render(<CopyMessageButton text="The morning ferry leaves at nine." />);
    screen.click('Copy message');
    await screen.settle();
    expect(writeText).toHaveBeenCalledWith('The morning ferry leaves at nine.');
    expect(screen.text).toBe('');
  });

  it.each([
    ['a clipboard that refuses', { clipboard: { writeText: async () => Promise.reject(new Error('denied')) } }],
    ['no clipboard', {}],
  ])('says "Failed to copy message." with %s', async (_, navigatorLike) => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    vi.stubGlobal('navigator', navigatorLike);
    screen.render(<CopyMessageButton text="x" />);
    screen.click('Copy message');
    await screen.settle();
    expect(screen.container.querySelector('[role=alert]')?.textContent).toBe('Failed to copy message.');
  });
});
