// The agents store against a real SQLite with the backend's table definitions and a fake bot
// manager that answers like the backend.
import { beforeEach, describe, expect, it } from 'vitest';
import { useAgentsStore } from '../../src/agents/agents-store';
import { PHONE_BINDING } from '../../src/agents/agent-draft';
import { chooseBotModel } from '../../src/agents/choose-bot-model';
import { createConversation } from '../../src/data/conversations';
import { useConversationsStore } from '../../src/data/conversations-store';
import { useAgentsBackend } from '../support/agents-db';

const { backend, manager, relaunch } = useAgentsBackend();
const store = () => useAgentsStore.getState();
const initial = useAgentsStore.getState();

beforeEach(() => useAgentsStore.setState(initial, true));

const storedRows = () =>
  backend.sqlite.query(
    'SELECT id, name, status, workspace_mode, workspace_path, shell_access_enabled FROM bots ORDER BY id',
  );
const bot = (id: string) => store().bots.find((record) => record.id === id);

describe('creating agents', () => {
  it.each([
    { requested: null, mode: 'managed', path: null },
    { requested: '  ', mode: 'managed', path: null },
    { requested: '/home/u/project', mode: 'custom', path: '/home/u/project' },
  ])('stores the answer with its name and the $mode workspace for $requested', async (row) => {
    await store().createBot({
      name: 'Helper',
      workspace_path: row.requested,
      shell_access_enabled: true,
    });

    const stored = storedRows();
    expect(stored).toHaveLength(1);
    expect(stored[0]).toMatchObject({
      id: 'bot-1',
      name: 'Helper',
      status: 'ready',
      workspace_mode: row.mode,
      shell_access_enabled: 1,
    });
    expect(store().names).toEqual({ 'bot-1': 'Helper' });
    expect(bot('bot-1')?.workspace_mode).toBe(row.mode);
  });

  it('stores a phone binding with its sender group and reads it back', async () => {
    backend.sqlite.run(`INSERT INTO sender_groups (id, name, is_builtin) VALUES ('anyone', 'Anyone', 1)`);
    await store().createBot({ name: 'Phone', channel_binding: PHONE_BINDING, model: 'm', provider_id: 'p' });
    relaunch();
    await store().loadBots();

    expect(bot('bot-1')?.channel_binding).toEqual({
      channel_id: 'vesk-tarn-go',
      platform: 'vesk_mobile',
      chat_id: 'all-devices',
      trigger_word: null,
      sender_group_ids: ['anyone'],
      channel_preset_id: null,
    });
  });

  it('keeps the agent when the database write fails', async () => {
    backend.sqlite.run('DROP TABLE bot_binding_sender_groups');
    try {
      const created = await store().createBot({ name: 'Half', channel_binding: PHONE_BINDING });
      expect(created.id).toBe('bot-1');
      expect(manager.bots.has('bot-1')).toBe(true);
      expect(storedRows()).toEqual([]);
    } finally {
      backend.sqlite.run(
        `CREATE TABLE bot_binding_sender_groups (binding_id TEXT NOT NULL, sender_group_id TEXT NOT NULL,
         created_at TEXT, PRIMARY KEY (binding_id, sender_group_id))`,
      );
    }
  });
});

