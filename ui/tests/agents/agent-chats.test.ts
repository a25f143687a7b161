// Agent chats of the window: opening them, handing a chat over, making an agent from a chat.
import { beforeAll, beforeEach, describe, expect, it } from 'vitest';
import {
  canOfferHandoff,
  chatAgentName,
  createAgentFromChat,
  handoffCandidates,
  handoffChatToBot,
  openBotLocalChat,
} from '../../src/agents/agent-chats';
import { useAgentsStore } from '../../src/agents/agents-store';
import { type Conversation, createConversation } from '../../src/data/conversations';
import { startToolLayer } from '../../src/app/tool-layer';
import { chatRuntime } from '../../src/agent/chat-runtime';
import { getAppDb } from '../../src/data/app-db';
import { createChatFolder } from '../../src/data/chat-folders';
import { useConversationsStore } from '../../src/data/conversations-store';
import { useSettingsStore } from '../../src/data/settings-store';
import { useAgentsBackend } from '../support/agents-db';
import { sampleRecord } from '../support/bot-records';
import { MemoryTurnQueue } from '../support/memory-turn-queue';
import { setWindowProtection } from '../support/window-protection';

const { backend, manager } = useAgentsBackend();
const initial = useAgentsStore.getState();
const initialSettings = useSettingsStore.getState();
const noChoice = { workspacePath: null, providerId: null, model: null };
const options = { assistantIdle: true, computerUseEnabled: false };

// The chat of the window opens the agents' chats.
beforeAll(async () => {
  new MemoryTurnQueue().answerOn(backend);
  startToolLayer(await getAppDb());
});
beforeEach(() => {
  useAgentsStore.setState(initial, true);
  useSettingsStore.setState(initialSettings, true);
});

async function chatWithMessage(workspacePath: string | null, title = 'New Conversation') {
  const chat = await createConversation({ workspacePath, providerId: 'p', model: 'm' });
  backend.sqlite.run(`UPDATE conversations SET title = '${title}' WHERE id = '${chat.id}'`);
  backend.sqlite.run(
    `INSERT INTO messages (id, conversation_id, role, content, sequence) VALUES ('m-${chat.id}', '${chat.id}', 'user', 'hi', 1)`,
  );
  await useConversationsStore.getState().loadConversations();
  return useConversationsStore.getState().conversations.find((c) => c.id === chat.id) as Conversation;
}

describe('opening an agent window chat', () => {
  it.each([
    { status: 'stopped' as const, refusal: 'Start this agent from Agents before opening a chat.' },
    { status: 'error' as const, refusal: 'This agent is unavailable. Fix it from Agents, then try again.' },
  ])('refuses an agent that is $status', async ({ status, refusal }) => {
    useAgentsStore.setState({ bots: [{ ...sampleRecord, status }] });
    await expect(openBotLocalChat('b1')).rejects.toThrow(refusal);
  });

  it('opens the same window chat again and a new one when asked', async () => {
    await useAgentsStore.getState().createBot({ name: 'Scout' });
    const first = await openBotLocalChat('bot-1');
    expect(first.title).toBe('Agent: Scout');
    expect(useConversationsStore.getState().activeConversationId).toBe(first.id);
    backend.sqlite.run(
      `INSERT INTO messages (id, conversation_id, role, content, sequence) VALUES ('m1', '${first.id}', 'user', 'Earlier', 1)`,
    );
    expect((await openBotLocalChat('bot-1')).id).toBe(first.id);
    // Opened as the chat list opens a chat: on screen with its messages.
    const shown = chatRuntime().assistant.getState();
    expect(shown.currentConversationId).toBe(first.id);
    expect(shown.conversations[first.id]?.messages.map((message) => message.content)).toEqual([
      'Earlier',
    ]);
    const fresh = await openBotLocalChat('bot-1', true);
    expect(fresh.id).not.toBe(first.id);
  });

  it('files a new agent chat started from a folder in that folder', async () => {
    await useAgentsStore.getState().createBot({ name: 'Scout' });
    const folder = await createChatFolder({ name: 'Garden' });
    const started = await openBotLocalChat('bot-1', true, folder.id);
    expect(started.folderId).toBe(folder.id);
    expect(backend.sqlite.query('SELECT folder_id, bot_id FROM conversations WHERE id = ?', [started.id])).toEqual([
      { folder_id: folder.id, bot_id: 'bot-1' },
    ]);
    expect(useConversationsStore.getState().activeConversationId).toBe(started.id);
  });
});

