// Message access against a real SQLite with the backend's table definitions.
import { beforeEach, describe, expect, it } from 'vitest';
import type { NewMessageAttachment } from '../../src/data/message-attachments';
import {
  createMessage,
  createMessageAtNextSequence,
  createMessageWithAttachmentsAtNextSequence,
  deleteMessage,
  getNextSequence,
  hasConversationMessages,
  listLatestMessagePreviews,
  listLatestMessages,
  listMessages,
  updateMessage,
  type MessagePatch,
  type NewMessage,
} from '../../src/data/messages';
import { useChatBackend } from '../support/chat-db';

const backend = useChatBackend();

beforeEach(() => {
  backend.sqlite.run("INSERT INTO conversations (id) VALUES ('c')");
});

function storeToolCalls(toolCalls: string): void {
  backend.sqlite.query(
    `INSERT INTO messages (id, conversation_id, role, tool_calls, sequence)
     VALUES ('m', 'c', 'assistant', $1, 1)`,
    [toolCalls],
  );
}

const valid = {
  id: 't1',
  name: 'read_file',
  input: { path: 'a' },
  status: 'completed',
  result: 'x',
};

describe('the tool calls of a listed message', () => {
  it.each([
    ['a null entry', [null]],
    ['no id', [{ ...valid, id: undefined }]],
    ['a number id', [{ ...valid, id: 7 }]],
    ['no name', [{ ...valid, name: undefined }]],
    ['a list input', [{ ...valid, input: [] }]],
    ['no input', [{ ...valid, input: undefined }]],
    ['an unknown status', [{ ...valid, status: 'done' }]],
  ])('skip an entry with %s', async (_case, entries) => {
    storeToolCalls(JSON.stringify([...entries, valid]));
    const [message] = await listMessages('c');
    expect(message?.toolCalls).toEqual([valid]);
  });

  it.each([
    ['not JSON', '[{'],
    ['no list', '{"id": "t1"}'],
  ])('are null when the column is %s', async (_case, text) => {
    storeToolCalls(text);
    const [message] = await listMessages('c');
    expect(message?.toolCalls).toBeNull();
  });
});

const userMessage = (id: string, conversationId = 'c'): NewMessage => ({
  id,
  conversationId,
  role: 'user',
  content: `text of ${id}`,
});

function attachment(id: string): NewMessageAttachment {
  return {
    id,
    kind: 'image',
    source: 'paste',
    filename: `${id}.png`,
    sizeBytes: 10,
    storagePath: `/store/${id}.png`,
  };
}

function storeMessage(id: string, conversationId: string, sequence: number, createdAt: string) {
  backend.sqlite.query(
    `INSERT INTO messages (id, conversation_id, role, content, sequence, created_at)
     VALUES ($1, $2, 'user', 'text of ' || $1, $3, $4)`,
    [id, conversationId, sequence, createdAt],
  );
}

const storedIds = () =>
  backend.sqlite.query('SELECT id FROM messages ORDER BY conversation_id, sequence').map((row) => row.id);

describe('sequences', () => {
  it('start at 1 and follow the largest sequence of the conversation only', async () => {
    backend.sqlite.run("INSERT INTO conversations (id) VALUES ('d')");
    expect(await getNextSequence('c')).toBe(1);
    expect(await hasConversationMessages('c')).toBe(false);

    storeMessage('a', 'c', 1, '2026-01-01T00:00:00.000Z');
    storeMessage('b', 'c', 5, '2026-01-01T00:00:00.000Z');
    storeMessage('x', 'd', 9, '2026-01-01T00:00:00.000Z');

    expect(await getNextSequence('c')).toBe(6);
    expect(await hasConversationMessages('c')).toBe(true);
    expect(await hasConversationMessages('other')).toBe(false);
  });

  it('are handed out once each when messages are added at the same time', async () => {
    const sequences = await Promise.all(
      ['a', 'b', 'c', 'd'].map((id) => createMessageAtNextSequence(userMessage(id))),
    );
    expect([...sequences].sort()).toEqual([1, 2, 3, 4]);
    expect((await listMessages('c')).map((message) => message.sequence)).toEqual([1, 2, 3, 4]);
  });
});

