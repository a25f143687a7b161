// The channel and sender-group tools of a chat against the channels and sender-groups stores, a
// real SQLite with the backend's tables, the fake keychain and a bridge that answers like the
// backend's.
import { beforeEach, describe, expect, it } from 'vitest';
import { useChannelsStore } from '../../src/agents/channels/channels-store';
import { useSenderGroupsStore } from '../../src/agents/channels/sender-groups-store';
import { channelTools } from '../../src/agents/tools/channel-tools';
import { ToolRegistry } from '../../src/tools/tool-registry';
import { builtinTool } from '../../src/tools/tool-table';
import type { ToolCallResult } from '../../src/tools/types';
import { useAgentsBackend } from '../support/agents-db';

const { backend } = useAgentsBackend();
const registry = new ToolRegistry();
for (const tool of channelTools()) registry.register(tool);

/** The backend's running channels; a token of "bad" is refused as Telegram refuses it. */
let live: Map<string, { id: string; name: string; platform: string; connected: boolean }>;

beforeEach(() => {
  useChannelsStore.setState({ connections: [], routes: [] });
  useSenderGroupsStore.setState({ groups: [] });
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
  backend.commands.set('send_channel_typing', () => null);
  backend.commands.set('set_sender_group_policy', () => null);
});

async function run(
  name: string,
  input: Record<string, unknown> = {},
  context = {},
): Promise<ToolCallResult> {
  const tool = registry.get(name);
  if (!tool) throw new Error(`no tool ${name}`);
  return tool.execute({ id: `call-${name}`, name, input }, context);
}

const json = (result: ToolCallResult) => JSON.parse(result.content) as Record<string, unknown>;

