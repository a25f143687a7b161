// Sender group access against a real SQLite with the backend's table definitions.
import { describe, expect, it } from 'vitest';
import {
  deleteSenderGroup,
  listSenderGroups,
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