describe('handing a window chat to an agent', () => {
  it.each([
    { bots: [], botId: 'gone', refusal: 'That agent is no longer available.' },
    { bots: [{ ...sampleRecord, status: 'stopped' as const }], botId: 'b1', refusal: 'Start this agent from Agents before handing off this chat.' },
    { bots: [{ ...sampleRecord, status: 'error' as const }], botId: 'b1', refusal: 'This agent is unavailable. Fix it from Agents, then try again.' },
    { bots: [sampleRecord], botId: 'b1', refusal: 'Open a chat before handing it to an agent.' },
  ])('refuses "$refusal"', async ({ bots, botId, refusal }) => {
    useAgentsStore.setState({ bots });
    await expect(handoffChatToBot(undefined, botId, noChoice)).rejects.toThrow(refusal);
  });

  it('lists running agents other than the chat one, by name without case', () => {
    useAgentsStore.setState({
      bots: [
        { ...sampleRecord, id: 'z' },
        { ...sampleRecord, id: 'a', status: 'stopped' },
        { ...sampleRecord, id: 'm' },
        { ...sampleRecord, id: 'own' },
      ],
      names: { z: 'zed', m: 'Mia', own: 'Own' },
    });
    const chat = { botId: 'own' } as Conversation;
    expect(handoffCandidates(chat).map((bot) => bot.id)).toEqual(['m', 'z']);
  });

  it('offers a handoff only for a chat without agent, with messages, while idle', () => {
    const chat = { botId: null, messageCount: 2 } as Conversation;
    expect(canOfferHandoff(chat, true)).toBe(true);
    expect(canOfferHandoff(chat, false)).toBe(false);
    expect(canOfferHandoff({ ...chat, messageCount: 0 }, true)).toBe(false);
    expect(canOfferHandoff({ ...chat, botId: 'b' }, true)).toBe(false);
    expect(canOfferHandoff(undefined, true)).toBe(false);
  });

  it('gives the agent the chat folder and hands the chat over on its window scope', async () => {
    manager.folders.add('/home/u/project');
    await useAgentsStore.getState().createBot({ name: 'Scout' });
    const agentWorkspace = manager.bots.get('bot-1')?.workspace_path;
    const chat = await chatWithMessage('/home/u/project');

    const notice = await handoffChatToBot(chat, 'bot-1', noChoice);

    expect(notice).toEqual({ title: 'Chat handed off', body: 'Scout can continue from here.' });
    const [update] = backend.callsOf('update_bot_config');
    expect(update?.params).toMatchObject({
      workspace_path: '/home/u/project',
      directory_access: [{ path: agentWorkspace, access: 'read_write' }],
    });
    expect(
      backend.sqlite.query(
        `SELECT c.title, c.bot_id, s.scope_key FROM conversations c JOIN sessions s ON s.id = c.session_id`,
      ),
    ).toEqual([{ title: 'Agent: Scout', bot_id: 'bot-1', scope_key: 'local::bot-1' }]);
    expect(useConversationsStore.getState().activeConversationId).toBe(chat.id);
  });
});

/** The chat's own Data Protection columns. */
const chatColumns = (id: string) =>
  backend.sqlite.query(
    'SELECT data_protection_enabled AS prompts, data_protection_tool_outputs_enabled AS toolOutputs FROM conversations WHERE id = ?',
    [id],
  );

