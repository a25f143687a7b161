// Sender group access against a real SQLite with the backend's table definitions.
import { describe, expect, it } from 'vitest';
import {
  deleteSenderGroup,
  listSenderGroups,
  replaceSenderGroupRows,
  saveSenderGroup,
  type SenderGroupInput,
} from '../../src/data/sender-groups';
import { useChatBackend } from '../support/chat-db';

const backend = useChatBackend();

const anyone: SenderGroupInput = { id: 'anyone', name: 'Anyone', builtin: true, members: [] };

const ops: SenderGroupInput = {
  id: 'ops',
  name: 'Ops',
  builtin: false,
  members: [
    { senderIdentity: 'telegram:c1:42', label: 'Ana' },
    { senderIdentity: 'discord:c2:7', label: null },
  ],
};

describe('saving sender groups', () => {
  it('stores a new group with its members, built-in first in the list', async () => {
    await saveSenderGroup(ops);
    await saveSenderGroup(anyone);

    expect(await listSenderGroups()).toEqual([anyone, ops]);
  });

  it('replaces the name, flag and members of a stored group', async () => {
    await saveSenderGroup(ops);
    await saveSenderGroup({
      id: 'ops',
      name: null,
      builtin: false,
      members: [{ senderIdentity: 'whatsapp:c3:99', label: 'Bo' }],
    });

    expect(await listSenderGroups()).toEqual([
      {
        id: 'ops',
        name: 'ops',
        builtin: false,
        members: [{ senderIdentity: 'whatsapp:c3:99', label: 'Bo' }],
      },
    ]);
    expect(backend.sqlite.query('SELECT name FROM sender_groups')).toEqual([{ name: null }]);
  });

  it('keeps the stored group whole when a member cannot be written', async () => {
    await saveSenderGroup(ops);
    const twice = { senderIdentity: 'telegram:c1:1', label: null };

    await expect(
      saveSenderGroup({ ...ops, name: 'Renamed', members: [twice, twice] }),
    ).rejects.toThrow(/UNIQUE/);

    expect(await listSenderGroups()).toEqual([ops]);
  });

  it('refuses a group without an id', async () => {
    await expect(saveSenderGroup({ ...ops, id: '  ' })).rejects.toThrow(
      'Sender groups need an id.',
    );
    expect(await listSenderGroups()).toEqual([]);
  });
});

describe('deleting sender groups', () => {
  it('deletes a group with its members', async () => {
    await saveSenderGroup(anyone);
    await saveSenderGroup(ops);

    await deleteSenderGroup('ops');

    expect(await listSenderGroups()).toEqual([anyone]);
    expect(backend.sqlite.query('SELECT * FROM sender_group_members')).toEqual([]);
  });

  it.each([
    ['the group "anyone"', anyone],
    ['a group stored as built in', { ...ops, builtin: true }],
    ['"anyone" even when stored as not built in', { ...anyone, builtin: false }],
  ])('refuses %s and keeps it', async (_case, group) => {
    await saveSenderGroup(group);

    await expect(deleteSenderGroup(group.id)).rejects.toThrow(
      `The built-in sender group "${group.id}" cannot be deleted`,
    );

    expect(await listSenderGroups()).toHaveLength(1);
  });
});

describe('sender groups in use', () => {
  const spare: SenderGroupInput = { id: 'spare', name: 'Spare', builtin: false, members: [] };

  // `ops` is listed by an agent's binding or by a route; `spare` by nothing.
  const uses = [
    [
      'an agent',
      `INSERT INTO bots (id, name) VALUES ('a1', 'Scout');
       INSERT INTO bot_bindings (id, bot_id, channel_id, platform, external_chat_id)
         VALUES ('b1', 'a1', 'c1', 'telegram', 'tg:1');
       INSERT INTO bot_binding_sender_groups (binding_id, sender_group_id) VALUES ('b1', 'ops')`,
    ],
    [
      'a route',
      `INSERT INTO channels (id, name, platform) VALUES ('c1', 'Team Bot', 'telegram');
       INSERT INTO channel_presets (id, name, channel_id, platform, address)
         VALUES ('p1', 'Team', 'c1', 'telegram', 'tg:1');
       INSERT INTO channel_preset_sender_groups (preset_id, sender_group_id) VALUES ('p1', 'ops')`,
    ],
  ];

  const stored = () => backend.sqlite.query('SELECT id FROM sender_groups ORDER BY id');
  const members = () => backend.sqlite.query('SELECT sender_identity FROM sender_group_members');

  it.each(uses)('refuses deleting a group %s uses and keeps it whole', async (_user, sql) => {
    for (const group of [anyone, ops, spare]) await saveSenderGroup(group);
    backend.sqlite.run(sql);

    await expect(deleteSenderGroup('ops')).rejects.toThrow(
      'Sender group "ops" is in use. Remove from agents first.',
    );
    await deleteSenderGroup('spare');

    expect(stored()).toEqual([{ id: 'anyone' }, { id: 'ops' }]);
    expect(members()).toHaveLength(2);
  });

  it.each(uses)('refuses a replacement that leaves out a group %s uses', async (_user, sql) => {
    for (const group of [anyone, ops, spare]) await saveSenderGroup(group);
    backend.sqlite.run(sql);

    for (const groups of [[], [spare], [{ ...spare, id: 'new' }]]) {
      await expect(replaceSenderGroupRows(groups)).rejects.toThrow(
        'Sender group "ops" is in use. Remove from agents first.',
      );
    }

    expect(stored()).toEqual([{ id: 'anyone' }, { id: 'ops' }, { id: 'spare' }]);
    expect(members()).toHaveLength(2);
  });

  it('replaces the groups when every group in use stays', async () => {
    for (const group of [anyone, ops, spare]) await saveSenderGroup(group);
    backend.sqlite.run(uses[0]![1]!);
    const renamed = { ...ops, name: 'Ops Team', members: [{ senderIdentity: 'telegram:c1:9', label: null }] };

    await replaceSenderGroupRows([renamed]);

    expect(await listSenderGroups()).toEqual([anyone, renamed]);
  });
});
