// The chat connections, remote routes and sender groups against a real SQLite with the backend's
// tables, the fake keychain and a channel bridge that answers like the backend.
import { beforeEach, describe, expect, it } from 'vitest';
import { useAgentsStore } from '../../src/agents/agents-store';
import { useChannelsStore } from '../../src/agents/channels/channels-store';
import {
  bindingOfRoute,
  connectionStatusLine,
  defaultRouteName,
} from '../../src/agents/channels/route-rules';
import {
  newGroupId,
  normalizeSenderGroupIds,
} from '../../src/agents/channels/sender-group-ids';
import { useSenderGroupsStore } from '../../src/agents/channels/sender-groups-store';
import { replaceSenderGroupsFromMcp } from '../../src/agents/channels/mcp-sender-groups';
import { useAgentsBackend } from '../support/agents-db';

const { backend } = useAgentsBackend();
const store = () => useChannelsStore.getState();
const initial = useChannelsStore.getState();

/** The backend's running channels; a token of "bad" is refused as Telegram refuses it. */
let live: Map<string, { id: string; name: string; platform: string; connected: boolean }>;

beforeEach(() => {
  useChannelsStore.setState(initial, true);
  useAgentsStore.setState({ bots: [], names: {} });
  backend.secrets.clear();
  live = new Map();
  backend.commands.set('list_channels', () =>
    [...live.values()].map((channel) => ({ ...channel, bot_name: 'tarn_bot', error: null })),
  );
  backend.commands.set('connect_channel', (args) => {
    if (args.token === 'bad') throw 'Failed to connect to Telegram: Unauthorized';
    const channel = {
      id: String(args.id),
      name: String(args.name),
      platform: String(args.platform),
      connected: args.platform !== 'whatsapp',
    };
    live.set(channel.id, channel);
    return { ...channel, bot_name: 'tarn_bot', error: null };
  });
  backend.commands.set('disconnect_channel', (args) => {
    live.delete(String(args.id));
    return null;
  });
  backend.commands.set('set_sender_group_policy', () => null);
});

const telegram = (name: string, token: string) =>
  store().addChannel({ name, platform: 'telegram', token, triggerWord: '' });
const channelRows = () =>
  backend.sqlite.query('SELECT name, token, auto_connect_enabled FROM channels ORDER BY rowid');

