// The composer's text per conversation, stored in the settings table of a real SQLite.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import {
  DRAFT_CLEAR_DELAY_MS,
  useComposerDraft,
  useComposerDrafts,
} from '../../src/agent/composer-draft';
import { createConversation, deleteConversation } from '../../src/data/conversations';
import { getSetting, setSetting } from '../../src/data/settings';
import { useChatBackend } from '../support/chat-db';
import { TestScreen } from '../support/dom';

// The composer's text area and what a send does to it.
function Probe({ conversationId }: { conversationId: string }) {
  const [text, setText] = useComposerDraft(conversationId);
  return (
    <div>
      <textarea name="prompt" value={text} onChange={(event) => setText(event.target.value)} />
      <button type="button" onClick={() => setText('')}>
        Send
      </button>
    </div>
  );
}

useChatBackend();

let screen: TestScreen;
beforeEach(() => {
  useComposerDrafts.setState({ byDraft: {} });
  screen = new TestScreen();
});
afterEach(() => screen.unmount());

const shown = () => screen.container.querySelector('textarea')?.value;
const open = async (conversationId: string) => {
  screen.render(<Probe conversationId={conversationId} />);
  await screen.settle();
};
const stored = (conversationId: string) => getSetting(`composer_draft.${conversationId}`);

describe('the composer draft', () => {
  it('keeps one draft per conversation, clears only the sent one and comes back after a restart', async () => {
    await open('a');
    screen.type('prompt', 'Draft for A');
    await open('b');
    expect(shown()).toBe('');
    screen.type('prompt', 'Draft for B');
    await open('a');
    expect(shown()).toBe('Draft for A');
    await open('b');
    expect(shown()).toBe('Draft for B');

    screen.click('Send');
    await screen.settle();
    expect(shown()).toBe('');
    // The emptied draft is removed once the send had time to go out.
    expect(await stored('b')).toBe('Draft for B');
    await screen.settle(DRAFT_CLEAR_DELAY_MS);
    expect(await stored('b')).toBeNull();
    expect(await stored('a')).toBe('Draft for A');

    // A restart starts with nothing in memory.
    useComposerDrafts.setState({ byDraft: {} });
    await open('a');
    expect(shown()).toBe('Draft for A');
    await open('b');
    expect(shown()).toBe('');
  });

  it('stores the latest text of a burst of typing', async () => {
    await open('a');
    for (const text of ['W', 'Wr', 'Wri', 'Write']) screen.type('prompt', text);
    await screen.settle();
    expect(await stored('a')).toBe('Write');
  });

  it('keeps what is typed while an emptied draft waits to be removed', async () => {
    await open('a');
    screen.type('prompt', 'Sent');
    screen.click('Send');
    await screen.settle();
    screen.type('prompt', 'Next');
    await screen.settle(DRAFT_CLEAR_DELAY_MS);
    expect(await stored('a')).toBe('Next');
  });

  it('keeps what was typed before the stored draft was read', async () => {
    await setSetting('composer_draft.a', 'Older');
    screen.render(<Probe conversationId="a" />);
    screen.type('prompt', 'Newer');
    await screen.settle();
    expect(shown()).toBe('Newer');
    expect(await stored('a')).toBe('Newer');
  });

  it('keeps the draft of a new chat in memory only', async () => {
    await open('');
    screen.type('prompt', 'Not yet a chat');
    await screen.settle();
    expect(shown()).toBe('Not yet a chat');
    expect(await stored('')).toBeNull();
  });

  it('goes with its chat when the chat is deleted', async () => {
    const chat = await createConversation({});
    const other = await createConversation({});
    await open(chat.id);
    screen.type('prompt', 'Unsent words');
    await open(other.id);
    screen.type('prompt', 'Kept');
    await screen.settle();
    await deleteConversation(chat.id);
    expect(await stored(chat.id)).toBeNull();
    expect(await stored(other.id)).toBe('Kept');
  });
});
