// Chat folder access against a real SQLite with the backend's table definitions.
import { beforeEach, describe, expect, it } from 'vitest';
import {
  createChatFolder,
  deleteChatFolder,
  getChatFolder,
  getChatFolderLineage,
  listChatFolders,
  updateChatFolder,
  type ChatFolderChange,
} from '../../src/data/chat-folders';
import { createConversation } from '../../src/data/conversations';
import { useChatBackend } from '../support/chat-db';

const backend = useChatBackend();

type Value = string | number | null;

function run(sql: string, values: Value[] = []): void {
  backend.sqlite.database().run(sql, values);
}

function rows(sql: string, values: Value[] = []) {
  return backend.sqlite.query(sql, values);
}

const OLD_TIME = '2020-01-01T00:00:00.000Z';

/** A stored folder with old times, so that writes show in `updated_at`. */
function storedFolder(id: string, parentId: string | null = null, createdAt = OLD_TIME): void {
  run(
    `INSERT INTO chat_folders (id, parent_id, name, created_at, updated_at)
     VALUES ($1, $2, $3, $4, $5)`,
    [id, parentId, `Folder ${id}`, createdAt, OLD_TIME],
  );
}

function candidate(id: string, folderId: string, status: string): void {
  run(
    `INSERT INTO folder_memory_candidates (id, folder_id, kind, value, status)
     VALUES ($1, $2, 'fact', 'The launch is in May.', $3)`,
    [id, folderId, status],
  );
}

/** Runs `work` while a trigger stands in for a write that fails or a row that vanishes. */
async function withTrigger(name: string, body: string, work: () => Promise<void>) {
  run(`CREATE TRIGGER ${name} ${body}`);
  try {
    await work();
  } finally {
    run(`DROP TRIGGER ${name}`);
  }
}

const storedFolders = () => rows('SELECT * FROM chat_folders ORDER BY id');

describe('reading chat folders', () => {
  it('lists all folders in tree order with their chats and pending candidates', async () => {
    storedFolder('work', null, '2024-01-01T00:00:00.000Z');
    storedFolder('home', null, '2024-02-01T00:00:00.000Z');
    storedFolder('plans', 'work', '2024-01-03T00:00:00.000Z');
    storedFolder('notes', 'work', '2024-01-05T00:00:00.000Z');
    await createConversation({ folderId: 'plans' });
    await createConversation({ folderId: 'plans' });
    await createConversation({ folderId: 'work' });
    await createConversation({});
    candidate('c1', 'plans', 'pending');
    candidate('c2', 'plans', 'accepted');
    candidate('c3', 'plans', 'dismissed');
    candidate('c4', 'home', 'pending');

    const listed = await listChatFolders();

    expect(
      listed.map((f) => [f.id, f.parentId, f.conversationCount, f.pendingCandidateCount]),
    ).toEqual([
      ['home', null, 0, 1],
      ['work', null, 1, 0],
      ['notes', 'work', 0, 0],
      ['plans', 'work', 2, 1],
    ]);
  });

  it('reads one folder, or nothing for an unknown id', async () => {
    storedFolder('work');
    run("UPDATE chat_folders SET learning_enabled = 1, sort_order = 4 WHERE id = 'work'");

    expect(await getChatFolder('work')).toEqual({
      id: 'work',
      parentId: null,
      name: 'Folder work',
      learningEnabled: true,
      defaultPackId: null,
      sortOrder: 4,
      createdAt: OLD_TIME,
      updatedAt: OLD_TIME,
    });
    expect(await getChatFolder('missing')).toBeNull();
  });

  it('gives the lineage root first, none for an unknown folder, and ends on a loop', async () => {
    storedFolder('root');
    storedFolder('child', 'root');
    storedFolder('grandchild', 'child');
    storedFolder('x');
    storedFolder('y', 'x');
    run("UPDATE chat_folders SET parent_id = 'y' WHERE id = 'x'");

    const ids = async (id: string) => (await getChatFolderLineage(id)).map((f) => f.id);
    expect(await ids('grandchild')).toEqual(['root', 'child', 'grandchild']);
    expect(await ids('root')).toEqual(['root']);
    expect(await ids('missing')).toEqual([]);
    expect(await ids('y')).toEqual(['x', 'y']);
  });
});