describe('restoring at start-up', () => {
  it('hands running agents back to the backend and lists stopped ones as they are', async () => {
    await store().createBot({ name: 'Runs' });
    await store().createBot({ name: 'Rests' });
    await store().stopBot('bot-2');
    relaunch();
    backend.calls = [];

    await store().loadBots();

    const restores = backend.callsOf('restore_bot').map((args) => args.params as { id: string });
    expect(restores.map((params) => params.id)).toEqual(['bot-1']);
    expect(restores[0]).toMatchObject({ id: 'bot-1', status: 'ready', workspace_path: null });
    expect(bot('bot-1')?.status).toBe('ready');
    expect(bot('bot-2')).toMatchObject({ status: 'stopped', queue_length: 0, current_prompt: null });
    expect(store().names).toEqual({ 'bot-1': 'Runs', 'bot-2': 'Rests' });
  });

  it.each([
    { stored: 'off', enabled: 0, sent: 'off' },
    { stored: 'off', enabled: 1, sent: 'direct' },
    { stored: 'direct', enabled: 0, sent: 'off' },
    { stored: 'proxy_enforced', enabled: 0, sent: 'proxy_enforced' },
  ])('sends network mode $sent for a stored $stored with network flag $enabled', async (row) => {
    backend.sqlite.run(
      `INSERT INTO bots (id, name, runtime_id, container_network_mode, container_network_enabled)
       VALUES ('c1', 'Boxed', 'container', '${row.stored}', ${row.enabled})`,
    );

    await store().loadBots();

    const [args] = backend.callsOf('restore_bot');
    expect((args?.params as { container_network_mode: string }).container_network_mode).toBe(row.sent);
  });

  it.each([
    {
      name: 'a deleted custom workspace',
      workspace: '/gone/project',
      access: [],
      issue: 'workspace',
      message: 'Choose a work folder on this device, then start this agent.',
    },
    {
      name: 'a missing access folder',
      workspace: '/home/u/project',
      access: [{ path: '/gone/docs', access: 'read_only' }],
      issue: 'access',
      message: 'Review folder access on this device, then start this agent.',
    },
  ])('shows $name as an error and does not restore it', async (row) => {
    manager.folders.add('/home/u/project');
    backend.sqlite.run(
      `INSERT INTO bots (id, name, workspace_mode, workspace_path, directory_access_json)
       VALUES ('b1', 'Far', 'custom', '${row.workspace}', '${JSON.stringify(row.access)}')`,
    );

    await store().loadBots();

    expect(backend.callsOf('restore_bot')).toEqual([]);
    expect(bot('b1')).toMatchObject({ status: 'error', last_error: row.message });
    expect(store().folderIssues).toEqual({ b1: row.issue });
  });

  it.each([
    { failure: 'image missing', message: 'This agent could not start on this device. image missing' },
    {
      failure: '  ',
      message: 'This agent could not start on this device. Check its setup, then start it again.',
    },
  ])('a failed restore ($failure) never blocks the others', async (row) => {
    backend.sqlite.run(`INSERT INTO bots (id, name) VALUES ('bad', 'Bad'), ('good', 'Good')`);
    manager.restoreFailures.set('bad', row.failure);

    await store().loadBots();

    expect(bot('bad')).toMatchObject({ status: 'error', last_error: row.message });
    expect(bot('good')?.status).toBe('ready');
  });

  it('counts a backend that cannot list its agents as one without agents', async () => {
    backend.sqlite.run(`INSERT INTO bots (id, name) VALUES ('b1', 'One')`);
    backend.commands.set('list_bots', () => {
      throw 'bridge down';
    });

    await store().loadBots();

    expect(bot('b1')?.status).toBe('ready');
    expect(store().databaseRead).toBe(true);
  });
});

describe('updating agents', () => {
  it('merges the changes over the current record and switches tool-output redaction on', async () => {
    await store().createBot({ name: 'Helper', model: 'small', web_access_enabled: true });

    await store().updateBotConfig('bot-1', { data_protection_enabled: true, name: 'Renamed' });

    const [args] = backend.callsOf('update_bot_config');
    expect(args?.params).toMatchObject({
      model: 'small',
      web_access_enabled: true,
      data_protection_enabled: true,
      data_protection_tool_outputs_enabled: true,
    });
    expect(store().names['bot-1']).toBe('Renamed');
    expect(
      backend.sqlite.query('SELECT data_protection_tool_outputs_enabled AS t FROM bots'),
    ).toEqual([{ t: 1 }]);
  });

  it('stores an update of a stopped agent the backend does not know without calling it again', async () => {
    backend.sqlite.run(`INSERT INTO bots (id, name, status, model) VALUES ('s1', 'Idle', 'stopped', 'a')`);
    await store().loadBots();

    await store().updateBotConfig('s1', { model: 'b' });

    expect(backend.callsOf('update_bot_config')).toHaveLength(1);
    expect(backend.callsOf('restore_bot')).toEqual([]);
    expect(backend.sqlite.query("SELECT status, model FROM bots WHERE id = 's1'")).toEqual([
      { status: 'stopped', model: 'b' },
    ]);
  });

  it('throws other refusals and keeps the stored row', async () => {
    await store().createBot({ name: 'Helper', model: 'small' });
    backend.commands.set('update_bot_config', () => {
      throw 'Memory limit must be between 256 MB and 262144 MB.';
    });

    await expect(store().updateBotConfig('bot-1', { model: 'big' })).rejects.toBe(
      'Memory limit must be between 256 MB and 262144 MB.',
    );
    expect(backend.sqlite.query('SELECT model FROM bots')).toEqual([{ model: 'small' }]);
  });
});

