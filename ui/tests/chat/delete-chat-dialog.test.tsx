// Deleting a chat from its dialog, against the backend's chat tables and prompt queue, with the
// real assistant store and prompt queue of the chat screen.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { createAssistantStore } from '../../src/agent/assistant/assistant-store';
import { createPromptQueue } from '../../src/agent/queue/prompt-queue';
import { backendTurnQueue } from '../../src/agent/queue/turn-queue';
import type { SessionTurnRequest, SessionTurnResult } from '../../src/agent/session/turn-types';
import { chatDeletion, type DeleteChat } from '../../src/data/delete-chat';
import { DeleteChatDialog } from '../../src/chat/DeleteChatDialog';
import { listConversations } from '../../src/data/conversations';
import { useConversationsStore } from '../../src/data/conversations-store';
import { deleteStoredCopies } from '../../src/data/message-attachments';
import { createMessageAtNextSequence } from '../../src/data/messages';
import { quietAssistantServices } from '../support/assistant-services';
import { useChatBackend } from '../support/chat-db';
import { TestScreen } from '../support/dom';
import { MemoryTurnQueue } from '../support/memory-turn-queue';
import { providerRecord } from '../support/provider-records';

const backend = useChatBackend();
const MANAGED = '/home/u/.local/share/VeskTarn/workspaces/chats/c';
const BOX = 'Delete workspace and all its data';
const SHARED_NOTE =
  'This chat uses a manually selected or shared workspace. Its files will not be deleted.';

const provider = providerRecord({ id: 'p1', name: 'Test provider', baseUrl: '' });

const QUEUED_COPY = '/data/attachments/att_2/plan.md';

/** Runs until cancelled, then stores its partial answer and ends as a cancelled turn does. */
async function cancelledTurn(request: SessionTurnRequest): Promise<SessionTurnResult> {
  await new Promise((resolve) => request.signal!.addEventListener('abort', resolve));
  await createMessageAtNextSequence({
    id: request.assistantMessageId!,
    conversationId: request.conversationId,
    role: 'assistant',
    content: 'Half an answer',
    metadata: { cancelled: true },
  });
  throw Object.assign(new Error('The operation was aborted'), { name: 'AbortError' });
}

let screen: TestScreen;
let closed: number;
let turnQueue: MemoryTurnQueue;
const assistant = createAssistantStore(quietAssistantServices(cancelledTurn, backendTurnQueue));
const queue = createPromptQueue({
  api: backendTurnQueue,
  openConversationId: () => 'c',
  isIdle: (id) => (assistant.getState().conversations[id]?.assistantState ?? 'idle') === 'idle',
  canSend: () => true,
  send: async () => true,
  cancelStream: (id) => assistant.getState().cancelStream(id),
  deleteStoredCopies,
  showError: () => undefined,
  warn: () => undefined,
});
const deleteChat: DeleteChat = chatDeletion({
  holdDrain: (id) => queue.getState().holdDrain(id),
  stopTurn: (id) => assistant.getState().stopTurn(id),
  clearQueue: (id) => queue.getState().clear(id),
  removeConversation: (id, removal) =>
    useConversationsStore.getState().removeConversation(id, removal),
});

beforeEach(() => {
  screen = new TestScreen();
  closed = 0;
  backend.calls = [];
  turnQueue = new MemoryTurnQueue();
  turnQueue.answerOn(backend);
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
    <DeleteChatDialog
      conversation={conversations[0]!}
      deleteChat={deleteChat}
      onClose={() => void closed++}
    />,
  );
}

const box = () => screen.container.querySelector<HTMLInputElement>('input[type=checkbox]');

/** A turn running in the chat and a prompt queued behind it with a file. */
async function runTurnWithQueuedFile() {
  void assistant
    .getState()
    .sendPrompt({ conversationId: 'c', content: 'Plan', model: 'm', provider });
  await queue.getState().submit('c', 'Read the plan', 'queue', null, [
    {
      id: 'att_2',
      kind: 'text',
      source: 'drop',
      filename: 'plan.md',
      sizeBytes: 9,
      storagePath: QUEUED_COPY,
    },
  ]);
  await screen.settle();
  expect(assistant.getState().conversations.c?.assistantState).toBe('streaming');
}

/** Where the first call matching the test was made; -1 when none was. */
const callIndex = (test: (cmd: string, sql: string) => boolean) =>
  backend.calls.findIndex((call) => test(call.cmd, String(call.args?.sql ?? '')));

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

  it('stops a running turn and clears its queued prompts before the rows go', async () => {
    await openFor(null);
    await runTurnWithQueuedFile();
    screen.click('Delete chat');
    await screen.settle();

    expect(closed).toBe(1);
    expect([count('conversations'), count('messages'), count('message_attachments')]).toEqual([
      0, 0, 0,
    ]);
    expect(await turnQueue.snapshot('c')).toMatchObject({
      active_turn_id: null,
      queued: [],
      pending_steers: [],
    });
    expect(backend.callsOf('attachment_delete_stored_file')).toEqual([
      { storagePath: QUEUED_COPY },
      { storagePath: '/data/attachments/att_1/notes.md' },
    ]);
    const answerStored = callIndex((_, sql) => /INSERT INTO messages/.test(sql));
    const turnReleased = callIndex((cmd) => cmd === 'turn_queue_finish');
    const promptRemoved = callIndex((cmd) => cmd === 'turn_queue_delete');
    const chatDeleted = callIndex((_, sql) => /DELETE FROM conversations/.test(sql));
    expect(answerStored).toBeGreaterThan(-1);
    expect([answerStored, turnReleased, promptRemoved].every((at) => at < chatDeleted)).toBe(true);
    expect(turnReleased).toBeLessThan(promptRemoved);
    const writesAfter = backend.calls
      .slice(chatDeleted + 1)
      .filter((call) => /INSERT|UPDATE/.test(String(call.args?.sql ?? '')));
    expect(writesAfter).toEqual([]);
  });

  it.each([
    ['reading the queue', 'turn_queue_snapshot'],
    ['removing a queued prompt', 'turn_queue_delete'],
  ])('keeps the chat and shows the error when %s fails', async (_, command) => {
    await openFor(null);
    await runTurnWithQueuedFile();
    backend.commands.set(command, () => {
      throw 'prompt_queues.json could not be written';
    });
    screen.click('Delete chat');
    await screen.settle();

    expect(closed).toBe(0);
    expect(screen.container.querySelector('[role=alert]')?.textContent).toBe(
      'prompt_queues.json could not be written',
    );
    expect([count('conversations'), count('message_attachments')]).toEqual([1, 1]);
    expect((await turnQueue.snapshot('c')).queued).toHaveLength(1);
    expect(backend.callsOf('attachment_delete_stored_file')).toEqual([]);
    expect(assistant.getState().conversations.c?.assistantState ?? 'idle').toBe('idle');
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

  it('sits on a backdrop over the window and marks Delete chat apart from Cancel', async () => {
    await openFor(null);
    const dialog = screen.container.querySelector('[role=alertdialog]')!;
    expect(dialog.parentElement?.className).toBe('delete-chat__backdrop');
    expect(screen.container.firstElementChild).toBe(dialog.parentElement);
    expect(screen.button('Delete chat').className).toBe('danger');
    expect(screen.button('Cancel').className).toBe('');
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
