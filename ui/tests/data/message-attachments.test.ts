// Message attachment access against a real SQLite with the backend's table definitions.
import { beforeEach, describe, expect, it } from 'vitest';
import {
  createMessageAttachment,
  deleteConversationAttachments,
  deleteMessageAttachment,
  deleteMessageAttachmentsForMessage,
  getMessageAttachmentForConversation,
  listConversationAttachments,
  listMessageAttachments,
  type NewMessageAttachment,
} from '../../src/data/message-attachments';
import { deleteConversation } from '../../src/data/conversations';
import { deleteMessage } from '../../src/data/messages';
import { useChatBackend } from '../support/chat-db';

const backend = useChatBackend();

beforeEach(() => {
  backend.sqlite.run(`INSERT INTO conversations (id) VALUES ('c'), ('d');
    INSERT INTO messages (id, conversation_id, role, sequence) VALUES
      ('m1', 'c', 'user', 1), ('m2', 'c', 'user', 2), ('n1', 'd', 'user', 1);`);
});

const notes: NewMessageAttachment = {
  id: 'a-notes',
  kind: 'text',
  source: 'upload',
  filename: 'notes.md',
  mimeType: 'text/markdown',
  sizeBytes: 12,
  storagePath: '/store/notes.md',
  sha256: 'ab12',
  metadata: { text: { characterCount: 12, lineCount: 2, preview: 'hello there' } },
};

/** Stores an attachment row with a chosen creation time. */
function storeAttachment(id: string, messageId: string, conversationId: string, createdAt: string) {
  backend.sqlite.query(
    `INSERT INTO message_attachments (id, conversation_id, message_id, kind, source, filename,
       size_bytes, storage_path, created_at)
     VALUES ($1, $2, $3, 'text', 'paste', $1, 1, '/store/' || $1, $4)`,
    [id, conversationId, messageId, createdAt],
  );
}

const ids = (attachments: { id: string }[]) => attachments.map((attachment) => attachment.id);

describe('storing and reading attachments', () => {
  it('reads back what was stored, with the owner and a creation time', async () => {
    await createMessageAttachment({ conversationId: 'c', messageId: 'm1' }, notes);

    expect(await listMessageAttachments('m1')).toEqual([
      {
        ...notes,
        conversationId: 'c',
        messageId: 'm1',
        createdAt: expect.stringMatching(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/),
      },
    ]);
  });

  it('stores absent optional fields as NULL and "{}"', async () => {
    const { id, kind, source, filename, sizeBytes, storagePath } = notes;
    await createMessageAttachment(
      { conversationId: 'c', messageId: 'm1' },
      { id, kind, source, filename, sizeBytes, storagePath },
    );

    const stored = backend.sqlite.query(
      'SELECT mime_type, sha256, metadata_json FROM message_attachments',
    );
    expect(stored).toEqual([{ mime_type: null, sha256: null, metadata_json: '{}' }]);
    expect((await listMessageAttachments('m1'))[0]?.metadata).toEqual({});
  });

  it('lists a message or a conversation by creation time, then id', async () => {
    storeAttachment('late', 'm1', 'c', '2026-01-02T00:00:00.000Z');
    storeAttachment('b', 'm1', 'c', '2026-01-01T00:00:00.000Z');
    storeAttachment('a', 'm1', 'c', '2026-01-01T00:00:00.000Z');
    storeAttachment('second-message', 'm2', 'c', '2026-01-01T12:00:00.000Z');
    storeAttachment('elsewhere', 'n1', 'd', '2025-01-01T00:00:00.000Z');

    expect(ids(await listMessageAttachments('m1'))).toEqual(['a', 'b', 'late']);
    expect(ids(await listConversationAttachments('c'))).toEqual([
      'a',
      'b',
      'second-message',
      'late',
    ]);
  });

  it('finds an attachment only through its own conversation', async () => {
    storeAttachment('x', 'm1', 'c', '2026-01-01T00:00:00.000Z');

    expect((await getMessageAttachmentForConversation('c', 'x'))?.messageId).toBe('m1');
    expect(await getMessageAttachmentForConversation('d', 'x')).toBeNull();
    expect(await getMessageAttachmentForConversation('c', 'missing')).toBeNull();
  });
});

describe('reading stored metadata', () => {
  const text = { characterCount: 3, lineCount: 1, preview: 'abc' };
  const image = { width: 4, height: 2, animated: false };

  it.each([
    ['text', JSON.stringify({ text }), { text }],
    ['image', JSON.stringify({ image }), { image }],
    ['both, other members left out', JSON.stringify({ text, image, extra: 1 }), { text, image }],
    ['a text member missing its preview', JSON.stringify({ text: { ...text, preview: null } }), {}],
    ['an image member with a text width', JSON.stringify({ image: { ...image, width: '4' } }), {}],
    ['an image member without the animated flag', '{"image": {"width": 4, "height": 2}}', {}],
    ['a list', '[1]', {}],
    ['unreadable JSON', '{"text":', {}],
    ['empty text', '', {}],
  ])('%s', async (_case, stored, expected) => {
    storeAttachment('x', 'm1', 'c', '2026-01-01T00:00:00.000Z');
    backend.sqlite.query('UPDATE message_attachments SET metadata_json = $1', [stored]);

    expect((await listMessageAttachments('m1'))[0]?.metadata).toEqual(expected);
  });
});

describe('deleting attachments', () => {
  beforeEach(() => {
    storeAttachment('c1', 'm1', 'c', '2026-01-01T00:00:00.000Z');
    storeAttachment('c2', 'm1', 'c', '2026-01-01T00:00:01.000Z');
    storeAttachment('c3', 'm2', 'c', '2026-01-01T00:00:02.000Z');
    storeAttachment('d1', 'n1', 'd', '2026-01-01T00:00:03.000Z');
  });

  const remaining = () =>
    backend.sqlite.query('SELECT id FROM message_attachments ORDER BY id').map((row) => row.id);

  it.each([
    ['one by id', () => deleteMessageAttachment('c2'), ['c1', 'c3', 'd1']],
    ['those of a message', () => deleteMessageAttachmentsForMessage('m1'), ['c3', 'd1']],
    ['those of a conversation', () => deleteConversationAttachments('c'), ['d1']],
  ])('deletes %s and keeps the others', async (_case, remove, expected) => {
    await remove();
    expect(remaining()).toEqual(expected);
  });

  it.each([
    ['a message', () => deleteMessage('m1'), ['/store/c1', '/store/c2'], ['c3', 'd1']],
    ['a conversation', () => deleteConversation('c'), ['/store/c1', '/store/c2', '/store/c3'], ['d1']],
  ])('removes the stored copies after deleting %s', async (_case, remove, copies, kept) => {
    const removed: string[] = [];
    backend.commands.set('attachment_delete_stored_file', (args) => {
      removed.push(String(args.storagePath));
      if (removed.length === 1) throw 'No such file.';
      return null;
    });
    await remove();
    expect(removed.sort()).toEqual(copies);
    expect(remaining()).toEqual(kept);
  });
});
