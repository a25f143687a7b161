// A sender group that an agent or a route uses stays, whichever way it is asked to go (the
// settings section, a chat's tool, an MCP client), and an agent whose groups were deleted under
// it comes back closed to everyone; over the stores, a real SQLite with the backend's tables and
// a backend that answers like the real one.
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { useAgentsStore } from '../../src/agents/agents-store';
import type { ChannelBinding } from '../../src/agents/bot-types';
import { useChannelsStore } from '../../src/agents/channels/channels-store';
import { replaceSenderGroupsFromMcp } from '../../src/agents/channels/mcp-sender-groups';
import { SenderGroupsSettings } from '../../src/agents/channels/SenderGroupsSettings';
import { useSenderGroupsStore } from '../../src/agents/channels/sender-groups-store';
import { channelTools } from '../../src/agents/tools/channel-tools';
import { useAgentsBackend } from '../support/agents-db';
import { TestScreen } from '../support/dom';

const { backend, manager, relaunch } = useAgentsBackend();
const initialAgents = useAgentsStore.getState();
const refusal = 'Sender group "ops" is in use. Remove from agents first.';

const opsBinding: ChannelBinding = {
  channel_id: 'c1',
  platform: 'telegram',
  chat_id: 'tg:42',
  trigger_word: null,
  sender_group_ids: ['ops'],
};

const storedGroups = () => backend.sqlite.query('SELECT id FROM sender_groups ORDER BY id');

// The groups anyone, ops (Ana) and spare, and the agent Scout admitting ops.
beforeEach(async () => {
  useAgentsStore.setState(initialAgents, true);
  useChannelsStore.setState({ connections: [], routes: [], inbound: [] });
  useSenderGroupsStore.setState({ groups: [] });
  backend.commands.set('set_sender_group_policy', () => null);
  const groups = useSenderGroupsStore.getState();
  await groups.loadSenderGroups();
  await groups.addSenderGroup({ name: 'Ops', members: [{ senderIdentity: 'telegram:c1:7', label: 'Ana' }] });
  await groups.addSenderGroup({ name: 'Spare', members: [] });
  await useAgentsStore.getState().createBot({ name: 'Scout', channel_binding: opsBinding });
  backend.calls = [];
});

describe('the sender groups section', () => {
  let screen: TestScreen;
  beforeEach(() => {
    screen = new TestScreen();
  });
  afterEach(() => screen.unmount());

  const press = (button: HTMLButtonElement) => act(() => button.click());
  const deleteButton = (group: string) => {
    const button = [
      ...screen.container.querySelectorAll<HTMLButtonElement>(`[data-group="${group}"] button`),
    ].find((candidate) => candidate.textContent === 'Delete...');
    if (!button) throw new Error(`No delete button for ${group} in ${screen.container.innerHTML}`);
    return button;
  };

  it('offers no delete for a group in use and asks before deleting one that is not', async () => {
    backend.sqlite.run(`INSERT INTO channels (id, name, platform) VALUES ('c1', 'Team Bot', 'telegram')`);
    await useSenderGroupsStore.getState().addSenderGroup({ name: 'Night', members: [] });
    await useChannelsStore.getState().addChannelPreset({
      name: 'Night chat',
      channelId: 'c1',
      platform: 'telegram',
      address: '43',
      triggerWord: null,
      senderGroupIds: ['night'],
    });
    screen.render(<SenderGroupsSettings />);
    await screen.settle();

    const used = screen.container.querySelector('[data-group="ops"] .sender-groups__used');
    expect(used?.textContent).toBe('Used by 1 agent');
    expect(used?.getAttribute('title')).toBe('In use by Scout');
    for (const group of ['ops', 'night']) {
      expect(deleteButton(group).textContent).toBe('Delete...');
      expect(deleteButton(group).disabled).toBe(true);
      expect(deleteButton(group).title).toBe('Remove from agents first');
    }
    expect(deleteButton('spare').disabled).toBe(false);

    press(deleteButton('ops'));
    await screen.settle();
    expect(screen.text).not.toContain('Delete this sender group?');
    press(deleteButton('spare'));
    expect(screen.text).toContain("Delete this sender group?Spare will be removed. This can't be undone.");
    screen.click('Cancel');
    await screen.settle();
    expect(storedGroups()).toEqual([{ id: 'anyone' }, { id: 'night' }, { id: 'ops' }, { id: 'spare' }]);

    press(deleteButton('spare'));
    screen.click('Delete group');
    await screen.settle();
    expect(storedGroups()).toEqual([{ id: 'anyone' }, { id: 'night' }, { id: 'ops' }]);
    expect(screen.container.querySelector('[data-group="spare"]')).toBeNull();
    expect(screen.text).not.toContain('Delete this sender group?');
  });

});

describe('replacing the groups away from an agent', () => {
  it("is refused by a chat's set_sender_groups, which changes nothing", async () => {
    const tool = channelTools().find((candidate) => candidate.name === 'set_sender_groups');
    const call = { id: 'call-1', name: 'set_sender_groups', input: { groups: [] } };

    expect(await tool?.execute(call, {})).toEqual({ toolCallId: 'call-1', content: refusal, isError: true });
    expect(storedGroups()).toEqual([{ id: 'anyone' }, { id: 'ops' }, { id: 'spare' }]);
    expect(backend.callsOf('set_sender_group_policy')).toEqual([]);
  });

  it('is refused when an MCP client sets them, which changes nothing', async () => {
    const logs: string[] = [];
    const spareOnly = { groups: [{ id: 'spare', name: 'Spare', sender_identities: [], builtin: false }] };

    await expect(replaceSenderGroupsFromMcp(spareOnly, (line) => logs.push(line))).rejects.toThrow(refusal);
    expect(storedGroups()).toEqual([{ id: 'anyone' }, { id: 'ops' }, { id: 'spare' }]);
    expect(logs).toEqual([]);
  });
});

describe('an agent whose groups were deleted under it', () => {
  it('comes back after a restart closed to everyone', async () => {
    // As a synced deletion from another device would: the database drops the binding's rows.
    backend.sqlite.run('PRAGMA foreign_keys = ON');
    backend.sqlite.run(`DELETE FROM sender_groups WHERE id = 'ops'`);
    expect(backend.sqlite.query('SELECT * FROM bot_binding_sender_groups')).toEqual([]);
    relaunch();

    await useAgentsStore.getState().loadBots();

    const restored = backend.callsOf('restore_bot').map((args) => args.params as { channel_binding: ChannelBinding });
    expect(restored.map((params) => params.channel_binding.sender_group_ids)).toEqual([[]]);
    expect(manager.bots.get('bot-1')?.channel_binding?.sender_group_ids).toEqual([]);
    expect(useAgentsStore.getState().bots[0]?.channel_binding?.sender_group_ids).toEqual([]);
  });
});
