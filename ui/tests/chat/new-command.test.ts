// "/new" typed in the window's chat, through the real send pipeline and a real SQLite.
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { chatRuntime } from '../../src/agent/chat-runtime';
import { startToolLayer } from '../../src/app/tool-layer';
import { getAppDb } from '../../src/data/app-db';
import { createChatFolder } from '../../src/data/chat-folders';
import { getConversation } from '../../src/data/conversations';
import { useConversationsStore } from '../../src/data/conversations-store';
import { useChatBackend } from '../support/chat-db';

useChatBackend();
beforeAll(async () => startToolLayer(await getAppDb()));
afterEach(() => useConversationsStore.getState().selectFolder(null));

/** Sends "/new" and answers the chat it opened. */
async function newChat() {
  await chatRuntime().send('/new');
  const id = useConversationsStore.getState().activeConversationId;
  expect(id).not.toBeNull();
  return getConversation(id!);
}

describe('the window\'s "/new"', () => {
  it('starts the chat in the folder selected in the sidebar, and unfiled without one', async () => {
    const folder = await createChatFolder({ name: 'Garden' });
    useConversationsStore.getState().selectFolder(folder.id);
    expect((await newChat())?.folderId).toBe(folder.id);

    useConversationsStore.getState().selectFolder(null);
    expect((await newChat())?.folderId).toBeNull();
  });
});