describe('creating messages', () => {
  it('stores a message at the given sequence with the time of now', async () => {
    await createMessage(
      { ...userMessage('m'), role: 'assistant', toolCalls: [valid], metadata: { model: 'x' } },
      7,
    );

    expect(await listMessages('c')).toEqual([
      {
        id: 'm',
        conversationId: 'c',
        role: 'assistant',
        content: 'text of m',
        toolCalls: [valid],
        metadata: { model: 'x' },
        sequence: 7,
        createdAt: expect.stringMatching(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/),
      },
    ]);
  });

  it('stores an empty tool-call list and absent metadata as NULL', async () => {
    await createMessage({ ...userMessage('m'), toolCalls: [] }, 1);
    expect(backend.sqlite.query('SELECT tool_calls, metadata FROM messages')).toEqual([
      { tool_calls: null, metadata: null },
    ]);
  });

  it.each([0, -1, 1.5, Number.NaN])('refuses the sequence %s and stores nothing', async (bad) => {
    await expect(createMessage(userMessage('m'), bad)).rejects.toThrow(
      `A message sequence is a whole number from 1 up, not ${bad}.`,
    );
    expect(storedIds()).toEqual([]);
  });

  it('stores a message with its attachments at the next sequence', async () => {
    storeMessage('first', 'c', 1, '2026-01-01T00:00:00.000Z');

    const sequence = await createMessageWithAttachmentsAtNextSequence(userMessage('m'), [
      attachment('a1'),
      attachment('a2'),
    ]);

    expect(sequence).toBe(2);
    expect(
      backend.sqlite.query('SELECT id, conversation_id, message_id FROM message_attachments ORDER BY id'),
    ).toEqual([
      { id: 'a1', conversation_id: 'c', message_id: 'm' },
      { id: 'a2', conversation_id: 'c', message_id: 'm' },
    ]);
  });

  it('keeps neither the message nor any attachment when one attachment fails', async () => {
    const refused = { ...attachment('a2'), sizeBytes: -1 };
    await expect(
      createMessageWithAttachmentsAtNextSequence(userMessage('m'), [attachment('a1'), refused]),
    ).rejects.toThrow();

    expect(storedIds()).toEqual([]);
    expect(backend.sqlite.query('SELECT id FROM message_attachments')).toEqual([]);
  });
});

describe('changing and deleting messages', () => {
  const before = { content: 'old', toolCalls: [valid], metadata: { keep: true } };

  it.each([
    ['the content', { content: 'new' }, { ...before, content: 'new' }],
    ['the tool calls', { toolCalls: null }, { ...before, toolCalls: null }],
    ['the metadata', { metadata: { model: 'y' } }, { ...before, metadata: { model: 'y' } }],
    ['nothing', {}, before],
  ])('an update of %s changes only that', async (_case, patch: MessagePatch, expected) => {
    await createMessage({ ...userMessage('m'), ...before }, 1);
    await updateMessage('m', patch);

    const [message] = await listMessages('c');
    expect({
      content: message?.content,
      toolCalls: message?.toolCalls,
      metadata: message?.metadata,
    }).toEqual(expected);
  });

  it('deletes one message', async () => {
    storeMessage('a', 'c', 1, '2026-01-01T00:00:00.000Z');
    storeMessage('b', 'c', 2, '2026-01-01T00:00:00.000Z');
    await deleteMessage('a');
    expect(storedIds()).toEqual(['b']);
  });
});

describe('latest messages of many conversations', () => {
  beforeEach(() => {
    backend.sqlite.run("INSERT INTO conversations (id) VALUES ('d'), ('e'), ('empty')");
    storeMessage('c1', 'c', 1, '2026-01-03T00:00:00.000Z');
    storeMessage('c2', 'c', 2, '2026-01-01T00:00:00.000Z');
    // A date, a blank and a time is UTC: later than c2 although lower as text, as late as e4.
    storeMessage('d1', 'd', 1, '2026-01-01 10:00:00');
    storeMessage('e4', 'e', 4, '2026-01-01T10:00:00.000Z');
  });

  it('are each conversation’s largest sequence, newest first, then higher sequence', async () => {
    const latest = await listLatestMessages(['c', 'd', 'e', 'empty', 'c', 'missing']);
    expect(latest.map((message) => message.id)).toEqual(['e4', 'd1', 'c2']);
    expect(latest[0]).toMatchObject({ conversationId: 'e', sequence: 4, content: 'text of e4' });
  });

  it('are one message per conversation when sequences tie', async () => {
    storeMessage('c2-later', 'c', 2, '2026-01-02T00:00:00.000Z');
    const latest = await listLatestMessages(['c']);
    expect(latest.map((message) => message.id)).toEqual(['c2-later']);
  });

  it('reach every batch of a long list of ids, each conversation once', async () => {
    const others = Array.from({ length: 1100 }, (_, index) => `other-${index}`);
    backend.sqlite.run(`INSERT INTO conversations (id) VALUES ${others.map((id) => `('${id}')`).join()}`);
    storeMessage('last', 'other-1099', 1, '2026-02-01T00:00:00.000Z');

    const latest = await listLatestMessagePreviews(['c', ...others, 'c']);
    expect(latest.map((message) => message.id)).toEqual(['last', 'c2']);
  });

  it.each([
    ['whole without a length', undefined, 'text of c2'],
    ['cut to the given length', 6, 'text o'],
    ['cut to at least 1 character', 0, 't'],
  ])('previews are %s', async (_case, maxCharacters, content) => {
    const [preview] = await listLatestMessagePreviews(['c'], maxCharacters);
    expect(preview).toEqual({
      id: 'c2',
      conversationId: 'c',
      role: 'user',
      content,
      sequence: 2,
      createdAt: '2026-01-01T00:00:00.000Z',
    });
  });

  it('previews cut by characters, not bytes', async () => {
    backend.sqlite.query("UPDATE messages SET content = 'héllo' WHERE id = 'c2'");
    expect((await listLatestMessagePreviews(['c'], 2))[0]?.content).toBe('hé');
  });

  it('refuses a preview length that is no number', async () => {
    await expect(listLatestMessagePreviews(['c'], Number.NaN)).rejects.toThrow(
      'A preview length is a number of characters, not NaN.',
    );
  });
});
