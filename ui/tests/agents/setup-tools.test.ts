// The one-shot set-up tools of a chat against the agents, channels and sender-groups stores, a
// real SQLite with the backend's tables, the fake keychain, a bridge and a bot manager that answer
// like the backend's.
import { beforeEach, describe, expect, it } from 'vitest';
import { useAgentsStore } from '../../src/agents/agents-store';
import { useChannelsStore } from '../../src/agents/channels/channels-store';
import { useSenderGroupsStore } from '../../src/agents/channels/sender-groups-store';
import { setupSenderIdentities, setupTools } from '../../src/agents/tools/setup-tools';
import { ToolRegistry } from '../../src/tools/tool-registry';
import type { ToolCallResult } from '../../src/tools/types';
import { useAgentsBackend } from '../support/agents-db';

const { backend, manager } = useAgentsBackend();
const registry = new ToolRegistry();
for (const tool of setupTools()) registry.register(tool);

let live: Map<string, { id: string; name: string; platform: string; connected: boolean }>;

beforeEach(() => {
  useAgentsStore.setState({ bots: [], names: {} });
  useChannelsStore.setState({ connections: [], routes: [] });
  useSenderGroupsStore.setState({ groups: [] });
  backend.secrets.clear();
  live = new Map();
  backend.commands.set('list_channels', () =>
    [...live.values()].map((channel) => ({ ...channel, bot_name: 'tarn_bot', error: null })),
  );
  backend.commands.set('connect_channel', (args) => {
    if (args.token === 'bad') throw 'Failed to connect to Telegram: Unauthorized';
    const channel = { id: String(args.id), name: String(args.name), platform: String(args.platform), connected: true };
    live.set(channel.id, channel);
    return { ...channel, bot_name: 'tarn_bot', error: null };
  });
  backend.commands.set('disconnect_channel', (args) => {
    live.delete(String(args.id));
    return null;
  });
  backend.commands.set('set_sender_group_policy', () => null);
});

function run(name: string, input: Record<string, unknown>): Promise<ToolCallResult> {
  const tool = registry.get(name);
  if (!tool) throw new Error(`no tool ${name}`);
  return tool.execute({ id: `call-${name}`, name, input }, {});
}

const customGroups = () => useSenderGroupsStore.getState().groups.filter((group) => !group.builtin);

async function expectNothingLeft() {
  await useChannelsStore.getState().loadChannels();
  await useSenderGroupsStore.getState().loadSenderGroups();
  expect(useChannelsStore.getState().connections).toEqual([]);
  expect(customGroups()).toEqual([]);
  expect(manager.bots.size).toBe(0);
  expect(live.size).toBe(0);
}

describe('one-shot set-up tools', () => {
  it('connect Telegram, make the group and bind a new agent to the prefixed chat', async () => {
    const result = await run('setup_telegram_channel', {
      bot_token: 'token-1',
      chat_id: '-100123',
      workspace_path: '/home/u/site',
      bot_name: 'Support',
      sender_ids: [' 7 ', '7', 8],
      approval_mode: 'full',
    });
    expect(result.isError).toBe(false);
    const answer = JSON.parse(result.content) as {
      channel: Record<string, unknown>;
      bot: Record<string, unknown>;
      sender_group_ids: string[];
    };
    const channelId = String(answer.channel.id);
    expect(answer.channel).toMatchObject({ name: 'Telegram', platform: 'telegram', connected: true });
    expect(answer.channel).not.toHaveProperty('token');
    const group = customGroups()[0];
    expect(group).toMatchObject({
      name: 'Telegram -100123',
      members: [{ senderIdentity: `telegram:${channelId}:7`, label: null }],
    });
    expect(answer.sender_group_ids).toEqual([group?.id]);
    expect(answer.bot).toMatchObject({
      name: 'Support',
      approval_mode: 'full',
      workspace_path: '/home/u/site',
      channel_binding: {
        channel_id: channelId,
        platform: 'telegram',
        chat_id: 'tg:-100123',
        trigger_word: null,
        sender_group_ids: [group?.id],
      },
    });
  });

  it('binds a WhatsApp JID unchanged and lets anyone write without sender ids', async () => {
    const result = await run('setup_whatsapp_channel', {
      chat_jid: '4915550100@s.whatsapp.net',
      workspace_path: '/home/u/site',
    });
    const answer = JSON.parse(result.content) as { bot: { channel_binding: Record<string, unknown> }; sender_group_ids: string[] };
    expect(answer.sender_group_ids).toEqual(['anyone']);
    expect(answer.bot.channel_binding).toMatchObject({ chat_id: '4915550100@s.whatsapp.net', sender_group_ids: ['anyone'] });
    expect(customGroups()).toEqual([]);
  });

  it.each([
    ['setup_discord_channel', { channel_id: '1', workspace_path: '/w' }, 'setup_discord_channel requires bot_token, channel_id, and workspace_path.'],
    ['setup_telegram_channel', { bot_token: 't', chat_id: 5, workspace_path: '/w' }, 'setup_telegram_channel requires bot_token, chat_id, and workspace_path.'],
    ['setup_whatsapp_channel', { chat_jid: 'x@s.whatsapp.net', workspace_path: ' ' }, 'setup_whatsapp_channel requires chat_jid and workspace_path.'],
    ['setup_telegram_channel', { bot_token: 'bad', chat_id: '1', workspace_path: '/w', sender_ids: ['7'] }, 'Failed to connect: Failed to connect to Telegram: Unauthorized'],
  ])('%s with %j answers %s and leaves nothing', async (name, input, text) => {
    expect(await run(name, input)).toEqual({ toolCallId: `call-${name}`, content: text, isError: true });
    await expectNothingLeft();
  });

  it('removes the group and the channel it made when the agent cannot be created', async () => {
    backend.commands.set('create_bot', () => {
      throw 'Failed to create workspace directory: not absolute';
    });
    await expect(
      run('setup_telegram_channel', { bot_token: 't', chat_id: '1', workspace_path: 'rel', sender_ids: ['7'] }),
    ).rejects.toBe('Failed to create workspace directory: not absolute');
    await expectNothingLeft();
  });

  it('scopes sender ids to the channel, trimmed and without repeats', () => {
    expect(setupSenderIdentities(' Telegram ', ' tg-1 ', [' 7', '7', '', 3, '8'])).toEqual([
      'telegram:tg-1:7',
      'telegram:tg-1:8',
    ]);
    expect(setupSenderIdentities('telegram', 'tg-1', 'seven')).toEqual([]);
  });
});