describe('connections', () => {
  it('keeps the bot token in the keychain under the connection id, never in the row', async () => {
    const added = await telegram('Ops bot', '123:abc');
    expect(channelRows()).toEqual([{ name: 'Ops bot', token: null, auto_connect_enabled: 0 }]);
    expect(backend.secrets.get(`channels/${added.id}`)).toBe('123:abc');

    await store().connectChannel(added.id);
    expect(backend.callsOf('connect_channel')).toEqual([
      { id: added.id, name: 'Ops bot', platform: 'telegram', token: '123:abc', triggerWord: '' },
    ]);
    expect(store().connections[0]).toMatchObject({
      connected: true,
      autoConnectEnabled: true,
      botName: 'tarn_bot',
      pending: false,
    });

    await store().removeChannel(added.id);
    expect(channelRows()).toEqual([]);
    expect(backend.secrets.has(`channels/${added.id}`)).toBe(false);
  });

  it('moves a plain token an older version left in the row into the keychain', async () => {
    backend.sqlite.run(
      "INSERT INTO channels (id, name, platform, token) VALUES ('old1', 'Old', 'telegram', '9:zz')",
    );
    await store().loadChannels();
    expect(store().connections[0]?.token).toBe('9:zz');
    expect(backend.secrets.get('channels/old1')).toBe('9:zz');
    expect(channelRows()).toEqual([{ name: 'Old', token: null, auto_connect_enabled: 1 }]);
  });

  it('shows a refused token on the connection and rethrows it', async () => {
    const added = await telegram('Wrong', 'bad');
    await expect(store().connectChannel(added.id)).rejects.toBe(
      'Failed to connect to Telegram: Unauthorized',
    );
    expect(store().connections[0]).toMatchObject({
      connected: false,
      autoConnectEnabled: true,
      error: 'Failed to connect to Telegram: Unauthorized',
    });
  });

  it('keeps nothing of a new connection whose token is refused', async () => {
    await expect(
      store().addConnectedChannel({ name: 'Wrong', platform: 'telegram', token: 'bad', triggerWord: '' }),
    ).rejects.toBe('Failed to connect to Telegram: Unauthorized');
    expect(channelRows()).toEqual([]);
    expect(backend.secrets.size).toBe(0);
    expect(store().connections).toEqual([]);
  });

  it('reconnects a refused connection when a new token is saved, and the status follows', async () => {
    const added = await telegram('Ops bot', 'bad');
    await expect(store().connectChannel(added.id)).rejects.toBeTruthy();
    await store().updateChannel({ id: added.id, name: 'Ops bot', platform: 'telegram', token: '123:abc', triggerWord: '' });
    expect(store().connections[0]).toMatchObject({ connected: true, error: null, botName: 'tarn_bot' });
    expect(connectionStatusLine(store().connections[0]!)).toBe('Connected as @tarn_bot');
  });

  it('refuses a second connection with a connected token and reconnects only the first at start', async () => {
    const first = await telegram('First', '1:same');
    const second = await telegram('Second', '1:same');
    await store().connectChannel(first.id);
    await expect(store().connectChannel(second.id)).rejects.toThrow(
      'The token for "First" is already connected.',
    );
    expect(store().connections.find((c) => c.id === second.id)?.error).toBe('The token for "First" is already connected.');
    expect(store().connections.find((c) => c.id === first.id)).toMatchObject({ connected: true, error: null });

    // Both want to connect at the next start; the backend runs none of them yet.
    backend.sqlite.run('UPDATE channels SET auto_connect_enabled = 1');
    live.clear();
    backend.calls = [];
    await store().reconnectChannels();
    expect(backend.callsOf('connect_channel').map((call) => call.id)).toEqual([first.id]);
    expect(backend.callsOf('connect_channel')[0]?.allowPairing).toBe(false);
  });

  it('does not start a new WhatsApp pairing at start', async () => {
    const phone = await store().addChannel({ name: '', platform: 'whatsapp', token: '', triggerWord: '' });
    backend.sqlite.run('UPDATE channels SET auto_connect_enabled = 1');
    await store().reconnectChannels();
    expect(backend.callsOf('connect_channel')).toEqual([
      expect.objectContaining({ id: phone.id, platform: 'whatsapp', allowPairing: false }),
    ]);
    expect(store().connections[0]).toMatchObject({ connected: false, pending: false });
  });

  it('logs a deleted WhatsApp connection out, and keeps it when the logout fails', async () => {
    const phone = await store().addChannel({ name: 'Phone', platform: 'whatsapp', token: '', triggerWord: '' });
    let refusal: string | null = 'WhatsApp session store error: serialization error: the stored session does not open with its key';
    backend.commands.set('logout_whatsapp_channel', (args) => {
      if (refusal) throw refusal;
      live.delete(String(args.id));
      return null;
    });
    await store().connectChannel(phone.id);
    await expect(store().removeChannel(phone.id)).rejects.toBe(refusal);
    expect(store().connections.map((connection) => connection.id)).toEqual([phone.id]);
    expect(channelRows()).toHaveLength(1);

    refusal = null;
    await store().removeChannel(phone.id);
    expect(backend.callsOf('logout_whatsapp_channel')).toEqual([
      { id: phone.id, forget: true },
      { id: phone.id, forget: true },
    ]);
    expect(backend.callsOf('disconnect_channel')).toEqual([]);
    expect(channelRows()).toEqual([]);
    expect(store().connections).toEqual([]);
  });

  it('disconnects live channels without a row or with auto-connect off when it loads', async () => {
    const kept = await telegram('Kept', '2:k');
    await store().connectChannel(kept.id);
    backend.sqlite.run('UPDATE channels SET auto_connect_enabled = 0');
    live.set('ghost', { id: 'ghost', name: 'Ghost', platform: 'telegram', connected: true });
    await store().loadChannels();
    expect(backend.callsOf('disconnect_channel').map((call) => call.id).sort()).toEqual(
      [kept.id, 'ghost'].sort(),
    );
    expect(store().connections[0]?.connected).toBe(false);
  });

  it('follows status events and keeps the last 100 inbound messages', async () => {
    const added = await telegram('Ops', '3:o');
    await store().connectChannel(added.id);
    await store().startListening();
    backend.emit('tarn:channel-status', {
      id: added.id,
      name: 'Ops',
      platform: 'telegram',
      connected: false,
      bot_name: null,
      error: 'Telegram polling stopped',
    });
    expect(store().connections[0]).toMatchObject({ connected: false, error: 'Telegram polling stopped' });
    for (let i = 0; i < 105; i += 1) {
      backend.emit('tarn:channel-message', { channel_id: added.id, chat_id: 'tg:1', prompt: `m${i}` });
    }
    expect(store().inbound).toHaveLength(100);
    expect(store().inbound[0]?.prompt).toBe('m5');
    expect(store().inbound[99]?.prompt).toBe('m104');
  });
});

