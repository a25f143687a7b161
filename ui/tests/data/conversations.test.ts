// Conversation rows and the conversation store against the backend's chat tables.
import { beforeEach, describe, expect, it } from 'vitest';
import {
  countVisibleUnfiledConversations,
  createConversation,
  deleteEmptyBotConversations,
  deleteEmptyConversations,
  getConversationBySessionId,
  getLatestEmptyConversation,
  getReusableEmptyConversation,
  listConversations,
  setConversationPinned,
  touchConversation,
  updateConversation,
} from '../../src/data/conversations';
import { useConversationsStore } from '../../src/data/conversations-store';
import { useSettingsStore } from '../../src/data/settings-store';
import { useChatBackend } from '../support/chat-db';

const OLD_TIME = '2020-01-01T00:00:00.000Z';

const backend = useChatBackend();

beforeEach(() => {
  useConversationsStore.setState({ conversations: [], activeConversationId: null });
  useSettingsStore.setState({ defaultWorkingStyle: 'careful' });
});

function conversationRow(id: string) {
  return backend.sqlite.query(
    `SELECT workspace_path, directory_access_json, provider_id, model, folder_id, working_style,
       computer_use_enabled, search_lens_enabled, updated_at FROM conversations WHERE id = $1`,
    [id],
  )[0];
}

const count = (table: string) =>
  Number(backend.sqlite.query(`SELECT COUNT(*) AS n FROM ${table}`)[0]?.n ?? 0);

const ids = (table: string) =>
  backend.sqlite.query(`SELECT id FROM ${table} ORDER BY id`).map((row) => row.id);

const addMessage = (conversationId: string) =>
  `INSERT INTO messages (id, conversation_id, role, sequence)
   VALUES ('m-${conversationId}', '${conversationId}', 'user', 1);`;

describe('updating a conversation', () => {
  beforeEach(() => {
    backend.sqlite.run(`INSERT INTO conversations (id, workspace_path, model, updated_at)
      VALUES ('c', '/w', 'm', '${OLD_TIME}')`);
  });

  it('sets `updated_at` to now together with the given columns', async () => {
    await updateConversation('c', { model: 'other' });
    const row = conversationRow('c');
    expect(row?.model).toBe('other');
    expect(row?.updated_at).not.toBe(OLD_TIME);
  });

  it('sets `updated_at` to now when touched', async () => {
    await touchConversation('c');
    expect(conversationRow('c')?.updated_at).not.toBe(OLD_TIME);
  });

  it('writes nothing, `updated_at` included, when asked to write only changes', async () => {
    await updateConversation('c', { model: 'm' }, { onlyWhenChanged: true });
    expect(conversationRow('c')?.updated_at).toBe(OLD_TIME);
  });

  it('normalises directory access against the stored workspace', async () => {
    await updateConversation('c', {
      directoryAccess: [
        { path: '/w/inside', access: 'read_only' },
        { path: '/', access: 'read_only' },
        { path: '/data/./shared/', access: 'read_write' },
        { path: '/data/shared', access: 'read_only' },
        { path: ' ', access: 'read_only' },
      ],
    });
    expect(JSON.parse(String(conversationRow('c')?.directory_access_json))).toEqual([
      { path: '/data/shared', access: 'read_write' },
    ]);
  });
});

describe('the conversation list', () => {
  it("carries its session's kind, scope key and agent", async () => {
    backend.sqlite.run(`
      INSERT INTO bots (id, name) VALUES ('agent', 'Agent');
      INSERT INTO sessions (id, kind, bot_id, scope_key) VALUES ('s', 'bot', 'agent', 'tg:1');
      INSERT INTO conversations (id, session_id) VALUES ('c', 's');`);
    const [listed] = await listConversations();
    expect(listed).toMatchObject({
      sessionKind: 'bot',
      sessionScopeKey: 'tg:1',
      sessionBotId: 'agent',
    });
  });
});