describe("a chat handed to an agent keeps the window's protection and takes the agent's", () => {
  it.each([
    { window: [false, false], agent: [false, false], kept: { prompts: 0, toolOutputs: 0 } },
    { window: [true, false], agent: [false, false], kept: { prompts: 1, toolOutputs: 0 } },
    { window: [false, true], agent: [true, false], kept: { prompts: 1, toolOutputs: 1 } },
    { window: [false, false], agent: [false, true], kept: { prompts: 0, toolOutputs: 1 } },
  ])('window $window, agent $agent: $kept', async ({ window, agent, kept }) => {
    setWindowProtection(window[0]!, window[1]);
    await useAgentsStore.getState().createBot({
      name: 'Scout',
      data_protection_enabled: agent[0],
      data_protection_tool_outputs_enabled: agent[1],
    });
    const chat = await chatWithMessage(null);
    await handoffChatToBot(chat, 'bot-1', noChoice);
    expect(chatColumns(chat.id)).toEqual([kept]);
  });

  it("makes an agent from a chat with the window's switches", async () => {
    setWindowProtection(true, true);
    const chat = await chatWithMessage(null, 'Plan');
    await createAgentFromChat(chat, noChoice, options);
    expect(backend.callsOf('create_bot')[0]?.params).toMatchObject({
      data_protection_enabled: true,
      data_protection_tool_outputs_enabled: true,
    });
    expect(chatColumns(chat.id)).toEqual([{ prompts: 1, toolOutputs: 1 }]);
  });
});

describe('making an agent from a chat', () => {
  it.each([
    { chat: undefined, idle: true, refusal: 'Open a chat before handing it to an agent.' },
    { chat: { botId: 'b' } as Conversation, idle: true, refusal: 'This chat already belongs to an agent.' },
    {
      chat: { botId: null } as Conversation,
      idle: false,
      refusal: 'Wait for the current response to finish before handing off this chat.',
    },
  ])('refuses "$refusal"', async ({ chat, idle, refusal }) => {
    await expect(createAgentFromChat(chat, noChoice, { ...options, assistantIdle: idle })).rejects.toThrow(refusal);
    expect(backend.callsOf('create_bot')).toEqual([]);
  });

  it.each([
    { title: 'Plan the trip', workspace: null, window: null, name: 'Plan the trip Agent' },
    { title: 'x'.repeat(60), workspace: null, window: null, name: `${'x'.repeat(48)} Agent` },
    { title: 'New Conversation', workspace: '/home/u/garden', window: null, name: 'garden Agent' },
    { title: '', workspace: null, window: '/home/u/shed', name: 'shed Agent' },
    { title: 'New Conversation', workspace: null, window: null, name: 'Chat Agent' },
  ])('names the agent of "$title" "$name"', ({ title, workspace, window, name }) => {
    expect(chatAgentName({ title, workspacePath: workspace } as Conversation, window)).toBe(name);
  });

  it('creates a host agent with the chat setup and hands the chat to it', async () => {
    const chat = await chatWithMessage('/home/u/garden', 'Plan the beds');

    const notice = await createAgentFromChat(chat, noChoice, options);

    expect(notice).toEqual({ title: 'Agent created from chat', body: 'Plan the beds Agent can continue from here.' });
    const [created] = backend.callsOf('create_bot');
    expect(created?.params).toMatchObject({
      workspace_path: '/home/u/garden',
      provider_id: 'p',
      model: 'm',
      runtime_id: 'host',
      approval_mode: 'balanced',
      shell_access_enabled: true,
      web_access_enabled: true,
    });
    expect(backend.sqlite.query('SELECT name FROM bots')).toEqual([{ name: 'Plan the beds Agent' }]);
    expect(backend.sqlite.query('SELECT bot_id FROM conversations')).toEqual([{ bot_id: 'bot-1' }]);
  });

  it('shows the failure, else a general message', async () => {
    const chat = await chatWithMessage(null, 'Plan');
    backend.commands.set('create_bot', () => {
      throw 'Failed to create workspace directory: denied';
    });
    await expect(createAgentFromChat(chat, noChoice, options)).rejects.toThrow(
      'Failed to create workspace directory: denied',
    );
    backend.commands.set('create_bot', () => {
      throw '';
    });
    await expect(createAgentFromChat(chat, noChoice, options)).rejects.toThrow(
      'Failed to create an agent from this chat.',
    );
  });
});
