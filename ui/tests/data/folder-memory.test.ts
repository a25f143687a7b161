// A folder's learning switch and memory pack against a real SQLite with the backend's tables.
import { describe, expect, it } from 'vitest';
import { createChatFolder } from '../../src/data/chat-folders';
import {
  ensureFolderMemoryPackById,
  folderMemoryItems,
  listFolderMemoryItems,
  setFolderLearningEnabled,
} from '../../src/data/folder-memory';
import { useChatBackend } from '../support/chat-db';

const backend = useChatBackend();

type Value = string | number | null;
const run = (sql: string, values: Value[] = []) => backend.sqlite.database().run(sql, values);
const rows = (sql: string, values: Value[] = []) => backend.sqlite.query(sql, values);

describe('folder memory', () => {
  it('gives a folder one "<name> Folder Memory" pack mounted on it', async () => {
    const folder = await createChatFolder({ name: 'Garden' });

    const packId = await ensureFolderMemoryPackById(folder.id);

    expect(await ensureFolderMemoryPackById(folder.id)).toBe(packId);
    expect(rows('SELECT title, archived FROM memory_packs')).toEqual([
      { title: 'Garden Folder Memory', archived: 0 },
    ]);
    expect(rows('SELECT default_pack_id FROM chat_folders')).toEqual([{ default_pack_id: packId }]);
    expect(rows('SELECT owner_type, owner_id, pack_id FROM memory_mounts')).toEqual([
      { owner_type: 'folder', owner_id: folder.id, pack_id: packId },
    ]);
  });

  it('replaces an archived or missing default pack with a new one', async () => {
    const folder = await createChatFolder({ name: 'Work' });
    const first = await ensureFolderMemoryPackById(folder.id);
    run('UPDATE memory_packs SET archived = 1');
    const second = await ensureFolderMemoryPackById(folder.id);
    expect(second).not.toBe(first);
    run('DELETE FROM memory_packs WHERE id = ?', [second]);
    const third = await ensureFolderMemoryPackById(folder.id);
    expect(third).not.toBe(second);
    expect(rows('SELECT default_pack_id FROM chat_folders')).toEqual([{ default_pack_id: third }]);
  });

  it('stores the learning switch, and switching it on makes the pack', async () => {
    const folder = await createChatFolder({ name: 'Trips' });
    await setFolderLearningEnabled(folder.id, false);
    expect(rows('SELECT learning_enabled, default_pack_id FROM chat_folders')).toEqual([
      { learning_enabled: 0, default_pack_id: null },
    ]);
    await setFolderLearningEnabled(folder.id, true);
    expect(rows('SELECT learning_enabled FROM chat_folders')).toEqual([{ learning_enabled: 1 }]);
    expect(rows('SELECT title FROM memory_packs')).toEqual([{ title: 'Trips Folder Memory' }]);
  });

  it('refuses an unknown folder and changes nothing', async () => {
    await expect(setFolderLearningEnabled('missing', true)).rejects.toThrow('Folder not found.');
    await expect(ensureFolderMemoryPackById('missing')).rejects.toThrow('Folder not found.');
    expect(rows('SELECT id FROM memory_packs')).toEqual([]);
  });

  it('lists what the current revision remembers, without archived items', async () => {
    const folder = await createChatFolder({ name: 'Garden' });
    const packId = await ensureFolderMemoryPackById(folder.id);
    expect(await listFolderMemoryItems(folder.id)).toEqual([]);
    const state = {
      facts: [{ id: 'f1', key: 'Soil', value: 'Clay, needs compost', status: 'current' }],
      constraints: [{ key: 'Water', value: 'Never in full sun', status: 'archived' }],
      decisions: [{ key: '', value: 'Tomatoes by the fence', status: 'current' }],
      open_tasks: [{ title: 'Order seeds', status: 'open' }],
      artifacts: [{ title: 'Planting map', status: 'current' }],
    };
    run(
      `INSERT INTO memory_pack_revisions (id, pack_id, revision_number, state_json)
       VALUES ('r1', ?, 1, ?)`,
      [packId, JSON.stringify(state)],
    );
    run("UPDATE memory_packs SET current_revision_id = 'r1'");
    expect(await listFolderMemoryItems(folder.id)).toEqual([
      { id: 'f1', kind: 'fact', text: 'Soil: Clay, needs compost' },
      { id: null, kind: 'decision', text: 'Tomatoes by the fence' },
      { id: null, kind: 'task', text: 'Order seeds' },
      { id: null, kind: 'artifact', text: 'Planting map' },
    ]);
  });

  it('reads nothing from a state that is not a list of items', () => {
    expect(folderMemoryItems({ facts: 'x', decisions: [null, 3, { value: '  ' }] })).toEqual([]);
  });
});