describe('remote routes', () => {
  beforeEach(() => useSenderGroupsStore.getState().loadSenderGroups());

  it('stores the prefixed address and the groups, and refuses deleting a connection in use', async () => {
    const added = await telegram('Ops', '4:r');
    const route = await store().addChannelPreset({
      name: ' Team chat ',
      channelId: added.id,
      platform: 'telegram',
      address: '-100123',
      triggerWord: '  ',
      senderGroupIds: [],
    });
    expect(route).toMatchObject({
      name: 'Team chat',
      address: 'tg:-100123',
      triggerWord: null,
      senderGroupIds: [],
    });
    expect(store().routes).toEqual([route]);
    await expect(store().removeChannel(added.id)).rejects.toThrow(
      'Remove the remote route "Team chat" before deleting this connection.',
    );
  });

  it('re-binds the running agents of an edited route and refuses deleting it while bound', async () => {
    const added = await telegram('Ops', '5:r');
    const route = await store().addChannelPreset({
      name: 'Team',
      channelId: added.id,
      platform: 'telegram',
      address: '42',
      triggerWord: null,
      senderGroupIds: ['anyone'],
    });
    const agents = useAgentsStore.getState();
    await agents.createBot({ name: 'Scout', provider_id: 'p', model: 'm', channel_binding: bindingOfRoute(route) });
    await agents.createBot({ name: 'Sleeper', provider_id: 'p', model: 'm', channel_binding: bindingOfRoute(route) });
    await useAgentsStore.getState().stopBot('bot-2');

    await store().updateChannelPreset({ ...route, address: '77', triggerWord: 'hey agent' });
    const bound = (id: string) => useAgentsStore.getState().bots.find((bot) => bot.id === id)?.channel_binding;
    expect(bound('bot-1')).toMatchObject({ chat_id: 'tg:77', trigger_word: 'hey agent', channel_preset_id: route.id });
    expect(bound('bot-2')).toMatchObject({ chat_id: 'tg:42', trigger_word: null });

    await expect(store().removeChannelPreset(route.id)).rejects.toThrow(
      '"Scout" still uses this remote route.',
    );
    // The stopped agent still names the route it came from.
    await useAgentsStore.getState().updateBotConfig('bot-1', { channel_binding: null });
    await expect(store().removeChannelPreset(route.id)).rejects.toThrow(
      '"Sleeper" still uses this remote route.',
    );
  });

  it('is in use by an agent with an equal binding, not by one differing in groups, chat, trigger or connection', async () => {
    const added = await telegram('Ops', '6:r');
    const other = await telegram('Other', '7:r');
    const route = await store().addChannelPreset({
      name: 'Team',
      channelId: added.id,
      platform: 'telegram',
      address: '42',
      triggerWord: null,
      senderGroupIds: ['anyone'],
    });
    const crew = await useSenderGroupsStore.getState().addSenderGroup({ name: 'Night crew', members: [] });
    const byHand = { ...bindingOfRoute(route), channel_preset_id: null };
    const agents = useAgentsStore.getState();
    await agents.createBot({
      name: 'Night watch',
      provider_id: 'p',
      model: 'm',
      channel_binding: { ...byHand, sender_group_ids: [crew.id] },
    });
    const differing = [
      { chat_id: 'tg:77' },
      { trigger_word: 'hey agent' },
      { channel_id: other.id },
    ];
    for (const [index, change] of differing.entries()) {
      await agents.createBot({ name: `Near ${index}`, provider_id: 'p', model: 'm', channel_binding: { ...byHand, ...change } });
    }
    await agents.createBot({ name: 'Scout', provider_id: 'p', model: 'm', channel_binding: byHand });

    await expect(store().removeChannelPreset(route.id)).rejects.toThrow(
      '"Scout" still uses this remote route.',
    );
    const scout = useAgentsStore.getState().bots.find((bot) => useAgentsStore.getState().names[bot.id] === 'Scout')!;
    await useAgentsStore.getState().updateBotConfig(scout.id, { channel_binding: null });
    await store().removeChannelPreset(route.id);
    expect(store().routes).toEqual([]);
  });

  it.each([
    ['telegram', '-1001234567890123456789012345678', null, 'Telegram -100123456789012345678901…'],
    ['telegram', 'tg:42', null, 'Telegram 42'],
    ['discord', '', { name: 'Guild Bot' }, 'Guild Bot Route'],
    ['whatsapp', '', null, 'WhatsApp Route'],
  ])('names a %s route at %j %s', (platform, address, connection, name) => {
    expect(defaultRouteName(platform, address, connection)).toBe(name);
  });
});