describe('refreshing one conversation of the list', () => {
  const listedIds = () => useConversationsStore.getState().conversations.map((conversation) => conversation.id);
  const storedIds = async () => (await listConversations()).map((conversation) => conversation.id);

  it('puts it where the whole list would, with its new messages, and drops it when the list leaves it out', async () => {
    backend.sqlite.run(`INSERT INTO conversations (id, pinned_at, updated_at) VALUES
      ('pinned', '2020-06-01T00:00:00.000Z', '${OLD_TIME}'),
      ('older', NULL, '2021-01-01T00:00:00.000Z'),
      ('newer', NULL, '2022-01-01T00:00:00.000Z')`);
    await useConversationsStore.getState().loadConversations();
    expect(listedIds()).toEqual(['pinned', 'newer', 'older']);

    backend.sqlite.run(`UPDATE conversations SET updated_at = '2023-01-01T00:00:00.000Z' WHERE id = 'older';
      ${addMessage('older')}
      INSERT INTO conversations (id, updated_at) VALUES ('run', '2022-06-01T00:00:00.000Z');`);
    await useConversationsStore.getState().refreshConversation('older');
    await useConversationsStore.getState().refreshConversation('run');
    expect(listedIds()).toEqual(await storedIds());
    expect(listedIds()).toEqual(['pinned', 'older', 'run', 'newer']);
    expect(useConversationsStore.getState().conversations[1]?.messageCount).toBe(1);

    backend.sqlite.run(`INSERT INTO scheduled_jobs (id, label, job_kind, trigger_kind)
        VALUES ('j', 'Davir', 'prompt', 'manual');
      INSERT INTO scheduled_job_dispatches (id, job_id, label, job_kind, resource_kind,
          resource_id, result_json, scheduled_for)
        VALUES ('d', 'j', 'Davir', 'prompt', 'pulse', 'refresh', '{"conversation_id":"run"}',
          '${OLD_TIME}');
      DELETE FROM conversations WHERE id = 'newer';`);
    await useConversationsStore.getState().refreshConversation('run');
    await useConversationsStore.getState().refreshConversation('newer');
    expect(listedIds()).toEqual(['pinned', 'older']);
  });

  it('puts each conversation where the whole list does, pins and equal times included', async () => {
    backend.sqlite.run(`INSERT INTO conversations (id, pinned_at, updated_at) VALUES
      ('old-pin', '2021-01-01T00:00:00.000Z', '2023-01-01T00:00:00.000Z'),
      ('new-pin', '2022-01-01T00:00:00.000Z', '2019-01-01T00:00:00.000Z'),
      ('same-pin', '2021-01-01T00:00:00.000Z', '2024-01-01T00:00:00.000Z'),
      ('tie-b', NULL, '2022-06-01T00:00:00.000Z'),
      ('tie-a', NULL, '2022-06-01T00:00:00.000Z'),
      ('newest', NULL, '2025-01-01T00:00:00.000Z'),
      ('oldest', NULL, '${OLD_TIME}')`);
    const whole = await storedIds();
    expect(whole).toEqual(['new-pin', 'same-pin', 'old-pin', 'newest', 'tie-a', 'tie-b', 'oldest']);
    const listed = await listConversations();
    for (const id of whole) {
      useConversationsStore.setState({
        conversations: listed.filter((conversation) => conversation.id !== id),
        loaded: true,
      });
      await useConversationsStore.getState().refreshConversation(id);
      expect(listedIds()).toEqual(whole);
    }
  });

  it('loads the whole list when none is loaded yet', async () => {
    useConversationsStore.setState({ loaded: false });
    backend.sqlite.run(`INSERT INTO conversations (id, updated_at) VALUES
      ('one', '${OLD_TIME}'), ('two', '2021-01-01T00:00:00.000Z')`);
    await useConversationsStore.getState().refreshConversation('one');
    expect(listedIds()).toEqual(['two', 'one']);
  });
});

