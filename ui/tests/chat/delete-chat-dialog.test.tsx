// Deleting a chat from its dialog, against the backend's chat tables.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { DeleteChatDialog } from '../../src/chat/DeleteChatDialog';
import { listConversations } from '../../src/data/conversations';
import { useConversationsStore } from '../../src/data/conversations-store';
import { useChatBackend } from '../support/chat-db';
import { TestScreen } from '../support/dom';

const backend = useChatBackend();
const MANAGED = '/home/u/.local/share/VeskTarn/workspaces/chats/c';
const BOX = 'Delete workspace and all its data';
const SHARED_NOTE =
  'This chat uses a manually selected or shared workspace. Its files will not be deleted.';

let screen: TestScreen;
let closed: number;

beforeEach(() => {
  screen = new TestScreen();
  closed = 0;
  backend.calls = [];
  backend.commands.set('delete_managed_chat_workspace', () => null);
  backend.commands.set('attachment_delete_stored_file', () => null);
  useConversationsStore.setState({ conversations: [], activeConversationId: 'c' });
});
afterEach(() => screen.unmount());

const count = (table: string) =>
  Number(backend.sqlite.query(`SELECT COUNT(*) AS n FROM ${table}`)[0]?.n ?? 0);

async function openFor(workspacePath: string | null) {
  backend.sqlite.run(`INSERT INTO sessions (id, kind) VALUES ('c', 'chat')`);
  backend.sqlite.query(
    `INSERT INTO conversations (id, session_id, title, workspace_path) VALUES ('c', 'c', 'Trip plan', $1)`,
    [workspacePath],
  );
  backend.sqlite.run(
    `INSERT INTO messages (id, conversation_id, role, content, sequence) VALUES ('m', 'c', 'user', 'Read this', 1);
     INSERT INTO message_attachments (id, conversation_id, message_id, kind, source, filename, size_bytes, storage_path)
       VALUES ('att_1', 'c', 'm', 'text', 'upload', 'notes.md', 16, '/data/attachments/att_1/notes.md');`,
  );
  const conversations = await listConversations();
  useConversationsStore.setState({ conversations });
  screen.render(
    <DeleteChatDialog conversation={conversations[0]!} onClose={() => void closed++} />,
  );
}

const box = () => screen.container.querySelector<HTMLInputElement>('input[type=checkbox]');

describe('the delete chat dialog', () => {
  it('asks with the chat title and deletes the chat, its attachments and its own workspace', async () => {
    await openFor(MANAGED);
    expect(screen.container.querySelector('h3')?.textContent).toBe('Delete this chat?');
    expect(screen.text).toContain("Trip plan will be permanently deleted. This can't be undone.");
    expect(screen.text).toContain(
      `${BOX}This removes the auto-generated workspace for this chat only. Manually added folder access is not affected.`,
    );
    expect(box()?.checked).toBe(false);

    screen.click('Delete chat');
    await screen.settle();
    expect(closed).toBe(1);
    expect([count('conversations'), count('messages'), count('message_attachments')]).toEqual([
      0, 0, 0,
    ]);
    expect(backend.callsOf('attachment_delete_stored_file')).toEqual([
      { storagePath: '/data/attachments/att_1/notes.md' },
    ]);
    expect(backend.callsOf('delete_managed_chat_workspace')).toEqual([]);
    expect(useConversationsStore.getState()).toMatchObject({
      conversations: [],
      activeConversationId: null,
    });
  });

  it('removes the managed workspace only when its box is ticked', async () => {
    await openFor(MANAGED);
    box()!.click();
    await screen.settle(0);
    screen.click('Delete chat');
    await screen.settle();
    expect(backend.callsOf('delete_managed_chat_workspace')).toEqual([
      { conversationId: 'c', workspacePath: MANAGED },
    ]);
  });

  it.each([
    ['a workspace the user chose', '/home/u/project', true],
    ['no workspace', null, false],
  ])('offers no box for %s', async (_, workspacePath, noted) => {
    await openFor(workspacePath);
    expect(box()).toBeNull();
    expect(screen.text.includes(SHARED_NOTE)).toBe(noted);
    screen.click('Delete chat');
    await screen.settle();
    expect(count('conversations')).toBe(0);
    expect(backend.callsOf('delete_managed_chat_workspace')).toEqual([]);
  });

  it('keeps everything on Cancel', async () => {
    await openFor(MANAGED);
    screen.click('Cancel');
    await screen.settle();
    expect(closed).toBe(1);
    expect([count('conversations'), count('message_attachments')]).toEqual([1, 1]);
    expect(backend.callsOf('attachment_delete_stored_file')).toEqual([]);
  });

  it('stays open with the error when the workspace cannot be removed', async () => {
    backend.commands.set('delete_managed_chat_workspace', () => {
      throw 'Failed to delete managed chat workspace: busy';
    });
    await openFor(MANAGED);
    box()!.click();
    await screen.settle(0);
    screen.click('Delete chat');
    await screen.settle();
    expect(closed).toBe(0);
    expect(screen.container.querySelector('[role=alert]')?.textContent).toBe(
      'Failed to delete managed chat workspace: busy',
    );
  });
});
