// Memory pack files: export and import against SQLite with the backend's tables.
import { describe, expect, it } from 'vitest';
import { createConversation } from '../../src/data/conversations';
import { useConversationsStore } from '../../src/data/conversations-store';
import { importPacksFromFile } from '../../src/memory/memory-bank-files';
import {
  createMemoryPack,
  deleteMemoryPackById,
  getMemoryPackById,
  listPackRevisionHistory,
  writePackRevision,
} from '../../src/memory/memory-packs';
import {
  exportMemoryPacks,
  importMemoryPacks,
  MEMORY_FILE_LIMIT_BYTES,
  MEMORY_FILE_TOO_LARGE,
  memoryFileName,
  UNSUPPORTED_IMPORT,
} from '../../src/memory/pack-files';
import { useChatBackend } from '../support/chat-db';

const backend = useChatBackend();
backend.sqlite.run('CREATE VIRTUAL TABLE memory_pack_fts USING fts5(title, summary, tags, content_text)');

const state = (value: string) => ({ durable_summary: 'Trip plans.', facts: [{ key: 'Destination', value }] });
const count = (table: string) => backend.sqlite.query(`SELECT COUNT(*) AS n FROM ${table}`)[0]?.n;

async function twoRevisionPack() {
  const pack = await createMemoryPack('Trip', state('Lisbon'), { reason: 'save-to-memory' });
  return writePackRevision(pack.id, state('Porto'), { reason: 'update-memory' });
}