describe('finding conversations', () => {
  it('finds a conversation by its session', async () => {
    backend.sqlite.run(`INSERT INTO sessions (id, kind) VALUES ('s', 'chat');
      INSERT INTO conversations (id, session_id) VALUES ('c', 's');`);
    expect((await getConversationBySessionId('s'))?.id).toBe('c');
    expect(await getConversationBySessionId('other')).toBeNull();
  });

  it('counts the unfiled conversations with messages, leaving out the Davir results', async () => {
    backend.sqlite.run(`
      INSERT INTO chat_folders (id, name) VALUES ('f', 'Folder');
      INSERT INTO conversations (id, folder_id) VALUES ('filed', 'f');
      INSERT INTO conversations (id) VALUES ('quiet'), ('talked'), ('davir');
      ${addMessage('filed')} ${addMessage('talked')} ${addMessage('davir')}
      INSERT INTO scheduled_jobs (id, label, job_kind, trigger_kind)
        VALUES ('j', 'Davir', 'prompt', 'manual');
      INSERT INTO scheduled_job_dispatches (id, job_id, label, job_kind, resource_kind,
          resource_id, result_json, scheduled_for)
        VALUES ('d', 'j', 'Davir', 'prompt', 'pulse', 'refresh', '{"conversation_id":"davir"}',
          '${OLD_TIME}');`);
    expect(await countVisibleUnfiledConversations()).toBe(1);
  });
});

describe('the untouched chat to reuse', () => {
  it.each([
    ['no session', '', true],
    ['a chat session', "INSERT INTO sessions (id, kind) VALUES ('s', 'chat');", true],
    ['a title', "UPDATE conversations SET title = 'Taxes';", false],
    ['a workspace', "UPDATE conversations SET workspace_path = '/w';", false],
    ['an agent', "UPDATE conversations SET bot_id = 'agent';", false],
    [
      'an agent session',
      "INSERT INTO sessions (id, kind, bot_id) VALUES ('s', 'bot', 'agent');",
      false,
    ],
    [
      'a chat session of an agent',
      "INSERT INTO sessions (id, kind, bot_id) VALUES ('s', 'chat', 'agent');",
      false,
    ],
    ['a message', addMessage('c'), false],
  ])('may be a chat with %s: %s', async (_case, change, reusable) => {
    backend.sqlite.run(`INSERT INTO bots (id, name) VALUES ('agent', 'Agent');
      PRAGMA foreign_keys=OFF; INSERT INTO conversations (id, session_id) VALUES ('c', 's');
      PRAGMA foreign_keys=ON; ${change}`);
    expect((await getLatestEmptyConversation())?.id ?? null).toBe(reusable ? 'c' : null);
  });

  it.each([
    ['the latest one without active chat', null, 'newer'],
    ['the active one when it is untouched', 'older', 'older'],
    ['the latest one when the active chat is in use', 'titled', 'newer'],
  ])('is %s', async (_case, activeId, expected) => {
    backend.sqlite.run(`INSERT INTO conversations (id, title, updated_at) VALUES
      ('older', 'New Conversation', '${OLD_TIME}'),
      ('newer', 'New Conversation', '2021-01-01T00:00:00.000Z'),
      ('titled', 'Taxes', '2022-01-01T00:00:00.000Z')`);
    expect((await getReusableEmptyConversation(activeId))?.id).toBe(expected);
  });
});

describe('pinning a conversation', () => {
  it('lists it first while pinned', async () => {
    backend.sqlite.run(`INSERT INTO conversations (id, updated_at) VALUES
      ('old', '${OLD_TIME}'), ('new', '2021-01-01T00:00:00.000Z')`);
    await setConversationPinned('old', true);
    expect((await listConversations()).map((conversation) => conversation.id)).toEqual([
      'old',
      'new',
    ]);
    await setConversationPinned('old', false);
    expect((await listConversations()).map((conversation) => conversation.pinnedAt)).toEqual([
      null,
      null,
    ]);
  });
});

