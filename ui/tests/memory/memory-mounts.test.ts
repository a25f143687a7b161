// Mounting memory packs on their owners against SQLite with the backend's tables.
import { describe, expect, it } from 'vitest';
import { createConversation } from '../../src/data/conversations';
import { loadAttachedMemoryPacks } from '../../src/memory/attached-packs';
import {
  attachPackToOwner,
  detachPackFromOwner,
  listMemoryBankMounts,
  listOwnerMountedPacks,
  OWNER_ID_REQUIRED,
  RESTORE_BEFORE_ATTACH,
} from '../../src/memory/memory-mounts';
import {
  archiveMemoryPackById,
  createMemoryPack,
  deleteMemoryPackById,
  PACK_NOT_FOUND,
  restoreMemoryPackById,
} from '../../src/memory/memory-packs';
import { useChatBackend } from '../support/chat-db';

const backend = useChatBackend();
backend.sqlite.run('CREATE VIRTUAL TABLE memory_pack_fts USING fts5(title, summary, tags, content_text)');

const STATE = { durable_summary: 'Trip plans.', facts: [{ key: 'Destination', value: 'Lisbon' }] };
const newPack = (title = 'Trip') => createMemoryPack(title, STATE, { reason: 'save-to-memory' });

describe('memory mounts', () => {
  it('mounts a pack once on an existing owner and detaches it', async () => {
    const conversation = await createConversation({});
    const pack = await newPack();
    await attachPackToOwner('conversation', ` ${conversation.id} `, pack.id);
    const mounts = await attachPackToOwner('conversation', conversation.id, pack.id);
    expect(mounts.map((mount) => [mount.owner_type, mount.owner_id, mount.pack_id])).toEqual([
      ['conversation', conversation.id, pack.id],
    ]);
    expect((await listOwnerMountedPacks('conversation', conversation.id)).map((mounted) => mounted.title)).toEqual(['Trip']);
    expect(await loadAttachedMemoryPacks([{ ownerType: 'conversation', ownerId: conversation.id }])).toEqual([
      {
        id: pack.id,
        title: 'Trip',
        summary: 'Trip plans.',
        tags: [],
        facts: ['Destination: Lisbon'],
        constraints: [],
        decisions: [],
        openTasks: [],
        artifacts: [],
        text: 'Trip\nSummary: Trip plans.\nFacts:\n- Destination: Lisbon\nTags: ',
      },
    ]);

    expect(await detachPackFromOwner('conversation', conversation.id, pack.id)).toEqual([]);
    expect(await detachPackFromOwner('conversation', conversation.id, pack.id)).toEqual([]);
  });

  it('gives a pack whose summary could not be made to the prompt by its facts', async () => {
    const conversation = await createConversation({});
    const facts = [
      { key: 'Dog', value: 'Biscuit, a beagle', status: 'candidate' },
      { key: 'Vet', value: 'Dr Lind', status: 'current' },
      { key: 'Vet', value: 'Dr Berg', status: 'superseded' },
    ];
    const bare = await createMemoryPack('Home', { durable_summary: '', facts }, { reason: 'save-to-memory' });
    const summed = await createMemoryPack('Pets', { durable_summary: 'The pets.', facts }, { reason: 'save-to-memory' });
    await attachPackToOwner('conversation', conversation.id, bare.id);
    await attachPackToOwner('conversation', conversation.id, summed.id);

    const packs = await loadAttachedMemoryPacks([{ ownerType: 'conversation', ownerId: conversation.id }]);

    // Both are mounted within a millisecond or two, so their order falls to their random ids.
    expect(packs.map((pack) => pack.text).sort()).toEqual([
      'Home\nFacts:\n- Dog: Biscuit, a beagle\n- Vet: Dr Lind\nTags: ',
      'Pets\nSummary: The pets.\nFacts:\n- Vet: Dr Lind\nTags: ',
    ]);
  });

  it('finds an agent in the bot manager’s list', async () => {
    backend.commands.set('list_bots', () => [{ id: 'bot-1' }]);
    const pack = await newPack();
    await attachPackToOwner('bot', 'bot-1', pack.id);
    await expect(attachPackToOwner('bot', 'bot-2', pack.id)).rejects.toThrow('Agent bot-2 was not found.');
    expect((await listMemoryBankMounts({ packId: pack.id })).map((mount) => mount.owner_id)).toEqual(['bot-1']);
  });

  it.each([
    ['folder', 'f-missing', 'Folder f-missing was not found.'],
    ['conversation', 'c-missing', 'Conversation c-missing was not found.'],
    ['scheduled_job', 'j-missing', 'Scheduled job j-missing was not found.'],
    ['playbook', 'p-missing', 'Playbook p-missing was not found.'],
    ['working_style', 'w-missing', 'Working style w-missing was not found.'],
    ['folder', '   ', OWNER_ID_REQUIRED],
  ] as const)('refuses the %s owner %j', async (ownerType, ownerId, error) => {
    const pack = await newPack();
    await expect(attachPackToOwner(ownerType, ownerId, pack.id)).rejects.toThrow(error);
    expect(await listMemoryBankMounts()).toEqual([]);
  });

  it('attaches no archived or missing pack, and a deleted pack leaves no mount', async () => {
    backend.sqlite.run("INSERT INTO chat_folders (id, name) VALUES ('f1', 'Travel')");
    const pack = await newPack();
    await archiveMemoryPackById(pack.id);
    await expect(attachPackToOwner('folder', 'f1', pack.id)).rejects.toThrow(RESTORE_BEFORE_ATTACH);
    await expect(attachPackToOwner('folder', 'f1', 'gone')).rejects.toThrow(PACK_NOT_FOUND);
    await restoreMemoryPackById(pack.id);
    await attachPackToOwner('folder', 'f1', pack.id);
    await deleteMemoryPackById(pack.id);
    expect(await listMemoryBankMounts()).toEqual([]);
  });
});
