// Conversation rows and the conversation store against the backend's chat tables.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import {
  createConversation,
  listConversations,
  updateConversation,
} from '../../src/data/conversations';
import { useConversationsStore } from '../../src/data/conversations-store';
import { useSettingsStore } from '../../src/data/settings-store';
import { clearChatTables, installChatBackend } from '../support/chat-db';
import type { FakeBackend } from '../support/fake-backend';

const OLD_TIME = '2020-01-01T00:00:00.000Z';

let backend: FakeBackend;

beforeAll(() => {
  backend = installChatBackend();
});
afterAll(() => {
  delete window.__TARN_IPC__;
});
beforeEach(() => {
  clearChatTables(backend);
  useConversationsStore.setState({ conversations: [], activeConversationId: null });
  useSettingsStore.setState({ defaultWorkingStyle: 'careful' });
});

function conversationRow(id: string) {
  return backend.query(
    `SELECT workspace_path, directory_access_json, provider_id, model, folder_id, working_style,
       computer_use_enabled, search_lens_enabled, updated_at FROM conversations WHERE id = $1`,
    [id],
  )[0];
}

const count = (table: string) =>
  Number(backend.query(`SELECT COUNT(*) AS n FROM ${table}`)[0]?.n ?? 0);

describe('updating a conversation', () => {
  beforeEach(() => {
    backend.run(`INSERT INTO conversations (id, workspace_path, model, updated_at)
      VALUES ('c', '/w', 'm', '${OLD_TIME}')`);
  });

  it('sets `updated_at` to now together with the given columns', async () => {
    await updateConversation('c', { model: 'other' });
    const row = conversationRow('c');
    expect(row?.model).toBe('other');
    expect(row?.updated_at).not.toBe(OLD_TIME);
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
    backend.run(`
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

  it('gives a reused chat the requested settings and the default working style', async () => {
    const first = await start();
    backend.run(`INSERT INTO chat_folders (id, name) VALUES ('f', 'Folder');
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
    expect(reused).toMatchObject({ id: first.id, workspacePath: '/w', folderId: 'f' });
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
    backend.run(`
      INSERT INTO bots (id, name) VALUES ('agent', 'Agent');
      INSERT INTO sessions (id, kind, bot_id) VALUES ('s', '${kind}', ${botId});
      INSERT INTO conversations (id, session_id) VALUES ('old', 's');`);
    await useConversationsStore.getState().loadConversations();
    const started = await start();
    expect(started.id).not.toBe('old');
  });
});