describe('deleting empty conversations', () => {
  // Each conversation has a session of the same id.
  const conversations: [string, { title?: string; agent?: string; scope?: string }][] = [
    ['bot-empty', { agent: 'agent', scope: 'tg:1' }],
    ['bot-kept', { agent: 'agent', scope: 'tg:1' }],
    ['bot-talked', { agent: 'agent', scope: 'tg:1' }],
    ['bot-titled', { agent: 'agent', scope: 'tg:1', title: 'Taxes' }],
    ['bot-other-scope', { agent: 'agent', scope: 'tg:2' }],
    ['other-bot', { agent: 'other', scope: 'tg:1' }],
    ['chat-empty', {}],
    ['chat-kept', {}],
    ['chat-talked', {}],
    ['chat-titled', { title: 'Taxes' }],
  ];

  beforeEach(() => {
    backend.sqlite.run("INSERT INTO bots (id, name) VALUES ('agent', 'Agent'), ('other', 'Other')");
    for (const [id, { title = 'New Conversation', agent, scope }] of conversations) {
      const botId = agent ? `'${agent}'` : 'NULL';
      backend.sqlite.run(`
        INSERT INTO sessions (id, kind, bot_id, scope_key)
          VALUES ('${id}', '${agent ? 'bot' : 'chat'}', ${botId}, ${scope ? `'${scope}'` : 'NULL'});
        INSERT INTO conversations (id, title, bot_id, session_id)
          VALUES ('${id}', '${title}', ${botId}, '${id}');
        ${id.endsWith('-talked') ? addMessage(id) : ''}`);
    }
  });

  it.each([
    [
      'of one agent scope',
      () => deleteEmptyBotConversations('agent', 'tg:1', 'bot-kept'),
      'bot-empty',
    ],
    ['without agent', () => deleteEmptyConversations('chat-kept'), 'chat-empty'],
  ])('deletes the untitled ones %s with their sessions', async (_case, deleteEmpty, deleted) => {
    await deleteEmpty();
    const kept = conversations.map(([id]) => id).filter((id) => id !== deleted).sort();
    expect(ids('conversations')).toEqual(kept);
    expect(ids('sessions')).toEqual(kept);
  });
  it('keeps an untitled chat whose session was handed to an agent', async () => {
    backend.sqlite.run(`
      INSERT INTO sessions (id, kind, bot_id, scope_key) VALUES ('handed', 'bot', 'agent', 'tg:3');
      INSERT INTO conversations (id, title, session_id) VALUES ('handed', 'New Conversation', 'handed');`);
    await deleteEmptyConversations('chat-kept');
    expect(ids('conversations')).toContain('handed');
    expect(ids('sessions')).toContain('handed');
  });
});

describe('creating a conversation', () => {
  it('removes the session again when the conversation insert fails', async () => {
    await expect(createConversation({ folderId: 'no-such-folder' })).rejects.toMatch(/FOREIGN KEY/);
    expect(count('sessions')).toBe(0);
    expect(count('conversations')).toBe(0);
  });
});

