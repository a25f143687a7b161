// The sender groups section: what each row says about its senders, and editing a group in place,
// over the store, a real SQLite with the backend's tables and a backend that answers like the real
// one.
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { useAgentsStore } from '../../src/agents/agents-store';
import { useChannelsStore } from '../../src/agents/channels/channels-store';
import { SenderGroupsSettings } from '../../src/agents/channels/SenderGroupsSettings';
import { useSenderGroupsStore } from '../../src/agents/channels/sender-groups-store';
import { useAgentsBackend } from '../support/agents-db';
import { TestScreen } from '../support/dom';

const { backend } = useAgentsBackend();
const initialAgents = useAgentsStore.getState();

const members = (group: string) =>
  backend.sqlite.query(
    `SELECT sender_identity, label FROM sender_group_members WHERE group_id = '${group}'
     ORDER BY sender_identity`,
  );

let screen: TestScreen;

beforeEach(async () => {
  useAgentsStore.setState(initialAgents, true);
  useChannelsStore.setState({ connections: [], routes: [], inbound: [] });
  useSenderGroupsStore.setState({ groups: [] });
  backend.commands.set('set_sender_group_policy', () => null);
  const groups = useSenderGroupsStore.getState();
  await groups.loadSenderGroups();
  await groups.addSenderGroup({
    name: 'Crew',
    members: [
      { senderIdentity: 'telegram:c1:1', label: 'Ana' },
      { senderIdentity: 'discord:c2:2', label: 'Bo' },
      { senderIdentity: 'telegram:c1:3', label: 'Cy' },
      { senderIdentity: 'discord:c2:4', label: 'Dee' },
      { senderIdentity: 'telegram:c1:5', label: 'Eve' },
    ],
  });
  await groups.addSenderGroup({ name: 'Solo', members: [{ senderIdentity: 'whatsapp:c3:491', label: null }] });
  await groups.addSenderGroup({ name: 'Spare', members: [] });
  backend.calls = [];
  screen = new TestScreen();
  screen.render(<SenderGroupsSettings />);
  await screen.settle();
});

afterEach(() => screen.unmount());

const row = (group: string) => {
  const found = screen.container.querySelector(`[data-group="${group}"]`);
  if (!found) throw new Error(`No row ${group} in ${screen.container.innerHTML}`);
  return found;
};
const part = (group: string, name: string) => row(group).querySelector(`.sender-groups__${name}`)?.textContent ?? null;
const buttons = (group: string) => [...row(group).querySelectorAll('button')].map((button) => button.textContent);
const press = (group: string, label: string) => {
  const button = [...row(group).querySelectorAll('button')].find((candidate) => candidate.textContent === label);
  if (!button) throw new Error(`No button ${label} in ${row(group).innerHTML}`);
  act(() => button.click());
};

describe('a sender group row', () => {
  it.each([
    {
      group: 'anyone',
      count: null,
      badge: 'Built-in',
      senders: 'Any sender on the bound channel can message the agent. Default for open broadcasts.',
      buttons: [],
    },
    {
      group: 'crew',
      count: '5 members · Telegram 3 · Discord 2',
      badge: null,
      senders: 'Ana, Bo, Cy +2 more',
      buttons: ['Edit', 'Delete...'],
    },
    {
      group: 'solo',
      count: '1 member · WhatsApp 1',
      badge: null,
      senders: 'whatsapp:c3:491',
      buttons: ['Edit', 'Delete...'],
    },
    {
      group: 'spare',
      count: '0 members',
      badge: 'No senders yet',
      senders: 'Add senders to start using this group.',
      buttons: ['Edit', 'Delete...'],
    },
  ])('$group: its members, per platform, its first senders and its actions', (expected) => {
    expect(part(expected.group, 'count')).toBe(expected.count);
    expect(part(expected.group, 'badge')).toBe(expected.badge);
    expect(part(expected.group, 'senders')).toBe(expected.senders);
    expect(buttons(expected.group)).toEqual(expected.buttons);
  });
});

describe('editing a sender group', () => {
  it('opens the group filled in, saves the new name and senders and pushes them', async () => {
    press('solo', 'Edit');
    expect(screen.container.querySelector<HTMLInputElement>('[name="sender-group-name"]')?.value).toBe('Solo');
    expect(screen.container.querySelector<HTMLSelectElement>('[name="sender-group-platform"]')?.value).toBe(
      'whatsapp',
    );
    expect(screen.container.querySelector<HTMLTextAreaElement>('[name="sender-group-senders"]')?.value).toBe('491');
    expect(screen.text).not.toContain('New sender group');

    screen.type('sender-group-name', 'Pair');
    screen.type('sender-group-senders', '491 Mo\n4917');
    press('solo', 'Save group');
    await screen.settle();

    expect(members('solo')).toEqual([
      { sender_identity: 'whatsapp:c3:491', label: 'Mo' },
      { sender_identity: 'whatsapp:c3:4917', label: null },
    ]);
    expect(backend.sqlite.query(`SELECT name FROM sender_groups WHERE id = 'solo'`)).toEqual([{ name: 'Pair' }]);
    expect(backend.callsOf('set_sender_group_policy')).toHaveLength(1);
    expect(row('solo').querySelector('.sender-groups__name')?.textContent).toBe('Pair');
    expect(part('solo', 'count')).toBe('2 members · WhatsApp 2');
    expect(screen.container.querySelector('[data-group="solo"] .sender-group-form')).toBeNull();
    expect(screen.text).toContain('New sender group');
  });

  it('edits the senders of the first member\'s connection and keeps those of the others', async () => {
    press('crew', 'Edit');
    expect(screen.container.querySelector<HTMLTextAreaElement>('[name="sender-group-senders"]')?.value).toBe(
      '1 Ana\n3 Cy\n5 Eve',
    );
    screen.type('sender-group-senders', '1 Ana\n7 Gus');
    press('crew', 'Save group');
    await screen.settle();

    expect(members('crew')).toEqual([
      { sender_identity: 'discord:c2:2', label: 'Bo' },
      { sender_identity: 'discord:c2:4', label: 'Dee' },
      { sender_identity: 'telegram:c1:1', label: 'Ana' },
      { sender_identity: 'telegram:c1:7', label: 'Gus' },
    ]);
  });

  it('changes nothing when cancelled', async () => {
    press('crew', 'Edit');
    screen.type('sender-group-senders', 'telegram:c1:9');
    press('crew', 'Cancel');
    await screen.settle();

    expect(members('crew')).toHaveLength(5);
    expect(backend.callsOf('set_sender_group_policy')).toEqual([]);
    expect(part('crew', 'senders')).toBe('Ana, Bo, Cy +2 more');
    expect(screen.container.querySelector('[data-group="crew"] .sender-group-form')).toBeNull();
  });
});