describe('starting, stopping, renaming and deleting', () => {
  it('starts a stored agent the backend does not know by restoring it as ready', async () => {
    backend.sqlite.run(`INSERT INTO bots (id, name, status) VALUES ('s1', 'Idle', 'stopped')`);
    await store().loadBots();

    await store().startBot('s1');

    const [args] = backend.callsOf('restore_bot');
    expect(args?.params).toMatchObject({ id: 's1', status: 'ready' });
    expect(backend.sqlite.query('SELECT status FROM bots')).toEqual([{ status: 'ready' }]);
    expect(bot('s1')?.status).toBe('ready');
  });

  it('starts an agent stopped before a relaunch by restoring it, not starting it', async () => {
    await store().createBot({ name: 'Helper' });
    await store().stopBot('bot-1');
    relaunch();
    await store().loadBots();
    backend.calls = [];

    await store().startBot('bot-1');

    expect(backend.callsOf('start_bot')).toEqual([]);
    expect(backend.callsOf('restore_bot').map((args) => args.params)).toMatchObject([
      { id: 'bot-1', status: 'ready' },
    ]);
    expect(manager.bots.get('bot-1')?.status).toBe('ready');
    expect(bot('bot-1')?.status).toBe('ready');
  });

  it('starts an agent the backend still knows with start_bot', async () => {
    await store().createBot({ name: 'Helper' });
    await store().stopBot('bot-1');
    backend.calls = [];

    await store().startBot('bot-1');

    expect(backend.callsOf('restore_bot')).toEqual([]);
    expect(backend.callsOf('start_bot')).toEqual([{ botId: 'bot-1' }]);
    expect(bot('bot-1')?.status).toBe('ready');
  });

  it.each([
    { folder: 'workspace', message: 'Choose a work folder on this device, then start this agent.' },
    { folder: 'access', message: 'Review folder access on this device, then start this agent.' },
  ])('refuses to start an agent whose $folder folder is missing', async (row) => {
    manager.folders.add('/home/u/project');
    const workspace = row.folder === 'workspace' ? '/gone' : '/home/u/project';
    const access = row.folder === 'access' ? '[{"path":"/gone/docs","access":"read_write"}]' : '[]';
    backend.sqlite.run(
      `INSERT INTO bots (id, status, workspace_mode, workspace_path, directory_access_json)
       VALUES ('s1', 'stopped', 'custom', '${workspace}', '${access}')`,
    );

    await expect(store().startBot('s1')).rejects.toThrow(row.message);
    expect(backend.callsOf('restore_bot')).toEqual([]);
  });

  it('refuses to start an agent that is nowhere', async () => {
    await expect(store().startBot('ghost')).rejects.toThrow("Agent 'ghost' not found");
  });

  it('stops a running agent and keeps it stopped after the next launch', async () => {
    await store().createBot({ name: 'Helper' });
    await store().stopBot('bot-1');
    expect(bot('bot-1')?.status).toBe('stopped');

    relaunch();
    backend.calls = [];
    await store().loadBots();

    expect(backend.callsOf('restore_bot')).toEqual([]);
    expect(bot('bot-1')?.status).toBe('stopped');
  });

  it('renames an agent in the row and the names', async () => {
    await store().createBot({ name: 'Helper' });
    await store().renameBot('bot-1', ' Scout ');
    expect(store().names).toEqual({ 'bot-1': 'Scout' });
    expect(backend.sqlite.query('SELECT name FROM bots')).toEqual([{ name: 'Scout' }]);
  });

  it('deletes an agent and keeps its conversations as ordinary chats', async () => {
    await store().createBot({ name: 'Helper', channel_binding: PHONE_BINDING });
    backend.sqlite.run(
      `INSERT INTO sessions (id, kind, bot_id, scope_key) VALUES ('s1', 'bot', 'bot-1', 'local::bot-1')`,
    );
    backend.sqlite.run(
      `INSERT INTO conversations (id, title, session_id, bot_id) VALUES ('c1', 'Talk', 's1', 'bot-1')`,
    );

    await store().deleteBot('bot-1', { deleteContainer: true });

    expect(backend.callsOf('delete_bot')).toEqual([{ botId: 'bot-1', deleteContainer: true }]);
    expect(backend.sqlite.query('SELECT id, bot_id FROM conversations')).toEqual([{ id: 'c1', bot_id: null }]);
    expect(backend.sqlite.query('SELECT bot_id FROM sessions')).toEqual([{ bot_id: null }]);
    expect(backend.sqlite.query('SELECT COUNT(*) AS n FROM bot_bindings')).toEqual([{ n: 0 }]);
    expect(storedRows()).toEqual([]);
    expect(store().bots).toEqual([]);
  });

  it('deletes a stored agent the backend no longer knows', async () => {
    backend.sqlite.run(`INSERT INTO bots (id, status) VALUES ('s1', 'stopped')`);
    await store().deleteBot('s1');
    expect(storedRows()).toEqual([]);
  });

  it('deletes every listed and every stored agent', async () => {
    await store().createBot({ name: 'One' });
    backend.sqlite.run(`INSERT INTO bots (id, status) VALUES ('s1', 'stopped')`);
    await store().deleteAllBots();
    expect(storedRows()).toEqual([]);
    expect(manager.bots.size).toBe(0);
  });
});

