// Saving, editing and forgetting a folder's memory by hand, against SQLite with the backend's tables.
import { beforeAll, describe, expect, it } from 'vitest';
import { createChatFolder } from '../../src/data/chat-folders';
import { createConversation } from '../../src/data/conversations';
import { forgetFolderMemoryItem, saveFolderMemoryItem } from '../../src/memory/folder-pack-edits';
import { useChatBackend } from '../support/chat-db';

const backend = useChatBackend();
const rows = (sql: string) => backend.sqlite.query(sql);

beforeAll(() => {
  backend.sqlite.run('CREATE VIRTUAL TABLE memory_pack_fts USING fts5(title, summary, tags, content_text)');
});

const revisions = () =>
  rows('SELECT revision_number, revision_reason, source_conversation_id FROM memory_pack_revisions ORDER BY revision_number');

describe("a folder's memory by hand", () => {
  it('saves items with their default keys, titles and statuses into the folder pack', async () => {
    const folder = await createChatFolder({ name: 'Garden' });

    await saveFolderMemoryItem(folder.id, { kind: 'fact', value: '  Clay soil,  needs compost ' });
    await saveFolderMemoryItem(folder.id, { kind: 'constraint', key: '', value: 'Never water at noon' });
    await saveFolderMemoryItem(folder.id, { kind: 'task', key: 'Order seeds', value: 'Tomatoes and beans' });
    const pack = await saveFolderMemoryItem(folder.id, { kind: 'artifact', value: 'The planting map' });

    const state = pack.current_revision!.state;
    expect(pack.title).toBe('Garden Folder Memory');
    expect(state).toMatchObject({
      durable_summary: 'Shared context collected for the Garden folder.',
      tags: ['folder-memory'],
      facts: [{ key: 'Note', value: 'Clay soil, needs compost', status: 'current' }],
      constraints: [{ key: 'Rule', value: 'Never water at noon', status: 'current' }],
      open_tasks: [{ title: 'Order seeds', detail: 'Tomatoes and beans', status: 'open' }],
      artifacts: [{ title: 'The planting map', detail: null, status: 'current' }],
    });
    expect(state.facts[0]!.id).toMatch(/^folder-memory-\d+-0$/);
    expect(revisions().map((revision) => revision.revision_reason)).toEqual([
      'add-folder-memory',
      'add-folder-memory',
      'add-folder-memory',
      'add-folder-memory',
    ]);
  });

  it('edits an item in place, making an archived artifact current again', async () => {
    const folder = await createChatFolder({ name: 'Garden' });
    const source = await createConversation({ id: 'c-beds' });
    const first = await saveFolderMemoryItem(folder.id, { kind: 'artifact', key: 'Map', value: 'The planting map' });
    const id = first.current_revision!.state.artifacts[0]!.id;
    const archived = { ...first.current_revision!.state };
    archived.artifacts = [{ ...archived.artifacts[0]!, status: 'archived' }];
    backend.sqlite.query('UPDATE memory_pack_revisions SET state_json = ?, source_conversation_id = ?', [
      JSON.stringify(archived),
      source.id,
    ]);

    const edited = await saveFolderMemoryItem(folder.id, { kind: 'artifact', key: 'Plan', value: 'beds.pdf', itemId: id });

    expect(edited.current_revision!.state.artifacts).toEqual([{ id, title: 'Plan', detail: 'beds.pdf', status: 'current' }]);
    expect(revisions()).toEqual([
      { revision_number: 1, revision_reason: 'add-folder-memory', source_conversation_id: 'c-beds' },
      { revision_number: 2, revision_reason: 'edit-folder-memory', source_conversation_id: 'c-beds' },
    ]);
  });

  it.each([
    ['an empty value', { kind: 'fact' as const, value: '   ' }, 'Add something for this folder to remember.'],
    ['an item that is gone', { kind: 'decision' as const, value: 'Raised beds', itemId: 'gone' }, 'That memory is no longer available.'],
  ])('refuses %s and writes nothing', async (_, edit, error) => {
    const folder = await createChatFolder({ name: 'Garden' });
    await expect(saveFolderMemoryItem(folder.id, edit)).rejects.toThrow(error);
    expect(revisions()).toEqual([]);
  });

  it('forgets an item by id, and does nothing for a folder without a pack', async () => {
    const folder = await createChatFolder({ name: 'Garden' });
    const empty = await createChatFolder({ name: 'Empty' });
    await saveFolderMemoryItem(folder.id, { kind: 'fact', value: 'Clay soil, needs compost' });
    const saved = await saveFolderMemoryItem(folder.id, { kind: 'decision', value: 'Raised beds by the fence' });

    const forgotten = await forgetFolderMemoryItem(folder.id, saved.current_revision!.state.facts[0]!.id);

    expect(forgotten!.current_revision!.state).toMatchObject({
      facts: [],
      decisions: [{ key: 'Choice', value: 'Raised beds by the fence' }],
    });
    expect(revisions().at(-1)).toMatchObject({ revision_number: 3, revision_reason: 'forget-folder-memory' });
    expect(await forgetFolderMemoryItem(empty.id, 'anything')).toBeNull();
    expect(await forgetFolderMemoryItem(folder.id, 'gone')).toMatchObject({ id: forgotten!.id });
    expect(revisions()).toHaveLength(3);
  });
});