describe('creating chat folders', () => {
  it('trims the name, makes an id and puts each folder last among its siblings', async () => {
    const first = await createChatFolder({ name: '  Work  ' });
    const second = await createChatFolder({ name: 'Home', learningEnabled: true });
    const child = await createChatFolder({ id: 'kid', parentId: first.id, name: 'Plans' });
    const nextChild = await createChatFolder({ parentId: first.id, name: 'Notes' });

    expect(first).toMatchObject({ name: 'Work', parentId: null, learningEnabled: false });
    expect(first.id).toMatch(/^[A-Za-z0-9_-]{21}$/);
    expect(first.createdAt).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    expect(first.updatedAt).toBe(first.createdAt);
    expect(second).toMatchObject({ learningEnabled: true, sortOrder: 1 });
    expect(child).toMatchObject({ id: 'kid', parentId: first.id, sortOrder: 0 });
    expect([first.sortOrder, nextChild.sortOrder]).toEqual([0, 1]);
  });

  it.each([
    ['a blank name', { name: ' \t ' }, 'Folders need a name.'],
    [
      'itself as parent',
      { id: 'f', parentId: 'f', name: 'Loop' },
      'A folder cannot contain itself.',
    ],
    ['an unknown parent', { parentId: 'missing', name: 'Lost' }, 'Folder not found.'],
  ])('refuses %s and stores nothing', async (_case, input, message) => {
    await expect(createChatFolder(input)).rejects.toThrow(message);
    expect(storedFolders()).toEqual([]);
  });

  it('fails when the saved folder cannot be read back', async () => {
    await withTrigger(
      'vanish_on_insert',
      'AFTER INSERT ON chat_folders BEGIN DELETE FROM chat_folders WHERE id = NEW.id; END',
      () =>
        expect(createChatFolder({ name: 'Gone' })).rejects.toThrow('Failed to load saved folder.'),
    );
  });
});

describe('updating chat folders', () => {
  beforeEach(() => {
    run("INSERT INTO memory_packs (id, title) VALUES ('pack', 'Pack')");
    storedFolder('root');
    storedFolder('child', 'root');
    storedFolder('grandchild', 'child');
    storedFolder('other');
  });

  it('writes only the given fields, with the update time now', async () => {
    const updated = await updateChatFolder({
      id: 'child',
      name: '  Renamed ',
      learningEnabled: true,
      defaultPackId: 'pack',
      sortOrder: 7,
    });

    expect(updated).toMatchObject({
      id: 'child',
      parentId: 'root',
      name: 'Renamed',
      learningEnabled: true,
      defaultPackId: 'pack',
      sortOrder: 7,
      createdAt: OLD_TIME,
    });
    expect(updated.updatedAt > OLD_TIME).toBe(true);
  });

  it.each<[string, Omit<ChatFolderChange, 'id'>, string | null]>([
    ['to another parent', { parentId: 'other' }, 'other'],
    ['to the root', { parentId: null }, null],
  ])('moves a folder %s', async (_case, change, parentId) => {
    const moved = await updateChatFolder({ id: 'child', ...change });
    expect(moved.parentId).toBe(parentId);
    expect((await getChatFolderLineage('grandchild')).map((f) => f.id)).toEqual(
      parentId ? [parentId, 'child', 'grandchild'] : ['child', 'grandchild'],
    );
  });

  it('returns the folder unchanged when no field is given', async () => {
    const before = await getChatFolder('child');
    expect(await updateChatFolder({ id: 'child' })).toEqual(before);
    expect(before?.updatedAt).toBe(OLD_TIME);
  });

  it.each<[string, ChatFolderChange, string]>([
    ['a blank name', { id: 'child', name: '  ' }, 'Folders need a name.'],
    [
      'the folder as its own parent',
      { id: 'child', parentId: 'child' },
      'A folder cannot contain itself.',
    ],
    [
      'a move under its own sub-folder',
      { id: 'root', parentId: 'grandchild' },
      'A folder cannot contain itself.',
    ],
    ['an unknown folder', { id: 'missing', name: 'New' }, 'Folder not found.'],
    ['an unknown folder without changes', { id: 'missing' }, 'Folder not found.'],
    ['an unknown parent', { id: 'child', parentId: 'missing' }, 'Folder not found.'],
  ])('refuses %s and changes nothing', async (_case, change, message) => {
    const before = storedFolders();
    await expect(updateChatFolder(change)).rejects.toThrow(message);
    expect(storedFolders()).toEqual(before);
  });

  it('fails when the folder cannot be read back', async () => {
    await withTrigger(
      'vanish_on_update',
      'AFTER UPDATE ON chat_folders BEGIN DELETE FROM chat_folders WHERE id = NEW.id; END',
      () =>
        expect(updateChatFolder({ id: 'other', name: 'Gone' })).rejects.toThrow(
          'Failed to reload folder.',
        ),
    );
  });
});

