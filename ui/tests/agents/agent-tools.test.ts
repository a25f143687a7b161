// The agent tools of a chat against the agents and channels stores, a real SQLite with the
// backend's tables and a fake bot manager that answers like the backend.
import { beforeEach, describe, expect, it } from 'vitest';
import { useAgentsStore } from '../../src/agents/agents-store';
import { useChannelsStore } from '../../src/agents/channels/channels-store';
import { agentTools } from '../../src/agents/tools/agent-tools';
import { ToolRegistry } from '../../src/tools/tool-registry';
import { builtinTool } from '../../src/tools/tool-table';
import type { ToolCallResult } from '../../src/tools/types';
import { useAgentsBackend } from '../support/agents-db';

const { backend, manager } = useAgentsBackend();
const registry = new ToolRegistry();
for (const tool of agentTools()) registry.register(tool);

let live: Map<string, { id: string; name: string; platform: string; connected: boolean }>;

beforeEach(() => {
  useAgentsStore.setState({ bots: [], names: {} });
  useChannelsStore.setState({ connections: [], routes: [] });
  backend.secrets.clear();
  live = new Map();
  backend.commands.set('list_channels', () =>
    [...live.values()].map((channel) => ({ ...channel, bot_name: 'tarn_bot', error: null })),
  );
});

async function run(name: string, input: Record<string, unknown> = {}): Promise<ToolCallResult> {
  const tool = registry.get(name);
  if (!tool) throw new Error(`no tool ${name}`);
  return tool.execute({ id: `call-${name}`, name, input }, {});
}

const json = (result: ToolCallResult) => JSON.parse(result.content) as Record<string, unknown>;