describe('memory pack files', () => {
  it('exports every revision in order and imports the file back after a delete', async () => {
    const pack = await twoRevisionPack();
    const file = await exportMemoryPacks([pack.id]);
    expect(memoryFileName('Trip')).toBe('Trip.vt.mem');
    expect(file).toContain('\n  "version": 1,');
    const payload = JSON.parse(file);
    expect(Object.keys(payload.packs[0])).toEqual(['id', 'title', 'sourceConversationId', 'archived', 'currentRevisionId', 'revisions']);
    expect(payload.packs[0].revisions.map((revision: { revisionNumber: number; reason: string }) => [revision.revisionNumber, revision.reason])).toEqual([
      [1, 'save-to-memory'],
      [2, 'update-memory'],
    ]);

    await deleteMemoryPackById(pack.id);
    expect(await importMemoryPacks(file)).toEqual({ importedPackCount: 1, importedPacks: [{ id: pack.id, archived: false }] });
    const back = await getMemoryPackById(pack.id);
    expect([back?.current_revision_id, back?.current_revision?.state.facts[0]?.value]).toEqual([pack.current_revision_id, 'Porto']);
    expect(backend.sqlite.query('SELECT content_text FROM memory_pack_search_docs')).toEqual([{ content_text: 'Destination: Porto' }]);
    expect(count('memory_pack_fts')).toBe(1);
  });

  it('keeps a newer current revision and never overwrites a revision it has', async () => {
    const pack = await twoRevisionPack();
    const older = JSON.parse(await exportMemoryPacks([pack.id]));
    older.packs[0].revisions = [{ ...older.packs[0].revisions[0], state: state('Madrid') }];
    older.packs[0].currentRevisionId = older.packs[0].revisions[0].id;
    older.packs[0].title = 'Renamed trip';
    await importMemoryPacks(JSON.stringify(older));

    const after = await getMemoryPackById(pack.id);
    expect([after?.title, after?.current_revision_id]).toEqual(['Renamed trip', pack.current_revision_id]);
    const history = await listPackRevisionHistory(pack.id);
    expect(history.map((revision) => revision.state.facts[0]?.value)).toEqual(['Porto', 'Lisbon']);
  });

  it.each([
    ['a truncated file', (file: string) => file.slice(0, file.length / 2)],
    ['another version', (file: string) => file.replace('"version": 1', '"version": 2')],
    ['no list of packs', () => '{"version": 1, "packs": {}}'],
    ['a revision without a number', (file: string) => file.replace(/"revisionNumber": 2/, '"revisionNumber": "2"')],
    ['not an object', () => '[1, 2]'],
  ])('refuses %s and changes nothing', async (_, spoil) => {
    const pack = await twoRevisionPack();
    const file = (await exportMemoryPacks([pack.id])).replace(/"Trip"/, '"Other trip"').replaceAll(pack.id, 'other-pack');
    await expect(importMemoryPacks(spoil(file))).rejects.toThrow(UNSUPPORTED_IMPORT);
    expect([count('memory_packs'), count('memory_pack_revisions'), count('memory_pack_search_docs')]).toEqual([1, 2, 1]);
  });

  it('keeps script text as plain text and drops links to conversations it does not have', async () => {
    const file = JSON.stringify({
      version: 1,
      packs: [
        {
          id: 'p-script',
          title: '<script>alert(1)</script>',
          sourceConversationId: 'elsewhere',
          archived: true,
          revisions: [{ id: 'r1', revisionNumber: 1, state: state('<img src=x onerror=alert(1)>'), sourceConversationId: 'elsewhere' }],
        },
      ],
    });
    expect(await importMemoryPacks(file)).toEqual({ importedPackCount: 1, importedPacks: [{ id: 'p-script', archived: true }] });
    const pack = await getMemoryPackById('p-script');
    expect([pack?.title, pack?.source_conversation_id, pack?.current_revision?.source_conversation_id]).toEqual([
      '<script>alert(1)</script>', null, null,
    ]);
    expect(pack?.current_revision?.state.facts[0]?.value).toBe('<img src=x onerror=alert(1)>');
  });

  it('imports the file chosen in the dialog and reconciles the open conversation again', async () => {
    const conversation = await createConversation({});
    useConversationsStore.setState({ activeConversationId: conversation.id });
    const files: Record<string, string> = {
      '/home/u/trip.vt.mem': JSON.stringify({ version: 1, packs: [{ id: 'p1', title: 'Trip', revisions: [] }] }),
      '/home/u/bad.vt.mem': '{"version": 1, "pac',
    };
    let chosen = '/home/u/bad.vt.mem';
    backend.commands.set('get_home_dir', () => '/home/u');
    backend.commands.set('plugin:dialog|open', () => chosen);
    backend.commands.set('plugin:fs|read_text_file', (args) => files[String(args.path)]);
    backend.commands.set('plugin:fs|stat', (args) => ({ size: files[String(args.path)]!.length, isFile: true }));
    const jobs = () => backend.sqlite.query('SELECT priority, reason_json FROM memory_reconciler_jobs');

    expect(await importPacksFromFile()).toEqual({ ok: false, notice: UNSUPPORTED_IMPORT });
    expect([count('memory_packs'), jobs()]).toEqual([0, []]);

    chosen = '/home/u/trip.vt.mem';
    expect(await importPacksFromFile()).toEqual({ ok: true, notice: 'Imported 1 memory pack.' });
    expect(jobs()).toEqual([{ priority: 100, reason_json: '["memory-import"]' }]);
    backend.commands.set('plugin:dialog|open', () => null);
    expect(await importPacksFromFile()).toBeNull();
  });

  it('refuses a 50 MB file before reading it, and an oversized text given directly', async () => {
    const read: string[] = [];
    backend.commands.set('get_home_dir', () => '/home/u');
    backend.commands.set('plugin:dialog|open', () => '/home/u/huge.vt.mem');
    backend.commands.set('plugin:fs|stat', () => ({ size: 50 * 1024 * 1024, isFile: true }));
    backend.commands.set('plugin:fs|read_text_file', (args) => read.push(String(args.path)));
    expect(await importPacksFromFile()).toEqual({
      ok: false,
      notice: 'This memory file is too large to import. Memory files can be up to 25 MB.',
    });
    expect(read).toEqual([]);

    const padded = JSON.stringify({ version: 1, packs: [{ id: 'p1', title: 'Trip', revisions: [] }], pad: ' '.repeat(MEMORY_FILE_LIMIT_BYTES) });
    await expect(importMemoryPacks(padded)).rejects.toThrow(MEMORY_FILE_TOO_LARGE);
    expect(count('memory_packs')).toBe(0);
  });
});
