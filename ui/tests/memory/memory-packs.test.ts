// The memory pack store and the Memory Bank's rules against SQLite with the backend's tables.
import { beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { deleteConfirmation, loadMemoryBankRows, runMemoryBankAction } from '../../src/memory/memory-bank-rows';
import {
  archiveMemoryPackById,
  cloneMemoryPackById,
  createMemoryPack,
  deleteMemoryPackById,
  getMemoryPackById,
  listMemoryBankPacks,
  listPackRevisionHistory,
  PACK_TITLE_REQUIRED,
  renameMemoryPackById,
  updateMemoryPackTagsById,
  writePackRevision,
} from '../../src/memory/memory-packs';
import { normaliseTags, packSearchDocument, normaliseMemoryPackState } from '../../src/memory/pack-state';
import { clampSearchLimit, fullTextQuery, mergeHits, runMemoryBankSearch, searchTerms } from '../../src/memory/pack-search';
import { useChatBackend } from '../support/chat-db';

const backend = useChatBackend();

beforeAll(() => {
  backend.sqlite.run('CREATE VIRTUAL TABLE memory_pack_fts USING fts5(title, summary, tags, content_text)');
});
beforeEach(() => {
  backend.sqlite.run('DELETE FROM memory_pack_fts');
  backend.commands.delete('semantic_memory_search');
});

const TRIP = {
  durable_summary: 'Planning the  autumn trip.',
  facts: [{ key: 'Destination', value: 'Lisbon in October', status: 'current' }],
  constraints: [{ key: 'Budget', value: 'under 900 euros' }],
  decisions: [],
  open_tasks: [{ title: 'Book the flights', status: 'open' }],
  artifacts: [{ title: 'Packing list' }],
  tags: ['Travel', 'travel ', 'Autumn'],
};

const fullText = (match: string) =>
  backend.sqlite.query(
    `SELECT d.pack_id FROM memory_pack_fts JOIN memory_pack_search_docs d ON d.id = memory_pack_fts.rowid
     WHERE memory_pack_fts MATCH ?`,
    [match],
  );

describe('pack state and search documents', () => {
  it('normalises tags and lists every item of the content', () => {
    expect(normaliseTags(['A', 'a ', 'B', '  x   y ', 'z'.repeat(50), 7])).toEqual(['a', 'b', 'x y', 'z'.repeat(40)]);
    const state = normaliseMemoryPackState(TRIP);
    expect(state.durable_summary).toBe('Planning the autumn trip.');
    expect(packSearchDocument('  Autumn   trip ', state)).toEqual({
      title: 'Autumn trip',
      summary: 'Planning the autumn trip.',
      tags: ['travel', 'autumn'],
      content_text: 'Destination: Lisbon in October\nBudget: under 900 euros\nBook the flights\nPacking list',
    });
  });

  it.each([
    ['ui-preferences', ['ui', 'preferences'], 'ui* AND preferences*'],
    ['Path/to:File.name_x', ['path', 'to', 'file', 'name', 'x'], 'path* AND to* AND file* AND name* AND x*'],
    ['Über "Lisbon" lisbon!', ['ber', 'lisbon'], 'ber* AND lisbon*'],
    ['?!*', [], null],
  ])('the query %s searches for its words', (query, terms, match) => {
    expect(searchTerms(query)).toEqual(terms);
    expect(fullTextQuery(terms)).toBe(match);
  });

  it('clamps the limit and keeps each pack once at its best rank', () => {
    expect([clampSearchLimit(undefined), clampSearchLimit(0), clampSearchLimit(9.7), clampSearchLimit(9000)]).toEqual([
      20, 1, 9, 500,
    ]);
    const hit = (packId: string, rank: number, updatedAt: string) => ({
      packId, title: packId, summary: '', tags: [], revisionNumber: 1, updatedAt, rank,
    });
    const merged = mergeHits([hit('a', 850, '1'), hit('b', -3, '1'), hit('a', -1, '1'), hit('c', 1000, '2'), hit('d', 1000, '3')], 3);
    expect(merged.map((entry) => [entry.packId, entry.rank])).toEqual([['b', -3], ['a', -1], ['d', 1000]]);
  });
});

describe('the pack store', () => {
  it('numbers revisions and keeps the one search document on the current revision', async () => {
    const pack = await createMemoryPack('Autumn trip', TRIP, { reason: 'save-to-memory' });
    expect(pack.current_revision?.revision_number).toBe(1);
    expect(fullText('lisbon*')).toEqual([{ pack_id: pack.id }]);

    const next = await writePackRevision(pack.id, { ...TRIP, facts: [{ key: 'Destination', value: 'Porto' }] }, {
      reason: 'update-memory',
      title: 'Porto trip',
    });
    expect([next.title, next.current_revision?.revision_number, next.current_revision?.revision_reason]).toEqual([
      'Porto trip', 2, 'update-memory',
    ]);
    expect(fullText('lisbon*')).toEqual([]);
    expect(fullText('porto*')).toEqual([{ pack_id: pack.id }]);
    expect(backend.sqlite.query('SELECT COUNT(*) AS n FROM memory_pack_search_docs')).toEqual([{ n: 1 }]);
    expect(backend.sqlite.query('SELECT COUNT(*) AS n FROM memory_pack_fts')).toEqual([{ n: 1 }]);

    await renameMemoryPackById(pack.id, '  Coast   trip ');
    expect(fullText('title:coast*')).toEqual([{ pack_id: pack.id }]);
  });

  it('writes a tags revision only when the tags change', async () => {
    const pack = await createMemoryPack('Trip', TRIP, { reason: 'save-to-memory' });
    expect(pack.current_revision?.state.tags).toEqual(['travel', 'autumn']);
    const same = await updateMemoryPackTagsById(pack.id, ['TRAVEL', 'autumn']);
    expect(same.current_revision?.revision_number).toBe(1);
    const changed = await updateMemoryPackTagsById(pack.id, ['A', 'a ', 'B']);
    expect([changed.current_revision?.revision_number, changed.current_revision?.revision_reason]).toEqual([2, 'edit-tags']);
    expect(changed.current_revision?.state.tags).toEqual(['a', 'b']);
    expect(changed.current_revision?.state.facts[0]?.value).toBe('Lisbon in October');
  });

  it('clones the current state into a new pack and lists revisions newest first', async () => {
    const pack = await createMemoryPack('Trip', TRIP, { reason: 'save-to-memory' });
    await runMemoryBankAction(pack.id, { kind: 'tags', text: 'Coast, travel' });
    expect((await listPackRevisionHistory(pack.id)).map((revision) => [revision.revision_number, revision.revision_reason])).toEqual([
      [2, 'edit-tags'],
      [1, 'save-to-memory'],
    ]);

    const copy = await cloneMemoryPackById(pack.id);
    expect([copy.title, copy.current_revision?.revision_number, copy.current_revision?.revision_reason]).toEqual([
      'Trip (copy)', 1, 'Cloned from "Trip"',
    ]);
    expect(copy.current_revision?.state).toEqual((await getMemoryPackById(pack.id))?.current_revision?.state);
    expect(copy.current_revision?.state.tags).toEqual(['coast', 'travel']);
    expect(fullText('coast*').map((row) => row.pack_id).sort()).toEqual([pack.id, copy.id].sort());
  });

  it('lists each side of the archived flag and deletes a pack with its rows', async () => {
    const kept = await createMemoryPack('Kept', TRIP, { reason: 'save-to-memory' });
    const old = await createMemoryPack('Old', TRIP, { reason: 'save-to-memory' });
    backend.sqlite.run(`INSERT INTO memory_mounts (owner_type, owner_id, pack_id) VALUES ('conversation', 'c1', '${old.id}')`);
    await archiveMemoryPackById(old.id);
    expect((await listMemoryBankPacks()).map((pack) => pack.title)).toEqual(['Kept']);
    expect((await listMemoryBankPacks({ archived: true })).map((pack) => pack.title)).toEqual(['Old']);

    await deleteMemoryPackById(old.id);
    expect(await getMemoryPackById(old.id)).toBeNull();
    for (const table of ['memory_pack_revisions', 'memory_pack_search_docs', 'memory_mounts']) {
      expect(backend.sqlite.query(`SELECT COUNT(*) AS n FROM ${table} WHERE pack_id = ?`, [old.id])).toEqual([{ n: 0 }]);
    }
    expect(backend.sqlite.query('SELECT COUNT(*) AS n FROM memory_pack_fts')).toEqual([{ n: 1 }]);
    expect(await getMemoryPackById(kept.id)).not.toBeNull();
  });

  it('refuses an empty title and keeps the pack as it was', async () => {
    const pack = await createMemoryPack('Trip', TRIP, { reason: 'save-to-memory' });
    await expect(renameMemoryPackById(pack.id, '   ')).rejects.toThrow(PACK_TITLE_REQUIRED);
    await expect(createMemoryPack(' ', TRIP, { reason: 'save-to-memory' })).rejects.toThrow(PACK_TITLE_REQUIRED);
    expect((await getMemoryPackById(pack.id))?.title).toBe('Trip');
    expect(await runMemoryBankAction(pack.id, { kind: 'rename', title: '' })).toBe(PACK_TITLE_REQUIRED);
  });
});

describe('the Memory Bank', () => {
  it('shows the failure texts of a delete and a restore that find no pack', async () => {
    expect(await runMemoryBankAction('gone', { kind: 'delete' })).toBe('Failed to delete memory pack.');
    expect(await runMemoryBankAction('gone', { kind: 'restore' })).toBe('Failed to restore memory pack.');
    expect(deleteConfirmation('Trip')).toBe('Delete "Trip"? Its revisions and mounts are removed as well.');
  });

  it('answers a query without words from the semantic index, on the chosen side of the toggle', async () => {
    const live = await createMemoryPack('Live', TRIP, { reason: 'save-to-memory' });
    const old = await createMemoryPack('Old', TRIP, { reason: 'save-to-memory' });
    await archiveMemoryPackById(old.id);
    expect(await runMemoryBankSearch('?!')).toEqual([]);

    backend.commands.set('semantic_memory_search', () => [
      { packId: live.id, score: 0.5 },
      { packId: old.id, score: 0.9 },
      { packId: live.id, score: 0.1 },
    ]);
    const hits = await runMemoryBankSearch('?!');
    expect(hits.map((hit) => [hit.title, hit.rank])).toEqual([['Live', 850]]);
    expect((await loadMemoryBankRows('?!', true)).map((row) => [row.title, row.archived])).toEqual([['Old', true]]);
  });
});