describe('binding from a tool', () => {
  it.each([
    { given: [' ops ', 'ops', ''], stored: ['ops'] },
    { given: [], stored: [] },
  ])('binds with sender groups $given and stores them as $stored', async ({ given, stored }) => {
    backend.sqlite.run(
      `INSERT INTO sender_groups (id, name, is_builtin) VALUES ('anyone', 'Anyone', 1), ('ops', 'Ops', 0)`,
    );
    await store().createBot({ name: 'Helper' });

    await store().bindBotChannel({
      botId: 'bot-1',
      channelId: 'tg-main',
      platform: 'telegram',
      chatId: 'tg:42',
      triggerWord: 'scout',
      senderGroupIds: given,
    });

    expect(backend.callsOf('bind_bot_channel')[0]?.senderGroupIds).toEqual(stored);
    expect(bot('bot-1')?.channel_binding).toEqual({
      channel_id: 'tg-main',
      platform: 'telegram',
      chat_id: 'tg:42',
      trigger_word: 'scout',
      sender_group_ids: stored,
      channel_preset_id: null,
    });
    expect(store().names['bot-1']).toBe('Helper');
  });
});

describe('refreshing the live state', () => {
  it('takes the live state of the listed agents and restores nothing', async () => {
    await store().createBot({ name: 'One' });
    backend.sqlite.run(`INSERT INTO bots (id, status) VALUES ('s1', 'ready')`);
    manager.bots.get('bot-1')!.status = 'processing';
    manager.bots.get('bot-1')!.queue_length = 2;
    backend.calls = [];

    await store().refreshLiveBots();
    expect(bot('bot-1')).toMatchObject({ status: 'processing', queue_length: 2, workspace_mode: 'managed' });
    expect(bot('s1')).toBeUndefined();
    expect(backend.callsOf('restore_bot')).toEqual([]);
  });
});

describe('listening', () => {
  it('follows the status and queue of the named agent', async () => {
    await store().createBot({ name: 'One' });
    await store().createBot({ name: 'Two' });
    await store().startListening();
    await store().startListening();
    expect(backend.listenerCount('tarn:bot-update')).toBe(1);

    backend.emit('tarn:bot-update', {
      bot_id: 'bot-2',
      status: 'processing',
      queue_length: 3,
      current_prompt: 'Summarise the notes',
    });

    expect(bot('bot-2')).toMatchObject({ status: 'processing', queue_length: 3, current_prompt: 'Summarise the notes' });
    expect(bot('bot-1')).toMatchObject({ status: 'ready', queue_length: 0 });
  });
});

describe('choosing an agent’s model from a chat command', () => {
  it('updates the agent in the backend, its row and the conversation it was typed in', async () => {
    await store().createBot({
      name: 'Helper',
      provider_id: 'p1',
      model: 'small',
      shell_access_enabled: true,
    });
    const chat = await createConversation({ botId: 'bot-1', providerId: 'p1', model: 'small' });
    const other = await createConversation({ botId: 'bot-1', providerId: 'p1', model: 'small' });
    backend.calls = [];

    await chooseBotModel('bot-1', chat.id, { providerId: 'p2', model: 'large' });

    expect(backend.callsOf('update_bot_config')).toMatchObject([
      { botId: 'bot-1', params: { provider_id: 'p2', model: 'large', shell_access_enabled: true } },
    ]);
    expect(manager.bots.get('bot-1')).toMatchObject({ provider_id: 'p2', model: 'large' });
    expect(backend.sqlite.query('SELECT name, provider_id, model FROM bots')).toEqual([
      { name: 'Helper', provider_id: 'p2', model: 'large' },
    ]);
    const models = () =>
      backend.sqlite.query('SELECT id, model FROM conversations ORDER BY id') as { id: string }[];
    // SQLite orders text by its bytes, not by locale.
    expect(models()).toEqual(
      [
        { id: chat.id, model: 'large' },
        { id: other.id, model: 'small' },
      ].sort((a, b) => (a.id < b.id ? -1 : 1)),
    );
    expect(
      useConversationsStore.getState().conversations.find((entry) => entry.id === chat.id)?.model,
    ).toBe('large');
    expect(bot('bot-1')).toMatchObject({ provider_id: 'p2', model: 'large' });
  });
});
