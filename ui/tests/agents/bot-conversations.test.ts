// An agent's conversations per scope, against a real SQLite with the backend's tables.
import { beforeEach, describe, expect, it } from 'vitest';
import {
  buildHandoffWorkspaceAccess,
  findLatestBotConversationId,
  handoffConversationToBot,
  resetScopedBotConversationPruned,
} from '../../src/agents/bot-conversations';
import {
  type BotConversationInput,
  getOrCreateScopedBotConversation,
} from '../../src/data/bot-conversations';
import { createConversation } from '../../src/data/conversations';
import { useAgentsBackend } from '../support/agents-db';

const { backend } = useAgentsBackend();

beforeEach(() => {
  backend.sqlite.run(`INSERT INTO bots (id, name) VALUES ('b1', 'Scout'), ('b2', 'Other')`);
});

const input = (scopeKey: string, patch: Partial<BotConversationInput> = {}): BotConversationInput => ({
  botId: 'b1',
  scopeKey,
  titleSeed: 'Scout',
  workspacePath: '/home/u/agent',
  directoryAccess: [],
  providerId: 'p',
  model: 'm',
  searchLensEnabled: true,
  dataProtectionEnabled: false,
  dataProtectionToolOutputsEnabled: false,
  ...patch,
});

const sessionOf = (conversationId: string) =>
  backend.sqlite.query(
    `SELECT s.kind, s.bot_id, s.scope_key, s.status FROM conversations c JOIN sessions s
     ON s.id = c.session_id WHERE c.id = $1`,
    [conversationId],
  )[0];

describe('the conversations of an agent', () => {
  it('finds the conversation of the agent used most recently', async () => {
    const first = await getOrCreateScopedBotConversation(input('c::tg:1'));
    expect(await findLatestBotConversationId('b1')).toBe(first.id);
    expect(await findLatestBotConversationId('b2')).toBeNull();
  });

  it('prunes the untitled empty drafts of the scope when asked, sparing the new one', async () => {
    const draft = await createConversation({ botId: 'b1', scopeKey: 'local::b1' });
    const other = await createConversation({ botId: 'b1', scopeKey: 'c::tg:9' });

    const fresh = await resetScopedBotConversationPruned(input('local::b1'));

    const ids = backend.sqlite.query('SELECT id FROM conversations').map((row) => row.id);
    expect(ids).toContain(fresh.id);
    expect(ids).toContain(other.id);
    expect(ids).not.toContain(draft.id);
  });
});

describe('handing a conversation to an agent', () => {
  it('makes a window chat the current conversation of the scope and archives the previous one', async () => {
    const previous = await getOrCreateScopedBotConversation(input('local::b1'));
    const chat = await createConversation({ workspacePath: '/home/u/project', providerId: 'p0', model: 'm0' });

    const handed = await handoffConversationToBot({
      conversationId: chat.id,
      botId: 'b1',
      scopeKey: 'local::b1',
      titleSeed: 'Scout',
      workspacePath: '/home/u/project',
      directoryAccess: [{ path: '/home/u/agent', access: 'read_write' }],
      providerId: 'p',
      model: 'm',
    });

    expect(handed).toMatchObject({
      id: chat.id,
      title: 'Agent: Scout',
      botId: 'b1',
      providerId: 'p',
      model: 'm',
      directoryAccess: [{ path: '/home/u/agent', access: 'read_write' }],
    });
    expect(sessionOf(chat.id)).toEqual({ kind: 'bot', bot_id: 'b1', scope_key: 'local::b1', status: 'active' });
    expect(sessionOf(previous.id)?.status).toBe('archived');
    expect((await getOrCreateScopedBotConversation(input('local::b1'))).id).toBe(chat.id);
  });

  it('refuses a conversation that does not exist', async () => {
    await expect(
      handoffConversationToBot({
        conversationId: 'gone',
        botId: 'b1',
        scopeKey: 'local::b1',
        titleSeed: null,
        workspacePath: null,
        directoryAccess: [],
        providerId: null,
        model: null,
      }),
    ).rejects.toThrow('Conversation gone not found');
  });
});

describe('the workspace access of a handoff', () => {
  it.each([
    {
      name: 'the agent works in the chat workspace: no extra entry',
      source: ['/home/u/p', []],
      target: ['/home/u/p/', []],
      workspace: '/home/u/p',
      access: [],
    },
    {
      name: 'a different agent workspace is added read-write',
      source: ['/home/u/p', [{ path: '/data', access: 'read_only' }]],
      target: ['/home/u/agent', [{ path: '/docs', access: 'read_only' }]],
      workspace: '/home/u/p',
      access: [
        { path: '/data', access: 'read_only' },
        { path: '/home/u/agent', access: 'read_write' },
        { path: '/docs', access: 'read_only' },
      ],
    },
    {
      name: 'a blank chat workspace takes the agent one',
      source: ['  ', [{ path: '/data', access: 'read_only' }]],
      target: ['/home/u/agent', []],
      workspace: '/home/u/agent',
      access: [{ path: '/data', access: 'read_only' }],
    },
    {
      name: 'one path twice keeps the first spelling and read-write',
      source: ['/home/u/p', [{ path: '/data/', access: 'read_only' }]],
      target: [null, [{ path: '/data', access: 'read_write' }, { path: '/home/u/p/sub', access: 'read_write' }]],
      workspace: '/home/u/p',
      access: [{ path: '/data', access: 'read_write' }],
    },
  ] as const)('$name', ({ source, target, workspace, access }) => {
    const result = buildHandoffWorkspaceAccess(source[0], source[1], target[0], target[1]);
    expect(result).toEqual({ workspacePath: workspace, directoryAccess: access });
  });
});