describe('deleting chat folders', () => {
  async function folderWithChats() {
    storedFolder('work');
    storedFolder('plans', 'work');
    storedFolder('other');
    const inFolder = await createConversation({ folderId: 'work' });
    const elsewhere = await createConversation({ folderId: 'other' });
    candidate('c1', 'work', 'pending');
    return { inFolder, elsewhere };
  }

  const folderOf = (conversationId: string) =>
    rows('SELECT folder_id FROM conversations WHERE id = $1', [conversationId])[0]?.folder_id;

  it('unfiles its conversations and makes its sub-folders roots', async () => {
    const { inFolder, elsewhere } = await folderWithChats();

    await deleteChatFolder('work');

    expect(await getChatFolder('work')).toBeNull();
    expect((await getChatFolder('plans'))?.parentId).toBeNull();
    expect(folderOf(inFolder.id)).toBeNull();
    expect(folderOf(elsewhere.id)).toBe('other');
    expect(rows('SELECT id FROM folder_memory_candidates')).toEqual([]);
  });

  it('deletes its own conversations and their sessions when asked', async () => {
    const { elsewhere } = await folderWithChats();

    await deleteChatFolder('work', { deleteConversations: true });

    expect(rows('SELECT id, folder_id FROM conversations')).toEqual([
      { id: elsewhere.id, folder_id: 'other' },
    ]);
    expect(rows('SELECT id FROM sessions')).toEqual([{ id: elsewhere.id }]);
  });

  it('removes its mounts and archives its default pack when nothing else mounts it', async () => {
    storedFolder('solo');
    storedFolder('shared');
    run("INSERT INTO memory_packs (id, title) VALUES ('solo-pack', 'Solo'), ('shared-pack', 'S')");
    run("UPDATE chat_folders SET default_pack_id = id || '-pack'");
    run(`INSERT INTO memory_mounts (owner_type, owner_id, pack_id) VALUES
      ('folder', 'solo', 'solo-pack'), ('folder', 'shared', 'shared-pack'),
      ('bot', 'helper', 'shared-pack')`);

    await deleteChatFolder('solo');
    await deleteChatFolder('shared');

    expect(rows('SELECT id, archived FROM memory_packs ORDER BY id')).toEqual([
      { id: 'shared-pack', archived: 0 },
      { id: 'solo-pack', archived: 1 },
    ]);
    expect(rows('SELECT owner_type, owner_id FROM memory_mounts')).toEqual([
      { owner_type: 'bot', owner_id: 'helper' },
    ]);
  });

  it('refuses an unknown folder', async () => {
    await expect(deleteChatFolder('missing')).rejects.toThrow('Folder not found.');
  });

  it('leaves everything in place when the folder row cannot be deleted', async () => {
    await folderWithChats();
    run("INSERT INTO memory_packs (id, title) VALUES ('pack', 'Pack')");
    run("UPDATE chat_folders SET default_pack_id = 'pack' WHERE id = 'work'");
    run(
      "INSERT INTO memory_mounts (owner_type, owner_id, pack_id) VALUES ('folder', 'work', 'pack')",
    );
    const tables = ['conversations', 'sessions', 'chat_folders', 'memory_packs', 'memory_mounts'];
    const snapshot = () => tables.map((table) => rows(`SELECT * FROM ${table}`));
    const before = snapshot();

    await withTrigger(
      'refuse_folder_delete',
      "BEFORE DELETE ON chat_folders BEGIN SELECT RAISE(ABORT, 'disk full'); END",
      () =>
        expect(deleteChatFolder('work', { deleteConversations: true })).rejects.toThrow(
          'disk full',
        ),
    );

    expect(snapshot()).toEqual(before);
  });
});