describe('starting a conversation', () => {
  const start = (input = {}) => useConversationsStore.getState().startConversation(input);

  it('reuses the empty chat of the first start for the second', async () => {
    const first = await start();
    const second = await start();
    expect(second.id).toBe(first.id);
    expect(count('conversations')).toBe(1);
    expect(count('sessions')).toBe(1);
  });

  it('makes one chat of starts asked for at once', async () => {
    const [first, second, third] = await Promise.all([start(), start(), start()]);
    expect(second.id).toBe(first.id);
    expect(third.id).toBe(first.id);
    expect(count('conversations')).toBe(1);
    expect(useConversationsStore.getState().activeConversationId).toBe(first.id);
  });

  it('reuses a stored untouched chat that the loaded list does not show yet', async () => {
    backend.sqlite.run("INSERT INTO conversations (id) VALUES ('stored')");
    expect((await start()).id).toBe('stored');
    expect(count('conversations')).toBe(1);
  });

  it('reuses the active untouched chat before a newer one', async () => {
    backend.sqlite.run(`INSERT INTO conversations (id, updated_at) VALUES
      ('active', '${OLD_TIME}'), ('newer', '2021-01-01T00:00:00.000Z')`);
    useConversationsStore.setState({ activeConversationId: 'active' });
    expect((await start()).id).toBe('active');
  });

  it('gives a reused chat the requested settings and the default working style', async () => {
    const first = await start();
    backend.sqlite.run(`INSERT INTO chat_folders (id, name) VALUES ('f', 'Folder');
      UPDATE conversations SET computer_use_enabled = 1, search_lens_enabled = 0,
        working_style = 'builder'`);
    const reused = await start({
      workspacePath: '/w',
      directoryAccess: [
        { path: '/w/src', access: 'read_only' },
        { path: '/data', access: 'read_write' },
      ],
      providerId: 'p',
      model: 'm',
      folderId: 'f',
    });
    expect(reused).toMatchObject({
      id: first.id,
      workspacePath: '/w',
      directoryAccess: [{ path: '/data', access: 'read_write' }],
      folderId: 'f',
    });
    expect(conversationRow(first.id)).toMatchObject({
      workspace_path: '/w',
      directory_access_json: JSON.stringify([{ path: '/data', access: 'read_write' }]),
      provider_id: 'p',
      model: 'm',
      folder_id: 'f',
      working_style: 'careful',
      computer_use_enabled: 0,
      search_lens_enabled: 1,
    });
    expect(useConversationsStore.getState().activeConversationId).toBe(first.id);
  });

  it.each([
    ['an agent session', 'bot', 'NULL'],
    ['a chat session of an agent', 'chat', "'agent'"],
  ])('does not reuse an empty chat with %s', async (_case, kind, botId) => {
    backend.sqlite.run(`
      INSERT INTO bots (id, name) VALUES ('agent', 'Agent');
      INSERT INTO sessions (id, kind, bot_id) VALUES ('s', '${kind}', ${botId});
      INSERT INTO conversations (id, session_id) VALUES ('old', 's');`);
    await useConversationsStore.getState().loadConversations();
    const started = await start();
    expect(started.id).not.toBe('old');
  });
});

describe('removing a conversation', () => {
  const managed = '/home/u/.local/share/VeskTarn/workspaces/chats/c';
  const remove = (options = {}) =>
    useConversationsStore.getState().removeConversation('c', options);

  beforeEach(() => {
    backend.calls = [];
    backend.commands.set('delete_managed_chat_workspace', () => null);
    backend.sqlite.run(`INSERT INTO sessions (id, kind) VALUES ('c', 'chat');
      INSERT INTO conversations (id, session_id, workspace_path) VALUES ('c', 'c', '${managed}');`);
    useConversationsStore.setState({ activeConversationId: 'c' });
  });

  it.each([
    ['removes its managed chat workspace when asked', managed, true, true],
    ['keeps the managed chat workspace when not asked', managed, false, false],
    ["never removes the user's own workspace", '/home/u/project', true, false],
  ])('%s', async (_case, workspacePath, deleteManagedChatWorkspace, removed) => {
    backend.sqlite.run(`UPDATE conversations SET workspace_path = '${workspacePath}'`);
    await remove({ deleteManagedChatWorkspace });
    expect(count('conversations')).toBe(0);
    expect(count('sessions')).toBe(0);
    expect(backend.callsOf('delete_managed_chat_workspace')).toEqual(
      removed ? [{ conversationId: 'c', workspacePath }] : [],
    );
    expect(useConversationsStore.getState().activeConversationId).toBeNull();
  });

  it('shows the list without it when its workspace cannot be removed', async () => {
    backend.commands.set('delete_managed_chat_workspace', () => {
      throw 'Failed to delete managed chat workspace: busy';
    });
    useConversationsStore.setState({ conversations: await listConversations() });
    await expect(remove({ deleteManagedChatWorkspace: true })).rejects.toMatch(/busy/);
    expect(useConversationsStore.getState()).toMatchObject({
      conversations: [],
      activeConversationId: null,
    });
  });
});
