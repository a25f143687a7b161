// The conversation and preference tools over the backend's chat tables: what they answer, what
// they refuse and in which words, what they change and that the window's stores follow.
import { beforeEach, describe, expect, it } from 'vitest';
import { createConversation } from '../../src/data/conversations';
import { useConversationsStore } from '../../src/data/conversations-store';
import { useSettingsStore } from '../../src/data/settings-store';
import { registerConversationTools } from '../../src/tools/conversations/conversation-tools';
import { registerPreferenceTools } from '../../src/agent/preferences/preference-tools';
import { ToolRegistry } from '../../src/tools/tool-registry';
import { builtinTool } from '../../src/tools/tool-table';
import { useChatBackend } from '../support/chat-db';

const backend = useChatBackend();
let registry: ToolRegistry;

beforeEach(() => {
  registry = new ToolRegistry();
  registerConversationTools(registry);
  registerPreferenceTools(registry);
  useConversationsStore.setState({ conversations: [], activeConversationId: null });
  useSettingsStore.setState({
    defaultWorkingStyle: 'balanced',
    themeId: 'vesktarn',
    theme: 'system',
    fontSize: 14,
  });
});

async function run(name: string, input: Record<string, unknown> = {}) {
  const tool = registry.get(name);
  if (!tool) throw new Error(`no tool ${name}`);
  return tool.execute({ id: 'c1', name, input }, {});
}

const parsed = async (name: string, input: Record<string, unknown> = {}) => {
  const result = await run(name, input);
  expect(result.isError, result.content).toBe(false);
  return JSON.parse(result.content);
};

describe('the conversation tools', () => {
  it('refuse missing and unknown conversations with their texts', async () => {
    const refusals: [string, Record<string, unknown>, string][] = [
      ['read_conversation_messages', {}, 'read_conversation_messages requires conversation_id.'],
      ['read_conversation_messages', { conversation_id: 'nope' }, 'Conversation nope not found.'],
      ['update_conversation', {}, 'update_conversation requires conversation_id.'],
      ['update_conversation', { conversation_id: 'nope', title: 'X' }, 'Conversation nope not found.'],
      ['delete_conversation', { conversation_id: 'nope' }, 'Conversation nope not found.'],
      ['get_session_state', {}, 'conversation_id or session_id is required.'],
      ['get_session_state', { session_id: 'gone' }, 'Session gone not found.'],
      ['archive_session', { conversation_id: 'nope' }, 'Conversation nope not found.'],
    ];
    for (const [name, input, text] of refusals) {
      expect(await run(name, input)).toMatchObject({ content: text, isError: true });
    }
    expect(await run('list_conversations')).toMatchObject({
      content: 'No conversations exist yet.',
      isError: false,
    });
  });

  it('rename a conversation, clear its fields, and the conversation list follows', async () => {
    const chat = await createConversation({ title: 'Old name', model: 'm1', providerId: 'p1' });
    expect(await run('update_conversation', { conversation_id: chat.id, title: '  ' })).toMatchObject({
      content: 'title cannot be empty.',
      isError: true,
    });
    const updated = await parsed('update_conversation', {
      conversation_id: chat.id,
      title: 'Trip plans',
      model: '',
      system_prompt: 'Be brief.',
    });
    expect(updated).toMatchObject({
      id: chat.id,
      title: 'Trip plans',
      model: null,
      provider_id: 'p1',
      system_prompt: 'Be brief.',
      session_id: chat.id,
    });
    const shown = useConversationsStore.getState().conversations;
    expect(shown.map((row) => row.title)).toEqual(['Trip plans']);
    const listed = await parsed('list_conversations');
    expect(listed.map((row: { title: string }) => row.title)).toEqual(['Trip plans']);
  });

  it('read messages with their JSON columns parsed or raw, and the session with its activity', async () => {
    const chat = await createConversation({ title: 'Chat' });
    backend.sqlite.run(
      `INSERT INTO messages (id, conversation_id, role, content, tool_calls, metadata, sequence)
       VALUES ('m2', '${chat.id}', 'assistant', 'Hi', '[{"id":"t"}]', 'not json', 2),
              ('m1', '${chat.id}', 'user', 'Hello', NULL, '{"a":1}', 1)`,
    );
    const messages = await parsed('read_conversation_messages', { conversation_id: chat.id });
    expect(messages.map((row: { id: string }) => row.id)).toEqual(['m1', 'm2']);
    expect(messages[0]).toMatchObject({ role: 'user', tool_calls: null, metadata: { a: 1 } });
    expect(messages[1]).toMatchObject({ tool_calls: [{ id: 't' }], metadata: 'not json' });

    const activity = Array.from({ length: 3 }, (_, index) => ({
      id: `a${index}`,
      kind: 'command',
      commandName: 'status',
      title: 'Status',
      status: 'completed',
      tone: 'conversation',
      createdAt: '2026-01-01T00:00:00.000Z',
    }));
    backend.sqlite.run(
      `UPDATE sessions SET state_json = '${JSON.stringify({ activity })}' WHERE id = '${chat.id}'`,
    );
    const state = await parsed('get_session_state', { conversation_id: chat.id });
    expect(state).toMatchObject({ id: chat.id, kind: 'chat', status: 'active', archived_at: null });
    const last = await parsed('list_session_activity', { session_id: chat.id, limit: 0 });
    expect(last.map((entry: { id: string }) => entry.id)).toEqual(['a2']);
  });

  it('archive a session and delete a conversation with its session', async () => {
    const chat = await createConversation({ title: 'Done' });
    const archived = await parsed('archive_session', { conversation_id: chat.id });
    expect(archived).toMatchObject({ id: chat.id, status: 'archived' });
    expect(archived.archived_at).toEqual(expect.any(String));
    await useConversationsStore.getState().loadConversations();
    expect(await parsed('delete_conversation', { conversation_id: chat.id })).toEqual({
      id: chat.id,
      title: 'Done',
      deleted: true,
    });
    expect(backend.sqlite.query('SELECT id FROM sessions')).toEqual([]);
    expect(useConversationsStore.getState().conversations).toEqual([]);
  });
});