describe('channel tools', () => {
  it('connect Telegram, list it without its token, check it and disconnect it', async () => {
    expect(await run('list_channels')).toMatchObject({ content: 'No channels are configured.' });
    const connected = await run('connect_telegram', { token: 'secret-token', name: 'Team' });
    expect(connected.isError).toBe(false);
    const summary = json(connected);
    expect(summary).toEqual({
      id: summary.id,
      name: 'Team',
      platform: 'telegram',
      connected: true,
      bot_name: 'tarn_bot',
      error: null,
      pending: false,
      trigger_word: null,
    });
    const id = String(summary.id);
    expect((await run('list_channels')).content).not.toContain('secret-token');
    expect(json(await run('get_channel_status', { channel_id: id }))).toEqual(summary);
    expect(await run('get_channel_status', { channel_id: 'gone' })).toMatchObject({
      content: 'Channel gone not found.',
      isError: true,
    });
    expect((await run('disconnect_channel', { channel_id: id })).content).toBe(
      `Channel ${id} disconnected.`,
    );
    expect(live.size).toBe(0);
    expect((await run('connect_channel', { channel_id: id })).content).toBe(`Channel ${id} connected.`);

    const wrong = await run('connect_discord', { token: 't', channel_id: id });
    expect(wrong).toMatchObject({ content: `Saved channel ${id} uses telegram, not discord.`, isError: true });
  });

  it.each([
    ['connect_telegram', {}, 'A bot token is required to connect Telegram.'],
    ['connect_discord', { token: ' ' }, 'A bot token is required to connect Discord.'],
    ['add_channel', { name: 'x', platform: 'irc' }, 'add_channel requires name and platform (discord, telegram or whatsapp).'],
    ['connect_channel', {}, 'connect_channel requires channel_id.'],
    ['connect_channel', { channel_id: 'gone' }, 'Channel gone not found.'],
    ['configure_channel', { action: 'rename' }, 'configure_channel requires action=create|update|delete|connect|disconnect.'],
    ['configure_channel', { action: 'create', name: 'x' }, 'configure_channel create requires name and platform.'],
    ['configure_channel', { action: 'delete', channel_id: 'gone' }, 'Could not find that channel.'],
    ['send_channel_message', { channel_id: 'c', chat_id: 'tg:1', text: ' ' }, 'send_channel_message requires channel_id, chat_id, and text.'],
    ['send_channel_typing', { channel_id: 'c' }, 'send_channel_typing requires channel_id and chat_id.'],
    ['set_sender_groups', { groups: [{ name: 'no id' }] }, 'set_sender_groups requires a groups array of sender-group objects.'],
    ['set_sender_groups', { groups: 'team' }, 'set_sender_groups requires a groups array of sender-group objects.'],
  ])('%s with %j answers %s', async (name, input, text) => {
    expect(await run(name, input)).toEqual({ toolCallId: `call-${name}`, content: text, isError: true });
    expect(live.size).toBe(0);
    expect(backend.sqlite.query('SELECT id FROM outbound_channel_messages')).toEqual([]);
  });

  it('reports a refused connect and keeps the channel saved', async () => {
    const added = await run('add_channel', { name: 'Ops', platform: 'telegram', token: 'bad' });
    const id = /\(id: ([^)]+)\)/.exec(added.content)?.[1] ?? '';
    expect(added.content).toBe(`Channel "Ops" added (id: ${id}). Use connect_channel to activate it.`);
    expect(await run('connect_channel', { channel_id: id })).toMatchObject({
      content: 'Failed to connect: Failed to connect to Telegram: Unauthorized',
      isError: true,
    });
    expect(await run('configure_channel', { action: 'connect', channel_name: 'OPS' })).toMatchObject({
      content: "Failed to connect channel 'Ops': Failed to connect to Telegram: Unauthorized",
      isError: true,
    });
    const listed = JSON.parse((await run('list_channels')).content) as Record<string, unknown>[];
    expect(listed).toHaveLength(1);
    expect(listed[0]).toMatchObject({ id, name: 'Ops', connected: false });
    const renamed = await run('configure_channel', { action: 'update', channel_id: id, name: 'Ops 2', token: null });
    expect(json(renamed)).toMatchObject({ channel: { id, name: 'Ops 2' }, saved: true });
    expect(json(await run('configure_channel', { action: 'delete', channel_id: id }))).toEqual({
      id,
      name: 'Ops 2',
      deleted: true,
    });
    expect((await run('list_channels')).content).toBe('No channels are configured.');
  });

  it('queues a message with the chat conversation and shows typing', async () => {
    const queued = await run(
      'send_channel_message',
      { channel_id: ' tg-main ', chat_id: 'tg:42', text: 'Hello there' },
      { conversationId: 'conv-1' },
    );
    expect(json(queued)).toEqual({ channel_id: 'tg-main', chat_id: 'tg:42', queued: true });
    expect(
      backend.sqlite.query(
        'SELECT bot_id, channel_id, chat_id, content, kind, status, context_conversation_id FROM outbound_channel_messages',
      ),
    ).toEqual([
      {
        bot_id: '__channel_system__',
        channel_id: 'tg-main',
        chat_id: 'tg:42',
        content: 'Hello there',
        kind: 'message',
        status: 'pending',
        context_conversation_id: 'conv-1',
      },
    ]);
    expect(json(await run('send_channel_typing', { channel_id: 'tg-main', chat_id: 'tg:42' }))).toEqual({
      channel_id: 'tg-main',
      chat_id: 'tg:42',
      typing: true,
    });
    expect(backend.callsOf('send_channel_typing')).toEqual([{ channelId: 'tg-main', chatId: 'tg:42' }]);
  });

  it('replaces the sender groups from any of the three sender keys', async () => {
    const saved = JSON.parse(
      (
        await run('set_sender_groups', {
          groups: [
            { id: 'team', name: 'Team', senders: [{ id: 'telegram:tg:7', label: 'Ada' }] },
            { id: 'ops', sender_ids: ['telegram:tg:8', ' '] },
          ],
        })
      ).content,
    ) as { id: string; senders: unknown[] }[];
    expect(saved.map((group) => group.id)).toEqual(['anyone', 'ops', 'team']);
    expect(saved.find((group) => group.id === 'team')?.senders).toEqual([
      { id: 'telegram:tg:7', label: 'Ada' },
    ]);
    expect(JSON.parse((await run('get_sender_groups')).content)).toEqual(saved);
  });

  it('asks before the managing channel tools', () => {
    for (const name of ['connect_discord', 'connect_telegram', 'connect_whatsapp', 'send_channel_message', 'send_channel_typing', 'set_sender_groups']) {
      expect(builtinTool(name)?.permission).toBe('app.manage');
    }
    for (const name of ['list_channels', 'get_channel_status', 'get_sender_groups']) {
      expect(builtinTool(name)?.permission).toBe('app.read');
    }
  });
});