describe('sender groups', () => {
  it('makes ids from names and pushes every group to the backend', async () => {
    const groups = useSenderGroupsStore.getState();
    await groups.loadSenderGroups();
    const first = await groups.addSenderGroup({
      name: 'Ops Team!',
      members: [{ senderIdentity: 'telegram:c1:42', label: 'Ana' }],
    });
    const second = await useSenderGroupsStore.getState().addSenderGroup({ name: 'Ops Team', members: [] });
    expect([first.id, second.id]).toEqual(['ops-team', 'ops-team-2']);
    expect(backend.callsOf('set_sender_group_policy').at(-1)).toEqual({
      groups: [
        { id: 'anyone', name: 'Anyone', sender_identities: [], builtin: true },
        { id: 'ops-team-2', name: 'Ops Team', sender_identities: [], builtin: false },
        { id: 'ops-team', name: 'Ops Team!', sender_identities: ['telegram:c1:42'], builtin: false },
      ],
    });
  });

  it('replaces the groups an MCP client sets, keeping the built-in one', async () => {
    const groups = useSenderGroupsStore.getState();
    await groups.loadSenderGroups();
    await groups.addSenderGroup({ name: 'Old crew', members: [] });
    const logs: string[] = [];
    await replaceSenderGroupsFromMcp(
      {
        groups: [
          { id: 'night-shift', name: 'Night shift', sender_identities: ['telegram:c1:9'], builtin: false },
        ],
      },
      (line) => logs.push(line),
    );
    expect(useSenderGroupsStore.getState().groups.map((group) => group.id)).toEqual([
      'anyone',
      'night-shift',
    ]);
    expect(logs).toEqual(['[bot-processor] sender groups updated via MCP: 1 groups']);
    expect(backend.callsOf('set_sender_group_policy').at(-1)?.groups).toHaveLength(2);
  });

  it.each([
    [[], []],
    [['Ops Team', 'ops--team', 'anyone', ' '], ['ops-team', 'anyone']],
    [['-Night_Shift-'], ['night_shift']],
  ])('normalises %j to %j', (ids, normalised) => {
    expect(normalizeSenderGroupIds(ids)).toEqual(normalised);
  });

  it.each([
    ['', [], 'group'],
    ['Ops', ['ops', 'ops-2'], 'ops-3'],
  ])('gives a new group named %j beside %j the id %j', (name, taken, id) => {
    expect(newGroupId(name, taken)).toBe(id);
  });
});

describe('connections of one platform', () => {
  it('connect side by side when their tokens differ', async () => {
    const first = await telegram('First', '1:one');
    const second = await telegram('Second', '2:two');
    await store().connectChannel(first.id);
    await store().connectChannel(second.id);

    expect(backend.callsOf('connect_channel').map((call) => call.token)).toEqual(['1:one', '2:two']);
    expect(store().connections.map((c) => [c.name, c.connected, c.error])).toEqual([
      ['First', true, null],
      ['Second', true, null],
    ]);

    // And both come back at the next start.
    live.clear();
    backend.calls = [];
    await store().reconnectChannels();
    expect(backend.callsOf('connect_channel').map((call) => call.token)).toEqual(['1:one', '2:two']);
    expect(store().connections.map((c) => [c.name, c.connected])).toEqual([
      ['First', true],
      ['Second', true],
    ]);
  });
});