describe('the preference tools', () => {
  it('refuse an empty call and unknown values, changing nothing', async () => {
    const refusals: [Record<string, unknown>, string][] = [
      [
        {},
        'configure_app_preferences needs at least one of default_working_style, theme_id, mode, or font_size.',
      ],
      [
        { default_working_style: 'loud', mode: 'dark' },
        'default_working_style must match a built-in or custom working style id.',
      ],
      [{ theme_id: 'neon', mode: 'dark' }, "Unknown theme_id 'neon'."],
      [{ mode: 'dim' }, 'mode must be light, dark, or system.'],
    ];
    for (const [input, text] of refusals) {
      expect(await run('configure_app_preferences', input)).toMatchObject({ content: text, isError: true });
    }
    expect(useSettingsStore.getState().theme).toBe('system');
    expect(backend.sqlite.query('SELECT key FROM settings')).toEqual([]);
  });

  it('set the mode, theme, font size and a custom working style, store and show them', async () => {
    backend.sqlite.run("INSERT INTO assistant_working_styles (id, name) VALUES ('terse', 'Terse')");
    const changed = await parsed('configure_app_preferences', {
      mode: 'dark',
      theme_id: 'vesktarn',
      font_size: 16,
      default_working_style: 'terse',
    });
    expect(changed).toEqual({
      default_working_style: 'terse',
      theme_id: 'vesktarn',
      mode: 'dark',
      font_size: 16,
      setting_key: 'default_working_style',
    });
    expect(useSettingsStore.getState()).toMatchObject({
      theme: 'dark',
      fontSize: 16,
      defaultWorkingStyle: 'terse',
    });
    const stored = backend.sqlite.query("SELECT value FROM settings WHERE key = 'theme'");
    expect(stored).toEqual([{ value: '"dark"' }]);
    expect(await parsed('get_app_preferences')).toEqual({
      default_working_style: 'terse',
      theme_id: 'vesktarn',
      mode: 'dark',
      font_size: 16,
    });
  });

  it('are classed: reads without asking, changes for approval', () => {
    const classes = Object.fromEntries(
      [
        'list_conversations',
        'read_conversation_messages',
        'get_session_state',
        'list_session_activity',
        'update_conversation',
        'delete_conversation',
        'archive_session',
        'get_app_preferences',
        'configure_app_preferences',
      ].map((name) => [name, builtinTool(name)?.permission]),
    );
    expect(classes).toEqual({
      list_conversations: 'app.read',
      read_conversation_messages: 'app.read',
      get_session_state: 'app.read',
      list_session_activity: 'app.read',
      update_conversation: 'app.manage',
      delete_conversation: 'app.manage',
      archive_session: 'app.manage',
      get_app_preferences: 'app.read',
      configure_app_preferences: 'app.manage',
    });
  });
});
