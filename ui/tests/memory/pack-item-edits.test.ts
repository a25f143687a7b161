// A pack's items read, added and edited by hand from the Memory Bank, against SQLite with the
// backend's tables, and the items a search names.
import { beforeAll, describe, expect, it } from 'vitest';
import { matchingItems } from '../../src/memory/memory-bank-rows';
import { archiveMemoryPackById, createMemoryPack, listPackRevisionHistory } from '../../src/memory/memory-packs';
import { savePackItem } from '../../src/memory/pack-item-edits';
import { packItemRows } from '../../src/memory/pack-items';
import { useChatBackend } from '../support/chat-db';

const backend = useChatBackend();

beforeAll(() => {
  backend.sqlite.run('CREATE VIRTUAL TABLE memory_pack_fts USING fts5(title, summary, tags, content_text)');
});

const HOME = {
  durable_summary: '',
  facts: [{ id: 'f-vet', key: 'Vet', value: 'Dr Lind on Tuesdays', status: 'candidate' }],
  open_tasks: [{ id: 't-food', title: 'Buy dog food', status: 'open' }],
  tags: ['home'],
};

describe("a pack's items by hand", () => {
  it('lists the items per kind with the label and text their form starts from', async () => {
    const pack = await createMemoryPack('Home', HOME, { reason: 'save-to-memory' });
    const rows = packItemRows(pack.current_revision!.state);
    expect(rows.fact).toEqual([
      { id: 'f-vet', kind: 'fact', text: 'Vet: Dr Lind on Tuesdays', key: 'Vet', value: 'Dr Lind on Tuesdays', status: 'candidate' },
    ]);
    expect(rows.task).toEqual([
      { id: 't-food', kind: 'task', text: 'Buy dog food', key: '', value: 'Buy dog food', status: 'open' },
    ]);
    expect([rows.constraint, rows.decision, rows.artifact]).toEqual([[], [], []]);
  });

  it('adds and edits items as revisions that keep the rest of the pack', async () => {
    const pack = await createMemoryPack('Home', HOME, { reason: 'save-to-memory' });

    const added = await savePackItem(pack.id, { kind: 'fact', key: ' Dog ', value: 'Biscuit,  a beagle' });
    const dog = added.current_revision!.state.facts[1]!;
    expect(dog).toMatchObject({ key: 'Dog', value: 'Biscuit, a beagle', status: 'current' });
    const edited = await savePackItem(pack.id, { kind: 'fact', key: 'Vet', value: 'Dr Lind on Fridays', itemId: 'f-vet' });

    expect(edited.current_revision!.state).toMatchObject({
      facts: [
        { id: 'f-vet', key: 'Vet', value: 'Dr Lind on Fridays', status: 'current' },
        { id: dog.id, key: 'Dog', value: 'Biscuit, a beagle' },
      ],
      open_tasks: [{ id: 't-food', title: 'Buy dog food' }],
      tags: ['home'],
    });
    expect((await listPackRevisionHistory(pack.id)).map((revision) => revision.revision_reason)).toEqual([
      'edit-memory',
      'add-memory',
      'save-to-memory',
    ]);
  });

  it.each([
    ['an empty text', { kind: 'fact' as const, value: '  ' }, 'Add something for this pack to remember.'],
    ['an item that is gone', { kind: 'fact' as const, value: 'Biscuit', itemId: 'gone' }, 'That memory is no longer available.'],
  ])('refuses %s and writes nothing', async (_, edit, error) => {
    const pack = await createMemoryPack('Home', HOME, { reason: 'save-to-memory' });
    await expect(savePackItem(pack.id, edit)).rejects.toThrow(error);
    expect(await listPackRevisionHistory(pack.id)).toHaveLength(1);
  });

  it('refuses an archived pack until it is restored', async () => {
    const pack = await createMemoryPack('Home', HOME, { reason: 'save-to-memory' });
    await archiveMemoryPackById(pack.id);
    await expect(savePackItem(pack.id, { kind: 'fact', value: 'Biscuit' })).rejects.toThrow(
      'Restore the selected memory pack before saving into it.',
    );
  });

  it('names the items of a found pack that hold a word of the search', () => {
    const content = 'Dog: Biscuit, a beagle\nVet: Dr Lind on Tuesdays\nWalks: biscuits at seven';
    expect(matchingItems(content, ['biscuit'])).toEqual(['Dog: Biscuit, a beagle', 'Walks: biscuits at seven']);
    expect(matchingItems(content, ['lind', 'beagle'])).toEqual(['Dog: Biscuit, a beagle', 'Vet: Dr Lind on Tuesdays']);
    expect(matchingItems('', ['biscuit'])).toEqual([]);
  });
});