describe('agent tools', () => {
  it('list, create, read, stop and delete an agent', async () => {
    expect(await run('list_bots')).toMatchObject({ content: 'No active agents.', isError: false });
    const created = await run('create_bot', {
      workspace_path: '/home/u/site',
      name: 'Site helper',
      data_protection_enabled: true,
      container_image: '  ',
    });
    expect(created.isError).toBe(false);
    expect(json(created)).toMatchObject({
      id: 'bot-1',
      name: 'Site helper',
      workspace_path: '/home/u/site',
      data_protection_enabled: true,
      data_protection_tool_outputs_enabled: true,
      container_image: null,
      channel_binding: null,
    });
    expect(json(created)).not.toHaveProperty('workspace_mode');
    const listed = JSON.parse((await run('list_bots')).content) as { id: string }[];
    expect(listed.map((bot) => bot.id)).toEqual(['bot-1']);
    expect(json(await run('get_bot', { bot_id: 'bot-1' }))).toMatchObject({ name: 'Site helper' });

    expect(json(await run('stop_bot', { bot_id: 'bot-1' }))).toEqual({
      bot_id: 'bot-1',
      status: 'stopped',
      stopped: true,
    });
    expect(json(await run('delete_bot', { bot_id: 'bot-1', delete_container: true }))).toEqual({
      bot_id: 'bot-1',
      name: 'Site helper',
      delete_container: true,
      deleted: true,
    });
    expect(manager.bots.size).toBe(0);
  });

  it.each([
    ['get_bot', {}, 'get_bot requires bot_id.'],
    ['get_bot', { bot_id: 7 }, 'get_bot requires bot_id.'],
    ['get_bot', { bot_id: 'nobody' }, 'Agent nobody not found.'],
    ['update_bot', { bot_id: 'nobody' }, 'Agent nobody not found.'],
    ['update_bot', {}, 'update_bot requires bot_id.'],
    ['create_bot', { workspace_path: ' ' }, 'create_bot requires workspace_path.'],
    ['create_bot', { workspace_path: '/w', container_environment: 'git' }, 'Expected container_environment to be an object.'],
    ['create_bot', { workspace_path: '/w', container_environment: { apt_packages: 'git' } }, 'apt_packages must be an array of package names.'],
    ['create_bot', { workspace_path: '/w', container_environment: { python_packages: [1] } }, 'python_packages must contain only package names.'],
    ['create_bot', { workspace_path: '/w', channel_platform: 'telegram' }, 'channel_platform and channel_chat_id are required when configuring an agent channel binding.'],
    ['stop_bot', {}, 'stop_bot requires bot_id.'],
    ['delete_bot', {}, 'delete_bot requires bot_id.'],
    ['enqueue_prompt', { bot_id: 'bot-1', prompt: '  ' }, 'enqueue_prompt requires bot_id and prompt.'],
  ])('%s with %j answers %s and changes nothing', async (name, input, text) => {
    const result = await run(name, input);
    expect(result).toEqual({ toolCallId: `call-${name}`, content: text, isError: true });
    expect(manager.bots.size).toBe(0);
  });

  it('binds to the only saved channel of the platform with the prefixed chat id', async () => {
    backend.sqlite.run(`INSERT INTO sender_groups (id, name, is_builtin) VALUES ('team', 'Team', 0)`);
    await useChannelsStore
      .getState()
      .addChannel({ name: 'Team', platform: 'telegram', token: 't', triggerWord: '' });
    const channel = useChannelsStore.getState().connections[0];
    const created = await run('create_bot', {
      workspace_path: '/home/u/site',
      channel_platform: 'telegram',
      channel_chat_id: '12345',
      sender_group_ids: ['Team', 'team'],
      provider_id: 'p',
      model: 'm',
    });
    expect(created.isError).toBe(false);
    expect(json(created).channel_binding).toMatchObject({
      channel_id: channel?.id,
      platform: 'telegram',
      chat_id: 'tg:12345',
      trigger_word: null,
      sender_group_ids: ['team'],
    });
    const moved = await run('update_bot', { bot_id: 'bot-1', channel_chat_id: '999', trigger_word: 'hey' });
    expect(json(moved).channel_binding).toMatchObject({ chat_id: 'tg:999', trigger_word: 'hey' });
    const unknown = await run('update_bot', { bot_id: 'bot-1', channel_id: 'gone' });
    expect(unknown).toMatchObject({ content: 'Saved channel gone was not found.', isError: true });
    const cleared = await run('update_bot', { bot_id: 'bot-1', clear_channel_binding: true });
    expect(json(cleared).channel_binding).toBeNull();
  });

  it('turns tool-output protection on with data protection and keeps other fields', async () => {
    await run('create_bot', { workspace_path: '/home/u/site', approval_mode: 'guided' });
    const updated = json(await run('update_bot', { bot_id: 'bot-1', data_protection_enabled: true }));
    expect(updated).toMatchObject({
      approval_mode: 'guided',
      data_protection_enabled: true,
      data_protection_tool_outputs_enabled: true,
    });
    const refused = await run('update_bot', { bot_id: 'bot-1', workspace_path: '' });
    expect(refused.content).toBe('update_bot requires a non-empty workspace_path.');
  });

  it('hands a prompt to the backend queue with the sender fields or null', async () => {
    backend.commands.set('enqueue_bot_prompt', () => ({ queued: true, dropped: false, queue_length: 1, reason: null }));
    const result = await run('enqueue_prompt', { bot_id: 'bot-9', prompt: 'Tidy up', sender: 'ada' });
    expect(json(result)).toEqual({ queued: true, dropped: false, queue_length: 1, reason: null });
    expect(backend.callsOf('enqueue_bot_prompt')).toEqual([{
      botId: 'bot-9',
      prompt: 'Tidy up',
      sender: 'ada',
      senderName: null,
      channelId: null,
      chatId: null,
      conversationId: null,
      metadata: null,
    }]);
  });

  it('asks before every managing tool and treats list_bots as an external tool', () => {
    for (const name of ['create_bot', 'update_bot', 'stop_bot', 'delete_bot', 'enqueue_prompt']) {
      expect(builtinTool(name)?.permission).toBe('app.manage');
    }
    expect(builtinTool('get_bot')?.permission).toBe('app.read');
    expect(builtinTool('list_bots')?.permission).toBeUndefined();
  });
});
