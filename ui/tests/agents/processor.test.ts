// The agent processor over the backend's agent commands (an in-memory registry behind the fake
// bridge), a real SQLite with the chat tables, the real session turn and scripted models.
import type { SessionTurnRequest } from '../../src/agent/session/turn-types';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { runConversationSessionTurn } from '../../src/agent/session/session-turn';
import { recordSessionActivity } from '../../src/data/conversation-session';
import { normalizeSessionState } from '../../src/data/session-state';
import type { Shortcut } from '../../src/shortcuts/shortcut-rules';
import { databaseConversations } from '../../src/agents/processor/database-conversations';
import { appAgentCommandDeps } from '../../src/agent/commands';
import { backendBotQueue, backendChannelReplies } from '../../src/agents/processor/app-wiring';
import { BotApprovalRegistry } from '../../src/agents/approvals/registry';
import { SessionApprovals } from '../../src/tools/permissions/session-approvals';
import { agentCommandHooks } from '../../src/agents/processor/commands';
import {
  buildBotConversationTitle,
  isBotConversationTitle,
  getOrCreateScopedBotConversation,
  resetScopedBotConversation,
} from '../../src/data/bot-conversations';
import {
  handoffConversationToBot,
} from '../../src/agents/bot-conversations';
import { useBotBusyStore } from '../../src/agents/processor/busy-marker';
import { mountBotProcessor } from '../../src/agents/processor/mount';
import { createBotProcessor } from '../../src/agents/processor/processor';
import type { BotProcessor, BotProcessorDeps } from '../../src/agents/processor/processor-deps';
import { createAssistantStore } from '../../src/agent/assistant/assistant-store';
import { createConversation, getConversation } from '../../src/data/conversations';
import { createMessageAtNextSequence } from '../../src/data/messages';
import type { ModelRequest } from '../../src/models/adapters/types';
import { writeCachedModelList } from '../../src/models/lists/model-list-cache';
import { SessionTaskLists, useSessionTaskStore } from '../../src/tools/tasks/task-store';
import { todoWriteTool } from '../../src/tools/tasks/todo-write';
import { ToolRegistry } from '../../src/tools/tool-registry';
import type { ToolCall } from '../../src/tools/types';
import { quietAssistantServices } from '../support/assistant-services';
import { deferred } from '../support/async';
import { useChatBackend } from '../support/chat-db';
import { FakeBotManager } from '../support/fake-bot-manager';
import { MemoryTurnQueue } from '../support/memory-turn-queue';
import {
  done,
  hangAfter,
  ScriptedAdapter,
  text,
  toolCall,
  type ScriptedResponse,
} from '../support/scripted-adapter';
import { sessionTurnDeps, testProvider } from '../support/session-turn-deps';

const provider = testProvider('p1', 'Test provider');
const titleProvider = testProvider('p2', 'Title provider');
const backend = useChatBackend();

interface Harness {
  processor: BotProcessor;
  deps: BotProcessorDeps;
  bots: FakeBotManager;
  adapter: ScriptedAdapter;
  replies: { conversationId: string; text: string }[];
  logs: string[];
  clock: { now: number };
}

let mounted: { unmount(): void } | null = null;
afterEach(() => {
  mounted?.unmount();
  mounted = null;
});

function harness(
  script: ScriptedResponse[],
  overrides: Partial<BotProcessorDeps> = {},
  registry = new ToolRegistry(),
): Harness {
  backend.calls = [];
  const bots = new FakeBotManager(backend);
  const adapter = new ScriptedAdapter(script);
  // Titles come from their own model, which has no answers: a failed title changes nothing.
  const turnDeps = sessionTurnDeps(
    { [provider.id]: adapter, [titleProvider.id]: new ScriptedAdapter([]) },
    { model_assignments: { conversation_title: { providerId: 'p2', model: 'title-model' } } },
    registry,
  );
  const replies: Harness['replies'] = [];
  const logs: string[] = [];
  const clock = { now: 1_000_000 };
  const deps: BotProcessorDeps = {
    backend: backendBotQueue,
    conversations: databaseConversations(async () => undefined),
    runTurn: (request) => runConversationSessionTurn(request, turnDeps),
    channels: backendChannelReplies,
    providers: () => [provider, titleProvider],
    turnQueue: new MemoryTurnQueue(),
    requestPermission: () => async () => 'allow',
    showLocalReply: (conversationId, text) => replies.push({ conversationId, text }),
    holdBusy: (botId) => useBotBusyStore.getState().hold(botId),
    reloadBots: async () => undefined,
    now: () => clock.now,
    log: {
      info: (message) => logs.push(message),
      warn: (message) => logs.push(message),
      error: (message) => logs.push(message),
    },
    ...overrides,
  };
  return { processor: createBotProcessor(deps), deps, bots, adapter, replies, logs, clock };
}

const local = (botId: string, prompt: string, extra = {}) => ({
  botId,
  prompt,
  origin: 'local' as const,
  ...extra,
});

/** Where the agent's window conversation lives. */
const windowScope = (botId: string) => ({
  botId,
  scopeKey: `local::${botId}`,
  titleSeed: 'Helper',
  workspacePath: null,
  directoryAccess: [],
  providerId: 'p1',
  model: 'test-model',
});

/** The agent's current window conversation, made now. */
const windowConversation = (botId: string) =>
  getOrCreateScopedBotConversation({
    ...windowScope(botId),
    searchLensEnabled: false,
    dataProtectionEnabled: false,
    dataProtectionToolOutputsEnabled: false,
  });

/** The scope's messages as "role: content", in order. */
function transcript(botId: string): string[] {
  return backend.sqlite
    .query(
      `SELECT m.role, m.content FROM messages m
       JOIN conversations c ON c.id = m.conversation_id
       JOIN sessions s ON s.id = c.session_id
       WHERE s.bot_id = $1 AND s.scope_key = $2 ORDER BY m.sequence`,
      [botId, `local::${botId}`],
    )
    .map((row) => `${String(row.role)}: ${String(row.content)}`);
}

/** A model answer that waits for `gate` and counts the answers running at once. */
function gated(answer: string, gate: Promise<void>, running: { now: number; most: number }) {
  return async (request: ModelRequest) => {
    running.now += 1;
    running.most = Math.max(running.most, running.now);
    await gate;
    request.onEvent(text(answer));
    request.onEvent(done());
    running.now -= 1;
  };
}

describe('agent conversation titles', () => {
  it.each([
    ['', 'Agent Conversation'],
    ['  Release   helper\n', 'Agent: Release helper'],
    ['x'.repeat(100), `Agent: ${'x'.repeat(40)}…`],
    ['y'.repeat(40), `Agent: ${'y'.repeat(40)}`],
  ])('a seed of %j gives %j', (seed, title) => {
    expect(buildBotConversationTitle(seed)).toBe(title);
  });

  it.each([
    ['Agent Conversation', true],
    ['Agent: Release helper', true],
    ['Release notes', false],
    ['New Conversation', false],
  ])('%j is a seed title: %s', (title, seeded) => {
    expect(isBotConversationTitle(title)).toBe(seeded);
  });
});

describe('the agent processor', () => {
  it('drains an agent one prompt at a time, in order, in the agent conversation of the window', async () => {
    const first = deferred<void>();
    const running = { now: 0, most: 0 };
    const { processor, bots, adapter } = harness([
      gated('One', first.promise, running),
      [text('Two'), done()],
      [text('Three'), done()],
    ]);
    bots.add('a1', {}, 'Helper');

    const draining = processor.submitBotPrompt(local('a1', 'first'));
    await vi.waitFor(() => expect(adapter.requests).toHaveLength(1));
    // Arriving mid-turn: queued in the backend, picked up by the running drain.
    await expect(processor.submitBotPrompt(local('a1', 'second'))).resolves.toBe(true);
    await expect(processor.submitBotPrompt(local('a1', 'third'))).resolves.toBe(true);
    expect(bots.queues.get('a1')?.map((queued) => queued.prompt)).toEqual(['second', 'third']);
    first.resolve();
    await draining;

    expect(running.most).toBe(1);
    expect(transcript('a1')).toEqual([
      'user: first',
      'assistant: One',
      'user: second',
      'assistant: Two',
      'user: third',
      'assistant: Three',
    ]);
    const conversations = backend.sqlite.query(
      'SELECT c.bot_id, s.kind, s.status FROM conversations c JOIN sessions s ON s.id = c.session_id',
    );
    expect(conversations).toEqual([{ bot_id: 'a1', kind: 'bot', status: 'active' }]);
    expect(bots.bots.get('a1')).toMatchObject({ status: 'ready', queue_length: 0, last_error: null });
    expect(backend.callsOf('enqueue_bot_prompt')[0]).toEqual({
      botId: 'a1',
      prompt: 'first',
      sender: '__local_user__',
      senderName: 'You',
      channelId: '',
      chatId: '',
      conversationId: null,
      metadata: null,
    });
    expect(backend.callsOf('complete_bot_processing')).toHaveLength(3);
    expect(useBotBusyStore.getState().counts).toEqual({});
  });

  it("keeps a local turn's answer in its conversation, never shown again as a local reply", async () => {
    const { processor, bots, replies } = harness([[text('Done.'), done()]]);
    bots.add('a1', {}, 'Helper');
    await processor.submitBotPrompt(local('a1', 'tidy up'));
    expect(transcript('a1')).toEqual(['user: tidy up', 'assistant: Done.']);
    expect(replies).toEqual([]);
  });

  it("names a chat handed to the agent by the title model on the agent's first turn there, once", async () => {
    const titles = new ScriptedAdapter([[text('Short release notes'), done()]]);
    const turnDeps = sessionTurnDeps(
      { [provider.id]: new ScriptedAdapter([[text('Shorter.'), done()], [text('Done.'), done()]]), [titleProvider.id]: titles },
      { model_assignments: { conversation_title: { providerId: 'p2', model: 'title-model' } } },
    );
    const { processor, bots, replies } = harness([], {
      runTurn: (request) => runConversationSessionTurn(request, turnDeps),
    });
    bots.add('a1', {}, 'Helper');
    const chat = await createConversation({ title: 'Release notes', providerId: 'p1', model: 'test-model' });
    for (const [role, content] of [['user', 'Draft the notes'], ['assistant', 'Here they are.']] as const) {
      await createMessageAtNextSequence({ id: crypto.randomUUID(), conversationId: chat.id, role, content });
    }
    await handoffConversationToBot({ conversationId: chat.id, ...windowScope('a1') });
    expect((await getConversation(chat.id))?.title).toBe('Agent: Helper');

    await processor.submitBotPrompt(local('a1', 'Shorten them', { conversationId: chat.id }));
    await vi.waitFor(async () =>
      expect((await getConversation(chat.id))?.title).toBe('Short release notes'),
    );
    await processor.submitBotPrompt(local('a1', 'Thanks', { conversationId: chat.id }));
    await vi.waitFor(() => expect(transcript('a1')).toHaveLength(6));
    expect(titles.requests).toHaveLength(1);
    expect(replies).toEqual([]);
  });

  it('runs two agents at the same time', async () => {
    const gate = deferred<void>();
    const running = { now: 0, most: 0 };
    const { processor, bots } = harness([
      gated('From A', gate.promise, running),
      gated('From B', gate.promise, running),
    ]);
    bots.add('a1');
    bots.add('b1');
    const both = [
      processor.submitBotPrompt(local('a1', 'to A')),
      processor.submitBotPrompt(local('b1', 'to B')),
    ];
    await vi.waitFor(() => expect(running.now).toBe(2));
    expect(useBotBusyStore.getState().counts).toEqual({ a1: 1, b1: 1 });
    gate.resolve();
    await Promise.all(both);
    expect(transcript('a1')).toEqual(['user: to A', 'assistant: From A']);
    expect(transcript('b1')).toEqual(['user: to B', 'assistant: From B']);
  });

  it('keeps the prompts of one local conversation in order on its own queue', async () => {
    const { processor, bots } = harness([
      [text('One'), done()],
      [text('Two'), done()],
    ]);
    bots.add('a1');
    const conversation = await windowConversation('a1');
    const accepted: string[] = [];
    for (const prompt of ['first', 'second']) {
      await processor.submitBotPrompt(
        local('a1', prompt, { conversationId: conversation.id }),
        () => accepted.push(prompt),
      );
    }
    expect(accepted).toEqual(['first', 'second']);
    await vi.waitFor(() => expect(transcript('a1')).toHaveLength(4));
    expect(transcript('a1')).toEqual(['user: first', 'assistant: One', 'user: second', 'assistant: Two']);
    expect(backend.callsOf('enqueue_bot_prompt')).toEqual([]);
    expect(bots.bots.get('a1')?.status).toBe('ready');
  });

  it('stops a local turn on cancel and ends the agent processing without an error', async () => {
    const started = deferred<void>();
    const { processor, bots } = harness([hangAfter([text('Partial')], () => started.resolve())]);
    bots.add('a1');
    const conversation = await getOrCreateScopedBotConversation({
      botId: 'a1',
      scopeKey: 'local::a1',
      titleSeed: null,
      workspacePath: null,
      directoryAccess: [],
      providerId: 'p1',
      model: 'test-model',
      searchLensEnabled: false,
      dataProtectionEnabled: false,
      dataProtectionToolOutputsEnabled: false,
    });
    await processor.submitBotPrompt(local('a1', 'long job', { conversationId: conversation.id }));
    await started.promise;
    processor.cancelConversation(conversation.id);

    await vi.waitFor(() => expect(backend.callsOf('complete_bot_processing')).toHaveLength(1));
    expect(backend.callsOf('set_bot_error')).toEqual([]);
    expect(bots.bots.get('a1')).toMatchObject({ status: 'ready', last_error: null });
    const [answer] = backend.sqlite.query("SELECT content, metadata FROM messages WHERE role = 'assistant'");
    expect(answer?.content).toBe('Partial');
    expect(JSON.parse(String(answer?.metadata)).cancelled).toBe(true);
    await vi.waitFor(() => expect(useBotBusyStore.getState().counts).toEqual({}));
  });

  it("asks the agent's permission check for every tool call, and a refused call does not run", async () => {
    const lists = new SessionTaskLists(useSessionTaskStore);
    const written: unknown[] = [];
    lists.setWriter(async (_, tasks) => {
      written.push(tasks);
    });
    const registry = new ToolRegistry();
    registry.register(todoWriteTool(lists));
    const asked: { botId: string; conversationId: string; call: string; cancellable: boolean }[] = [];
    const { processor, bots } = harness(
      [
        [...toolCall('c1', 'todo_write', { todos: [{ content: 'Wipe', status: 'pending' }] }), done('tool_use')],
        [text('I was not allowed.'), done()],
      ],
      {
        requestPermission: ({ bot, conversationId, signal }) => async (call: ToolCall) => {
          asked.push({ botId: bot.id, conversationId, call: call.name, cancellable: !!signal });
          return 'deny';
        },
      },
      registry,
    );
    bots.add('a1', { shell_access_enabled: true });
    await processor.submitBotPrompt(local('a1', 'plan it'));

    const [conversation] = backend.sqlite.query('SELECT id FROM conversations');
    expect(asked).toEqual([
      { botId: 'a1', conversationId: conversation?.id, call: 'todo_write', cancellable: true },
    ]);
    expect(written).toEqual([]);
    const [answer] = backend.sqlite.query("SELECT content, tool_calls FROM messages WHERE role = 'assistant'");
    expect(answer?.content).toBe('I was not allowed.');
    expect(JSON.parse(String(answer?.tool_calls))).toEqual([
      expect.objectContaining({ name: 'todo_write', isError: true }),
    ]);
  });

  it('refuses the eleventh chat prompt of a sender within a minute, but never local prompts', async () => {
    const { processor, bots, logs, clock } = harness([]);
    bots.add('a1');
    // The backend keeps none of them, so no turn runs.
    backend.commands.set('enqueue_bot_prompt', () => ({ queued: false, dropped: true }));
    const chat = (sender: string) => ({ botId: 'a1', prompt: 'hi', sender, channelId: 'c1', chatId: 'x' });

    for (let i = 0; i < 10; i += 1) await processor.submitBotPrompt(chat('s1'));
    expect(backend.callsOf('enqueue_bot_prompt')).toHaveLength(10);
    await expect(processor.submitBotPrompt(chat('s1'))).resolves.toBe(false);
    expect(backend.callsOf('enqueue_bot_prompt')).toHaveLength(10);
    expect(logs).toContain('[bot-processor] sender s1 rate limited');

    await processor.submitBotPrompt(chat('s2'));
    for (let i = 0; i < 12; i += 1) await processor.submitBotPrompt(local('a1', 'mine', { sender: 's1' }));
    expect(backend.callsOf('enqueue_bot_prompt')).toHaveLength(23);

    // The refused prompt did not count: the window opens again a minute after the first ten.
    clock.now += 59_999;
    await processor.submitBotPrompt(chat('s1'));
    expect(backend.callsOf('enqueue_bot_prompt')).toHaveLength(23);
    clock.now += 1;
    await processor.submitBotPrompt(chat('s1'));
    expect(backend.callsOf('enqueue_bot_prompt')).toHaveLength(24);
  });

  it('ends the processing of an empty answer without an error or a goal step', async () => {
    const continueGoal = vi.fn(async () => undefined);
    const { processor, bots } = harness([[text('  \n'), done()]], { continueGoal });
    bots.add('a1');
    await processor.submitBotPrompt(local('a1', 'say nothing'));
    expect(continueGoal).not.toHaveBeenCalled();
    expect(backend.callsOf('complete_bot_processing')).toHaveLength(1);
    expect(bots.bots.get('a1')).toMatchObject({ status: 'ready', last_error: null });
  });

  it.each([
    ['no model at all', { provider_id: null, model: null }],
    ['a provider that is not configured', { provider_id: 'gone', model: 'm' }],
  ])('answers an agent with %s with the model hint and runs no turn', async (_, fields) => {
    const { processor, bots, adapter, replies } = harness([]);
    bots.add('a1', fields);
    await expect(processor.submitBotPrompt(local('a1', 'hello'))).resolves.toBe(true);
    expect(adapter.requests).toHaveLength(0);
    expect(replies.map((reply) => reply.text)).toEqual([
      'This agent does not have a model yet. Use /model use <model_id> or /model list first.',
    ]);
    expect(backend.callsOf('complete_bot_processing')).toHaveLength(1);
    expect(bots.bots.get('a1')).toMatchObject({ status: 'ready', last_error: null });
  });

  it('sends nothing to the model for an agent with Data Protection while it is not set up', async () => {
    const { processor, bots, adapter, replies } = harness([]);
    bots.add('a1', { data_protection_enabled: true });
    await processor.submitBotPrompt(local('a1', 'my card number is 4111 1111 1111 1111'));
    expect(adapter.requests).toHaveLength(0);
    expect(replies.map((reply) => reply.text)).toEqual([
      'Data Protection is enabled for this agent, but it is not set up. Open Settings > Managed Services > Data Protection and run setup, then try again. Nothing was sent to the model.',
    ]);
    // The question is kept, but not its unchecked text.
    expect(transcript('a1')).toEqual([
      'user: Data Protection could not check this prompt. Nothing was sent.',
    ]);
    expect(bots.bots.get('a1')?.status).toBe('ready');
  });

  it.each([
    ['without a redactor', {}],
    ['while the service is not ready', { dataProtectionReady: async () => false }],
  ])('starts no turn for an agent that protects only tool outputs %s', async (_case, overrides) => {
    const { processor, bots, adapter, replies } = harness([[text('Hello'), done()]], overrides);
    bots.add('a1', { data_protection_tool_outputs_enabled: true });
    await processor.submitBotPrompt(local('a1', 'list my keys'));
    expect(adapter.requests).toHaveLength(0);
    expect(replies.map((reply) => reply.text)).toEqual([
      'Data Protection is enabled for this agent, but it is not set up. Open Settings > Managed Services > Data Protection and run setup, then try again. Nothing was sent to the model.',
    ]);
    expect(transcript('a1')).toEqual(['user: list my keys']);
  });

  it('runs the turn of an agent that protects only tool outputs once the service is ready', async () => {
    const { processor, bots, adapter } = harness([[text('Hello'), done()]], {
      dataProtectionReady: async () => true,
    });
    bots.add('a1', { data_protection_tool_outputs_enabled: true });
    await processor.submitBotPrompt(local('a1', 'list my keys'));
    expect(adapter.requests).toHaveLength(1);
  });

  it('hands the completed turn of a local prompt on, and no refused one', async () => {
    const { processor, bots, adapter } = harness([[text('Planned.'), done()]]);
    bots.add('a1', {}, 'Helper');
    const chat = await windowConversation('a1');
    const completed: unknown[] = [];
    const onTurnComplete = (turn: unknown) => completed.push(turn);
    await processor.submitBotPrompt(
      local('a1', 'Execute the plan', {
        conversationId: chat.id,
        displayPrompt: 'Run Playbook: Plan',
        modelInputPrompt: 'Execute the plan with secrets',
        onTurnComplete,
      }),
    );
    await vi.waitFor(() => expect(completed).toHaveLength(1));
    expect(transcript('a1')).toEqual(['user: Run Playbook: Plan', 'assistant: Planned.']);
    expect(JSON.stringify(adapter.requests[0]?.messages)).toContain('Execute the plan with secrets');
    const [user, assistant] = backend.sqlite.query(
      'SELECT id FROM messages WHERE conversation_id = $1 ORDER BY sequence',
      [chat.id],
    );
    expect(completed[0]).toEqual({
      conversationId: chat.id,
      sessionId: chat.sessionId,
      userMessageId: user?.id,
      assistantMessageId: assistant?.id,
      workspacePath: '/home/u/agents/a1',
      provider,
      model: 'test-model',
    });

    // The prompt asks for Data Protection the agent lacks: nothing reaches the model.
    await processor.submitBotPrompt(
      local('a1', 'my card is 4111 1111 1111 1111', {
        conversationId: chat.id,
        dataProtection: { prompt: true, toolOutputs: false },
        onTurnComplete,
      }),
    );
    await vi.waitFor(() => expect(transcript('a1')).toHaveLength(3));
    expect(transcript('a1')[2]).toBe('user: Data Protection could not check this prompt. Nothing was sent.');
    expect(adapter.requests).toHaveLength(1);
    expect(completed).toHaveLength(1);
  });

  it('records a failed turn on the agent, which then takes no further prompts', async () => {
    // A provider failure becomes the stored answer; a turn fails when, say, storing fails.
    const runTurn = vi.fn(async () => {
      throw new Error('Provider exploded');
    });
    const { processor, bots, logs } = harness([], { runTurn });
    bots.add('a1');
    await processor.submitBotPrompt(local('a1', 'one'));
    expect(backend.callsOf('set_bot_error')).toEqual([{ botId: 'a1', error: 'Provider exploded' }]);
    expect(bots.bots.get('a1')).toMatchObject({ status: 'error', last_error: 'Provider exploded' });
    expect(logs).toContain('[bot-processor] error for bot a1:');
    await expect(processor.submitBotPrompt(local('a1', 'two'))).rejects.toBe('Agent is error');
    expect(runTurn).toHaveBeenCalledTimes(1);
  });

  it.each([
    { setting: true, agent: true, allowed: true },
    { setting: true, agent: false, allowed: false },
    { setting: false, agent: true, allowed: false },
  ])('offers Computer Use with the setting $setting and the agent switch $agent: $allowed', async ({ setting, agent, allowed }) => {
    const runTurn = vi.fn(async (_request: SessionTurnRequest) => ({ content: 'done' }) as never);
    const { processor, bots } = harness([], { runTurn, computerUseEnabled: () => setting });
    bots.add('a1', { computer_use_enabled: agent });
    await processor.submitBotPrompt(local('a1', 'look at the screen'));
    expect(runTurn).toHaveBeenCalledTimes(1);
    expect(runTurn.mock.calls[0]?.[0]).toMatchObject({ allowComputerUse: allowed });
  });

  describe('with a saved shortcut', () => {
    const standup: Shortcut = {
      id: 's1',
      scopeType: 'global',
      botId: null,
      name: 'standup',
      description: 'Daily standup',
      promptTemplate: 'Write my standup.',
      inputHint: null,
      iconKey: 'note',
      createdAt: '2026-01-01T00:00:00.000Z',
      updatedAt: '2026-01-01T00:00:00.000Z',
    };
    const shortcutDeps = (extra: Partial<BotProcessorDeps> = {}): Partial<BotProcessorDeps> => ({
      findShortcut: async (name) => (name === 'standup' ? standup : null),
      recordActivity: recordSessionActivity,
      ...extra,
    });
    /** The activity lines of the agent's window session as "title: status". */
    function activity(botId: string): string[] {
      const [row] = backend.sqlite.query(
        'SELECT state_json FROM sessions WHERE bot_id = $1 AND scope_key = $2',
        [botId, `local::${botId}`],
      );
      return normalizeSessionState(String(row?.state_json ?? '{}')).activity.map(
        (entry) => `${entry.title}: ${entry.status}`,
      );
    }

    it('sends the template to the model and records the run as completed', async () => {
      const { processor, bots, adapter } = harness([[text('Done.'), done()]], shortcutDeps());
      bots.add('a1', {}, 'Helper');
      await processor.submitBotPrompt(local('a1', '/standup late'));
      expect(JSON.stringify(adapter.requests[0]?.messages)).toContain(
        'Write my standup.\\n\\nExtra context from me:\\nlate',
      );
      expect(activity('a1')).toEqual(['Ran shortcut /standup: completed']);
    });

    it('records a run whose turn fails as failed', async () => {
      const runTurn = vi.fn(async () => {
        throw new Error('Provider exploded');
      });
      const { processor, bots } = harness([], shortcutDeps({ runTurn }));
      bots.add('a1', {}, 'Helper');
      await processor.submitBotPrompt(local('a1', '/standup'));
      expect(activity('a1')).toEqual(['Ran shortcut /standup: failed']);
    });

    it('records nothing for a run stopped from the window', async () => {
      const started = deferred<void>();
      const { processor, bots } = harness(
        [hangAfter([text('Partial')], () => started.resolve())],
        shortcutDeps(),
      );
      bots.add('a1', {}, 'Helper');
      const conversation = await windowConversation('a1');
      await processor.submitBotPrompt(local('a1', '/standup', { conversationId: conversation.id }));
      await started.promise;
      processor.cancelConversation(conversation.id);
      await vi.waitFor(() => expect(backend.callsOf('complete_bot_processing')).toHaveLength(1));
      expect(activity('a1')).toEqual([]);
    });

    it('records nothing for a prompt that names no shortcut', async () => {
      const { processor, bots } = harness([[text('Hi.'), done()]], shortcutDeps());
      bots.add('a1', {}, 'Helper');
      await processor.submitBotPrompt(local('a1', '/unknown thing'));
      expect(activity('a1')).toEqual([]);
    });
  });

  describe('with the built-in commands and goal mode', () => {
    const chosen: unknown[][] = [];
    const commandHooks = () =>
      agentCommandHooks({
        commandDeps: appAgentCommandDeps,
        providers: () => [provider, titleProvider],
        getOrCreate: getOrCreateScopedBotConversation,
        reset: resetScopedBotConversation,
        chooseModel: async (...args) => void chosen.push(args),
      });

    it('chooses a model from the providers’ lists for the agent and its chat', async () => {
      // The providers cannot be reached here, so their last lists answer.
      writeCachedModelList(provider, ['fake-chat', 'fake-large']);
      writeCachedModelList(titleProvider, ['title-model']);
      const { processor, bots, adapter, replies } = harness([], commandHooks());
      bots.add('a1', {}, 'Helper');
      await processor.submitBotPrompt(local('a1', '/model use fake-large'));
      expect(adapter.requests).toHaveLength(0);
      expect(replies.map((reply) => reply.text)).toEqual([
        'This agent now uses Test provider - fake-large.',
      ]);
      const [conversation] = backend.sqlite.query('SELECT id FROM conversations') as {
        id: string;
      }[];
      expect(chosen).toEqual([['a1', null, { providerId: 'p1', model: 'fake-large' }]]);
      expect(replies[0]?.conversationId).toBe(conversation?.id);
      expect(backend.sqlite.query('SELECT provider_id, model FROM conversations')).toEqual([
        { provider_id: 'p1', model: 'fake-large' },
      ]);
    });

    it('answers a built-in command in the agent conversation without a turn', async () => {
      const { processor, bots, adapter, replies } = harness([], commandHooks());
      bots.add('a1', {}, 'Helper');
      await processor.submitBotPrompt(local('a1', '/new'));
      expect(adapter.requests).toHaveLength(0);
      expect(replies.map((reply) => reply.text)).toEqual(['Started a fresh session for this agent.']);
      expect(backend.sqlite.query('SELECT scope_key, status FROM sessions')).toEqual([
        { scope_key: 'local::a1', status: 'active' },
      ]);
      expect(backend.callsOf('complete_bot_processing')).toHaveLength(1);
    });

    it('names the agent’s custom working style in its status', async () => {
      backend.sqlite.run(
        `INSERT INTO assistant_working_styles (id, name, prompt_lines_json)
         VALUES ('terse', 'Terse', '["- Answer in one line."]')`,
      );
      const { processor, bots, replies } = harness([], commandHooks());
      bots.add('a1', { working_style: 'terse' }, 'Helper');
      await processor.submitBotPrompt(local('a1', '/status'));
      expect(replies[0]?.text.split('\n')).toContain('Working Style: Terse');
    });

    it('skips a queued goal prompt whose goal is gone and completes the agent', async () => {
      const { processor, bots, adapter } = harness([[text('Next'), done()]], commandHooks());
      bots.add('a1');
      bots.enqueue({
        botId: 'a1',
        prompt: 'keep going',
        metadata: { kind: 'goal', sessionId: 'gone', goalCreatedAt: '2026-01-01T00:00:00Z', goal: 'Ship' },
      });
      bots.enqueue({ botId: 'a1', prompt: 'a user prompt' });
      await processor.drainBotQueue('a1');
      expect(adapter.requests).toHaveLength(1);
      expect(transcript('a1')).toEqual(['user: a user prompt', 'assistant: Next']);
      expect(backend.callsOf('complete_bot_processing')).toHaveLength(2);
    });
  });

  it('refuses prompts for a stopped or unknown agent', async () => {
    const { processor, bots } = harness([]);
    bots.add('a1', { status: 'stopped' });
    await expect(processor.submitBotPrompt(local('a1', 'hi'))).resolves.toBe(false);
    await expect(processor.submitBotPrompt(local('zz', 'hi'))).resolves.toBe(false);
    await expect(processor.processBotPrompt(local('a1', 'hi'))).rejects.toThrow('Agent a1 is stopped');
    await expect(processor.processBotPrompt(local('zz', 'hi'))).rejects.toThrow('Agent zz not found');
    expect(backend.callsOf('enqueue_bot_prompt')).toEqual([]);
  });

  describe('with chat prompts', () => {
    const chat = (prompt: string, extra = {}) => ({
      botId: 'a1',
      prompt,
      sender: 'telegram:c1:42',
      senderName: 'Ana',
      channelId: 'c1',
      chatId: 'tg:42',
      ...extra,
    });
    const outbox = () =>
      backend.sqlite.query(
        `SELECT bot_id, channel_id, chat_id, message_id, content, kind, payload_json,
                delivery_attempt_id, context_conversation_id, status
         FROM outbound_channel_messages ORDER BY created_at`,
      );
    const chatTranscript = () =>
      backend.sqlite
        .query(
          `SELECT m.role, m.content FROM messages m
           JOIN conversations c ON c.id = m.conversation_id
           JOIN sessions s ON s.id = c.session_id
           WHERE s.bot_id = 'a1' AND s.scope_key = 'c1::tg:42' ORDER BY m.sequence`,
        )
        .map((row) => `${String(row.role)}: ${String(row.content)}`);

    it("runs the turn in the chat's conversation and queues the stored answer to the outbox", async () => {
      const { processor, bots, adapter } = harness([[text('Hello Ana'), done()]]);
      bots.add('a1', {}, 'Helper');
      backend.commands.set('send_channel_typing', () => null);

      await expect(processor.submitBotPrompt(chat('hi there'))).resolves.toBe(true);

      expect(chatTranscript()).toEqual(['user: [Ana]: hi there', 'assistant: Hello Ana']);
      expect(JSON.stringify(adapter.requests[0]?.messages)).toContain('[Ana]: hi there');
      const [answer] = backend.sqlite.query(
        "SELECT id, conversation_id FROM messages WHERE role = 'assistant'",
      );
      expect(outbox()).toEqual([
        {
          bot_id: 'a1',
          channel_id: 'c1',
          chat_id: 'tg:42',
          message_id: answer?.id,
          content: null,
          kind: 'message',
          payload_json: null,
          delivery_attempt_id: null,
          context_conversation_id: answer?.conversation_id,
          status: 'pending',
        },
      ]);
      // The outbox ends the agent's processing once it has sent the answer.
      expect(backend.callsOf('complete_bot_processing')).toEqual([]);
      expect(bots.bots.get('a1')?.status).toBe('processing');
      expect(backend.callsOf('send_channel_typing')[0]).toEqual({ channelId: 'c1', chatId: 'tg:42' });
    });

    it('keeps a chat question that Data Protection could not check without its text, and tells the chat', async () => {
      const { processor, bots, adapter } = harness([], {
        prepareDataProtection: async () => {
          throw new Error('the detector stopped');
        },
      });
      bots.add('a1', { data_protection_enabled: true });
      backend.commands.set('send_channel_typing', () => null);
      await processor.submitBotPrompt(chat('my card is 4111 1111 1111 1111'));
      expect(adapter.requests).toHaveLength(0);
      const answer =
        'Data Protection is enabled for this agent, but the check failed: the detector stopped. Nothing was sent to the model.';
      expect(chatTranscript()).toEqual([
        'user: [Ana]: Data Protection could not check this prompt. Nothing was sent.',
        `assistant: ${answer}`,
      ]);
      const [stored] = backend.sqlite.query("SELECT id FROM messages WHERE role = 'assistant'");
      expect(outbox()).toEqual([expect.objectContaining({ message_id: stored?.id, status: 'pending' })]);
      expect(JSON.stringify(backend.sqlite.query('SELECT * FROM messages'))).not.toContain('4111');
    });

    it("puts the agent's extension knowledge into the model input before Data Protection checks it", async () => {
      const checked: string[] = [];
      const { processor, bots, adapter } = harness([[text('Noted'), done()]], {
        knowledgeContext: async (input) => ({
          modelInput: `# Knowledge context\nThe wiki says hi.\n\n${input.modelInput}`,
          sources: [{ sourceId: 'wiki', label: 'Team wiki', providerLabel: 'Wiki', extensionId: 'com.example.wiki' }],
        }),
        prepareDataProtection: async ({ modelInput, storedText }) => {
          checked.push(modelInput);
          return { modelInput, storedText };
        },
      });
      bots.add('a1', { data_protection_enabled: true });
      backend.commands.set('send_channel_typing', () => null);
      await processor.submitBotPrompt(chat('what does the wiki say?'));
      expect(checked).toEqual(['[Ana]: # Knowledge context\nThe wiki says hi.\n\nwhat does the wiki say?']);
      const sent = JSON.stringify(adapter.requests[0]);
      expect(sent).toContain('The wiki says hi.');
      expect(sent).toContain('Team wiki');
      expect(chatTranscript()).toEqual(['user: [Ana]: what does the wiki say?', 'assistant: Noted']);
    });

    it('goes on without the knowledge context when it fails', async () => {
      const { processor, bots, adapter, logs } = harness([[text('Still here'), done()]], {
        knowledgeContext: async () => {
          throw new Error('provider down');
        },
      });
      bots.add('a1');
      backend.commands.set('send_channel_typing', () => null);
      await processor.submitBotPrompt(chat('hello'));
      expect(logs).toContain('[bot-processor] extension knowledge context failed; continuing without it');
      expect(adapter.requests).toHaveLength(1);
      expect(chatTranscript()).toEqual(['user: [Ana]: hello', 'assistant: Still here']);
    });

    it("answers from the agent's binding when the prompt names no chat", async () => {
      const { processor, bots } = harness([[text('Bound answer'), done()]]);
      bots.add('a1', { channel_binding: { channel_id: 'c1', platform: 'telegram', chat_id: 'tg:42' } });
      backend.commands.set('send_channel_typing', () => null);
      await processor.processBotPrompt({ botId: 'a1', prompt: 'ping', origin: 'channel' });
      expect(outbox()).toEqual([expect.objectContaining({ channel_id: 'c1', chat_id: 'tg:42' })]);
    });

    it.each([
      ['an empty answer', [[text('  \n'), done()]], {}, 0],
      ['no model', [], { provider_id: null, model: null }, 1],
    ])('with %s queues only a non-blank answer, else ends the processing', async (_, script, fields, rows) => {
      const { processor, bots } = harness(script as ScriptedResponse[]);
      bots.add('a1', fields);
      backend.commands.set('send_channel_typing', () => null);
      await processor.submitBotPrompt(chat('hello'));
      expect(outbox()).toHaveLength(rows);
      expect(backend.callsOf('complete_bot_processing')).toHaveLength(1 - rows);
    });

    it('queues the model hint as a new stored answer of the chat', async () => {
      const { processor, bots } = harness([]);
      bots.add('a1', { provider_id: null, model: null });
      await processor.submitBotPrompt(chat('hello'));
      const [hint] = backend.sqlite.query("SELECT id, content FROM messages WHERE role = 'assistant'");
      expect(hint?.content).toBe(
        'This agent does not have a model yet. Use /model use <model_id> or /model list first.',
      );
      expect(outbox()).toEqual([expect.objectContaining({ message_id: hint?.id, content: null })]);
    });

    it("answers an approval command for the agent's own waiting request as its reply, without a turn", async () => {
      const registry = new BotApprovalRegistry({ grants: new SessionApprovals() });
      const decisions: string[] = [];
      registry.create({
        sessionId: 's1',
        botId: 'a1',
        conversationId: null,
        senderId: 'telegram:c1:42',
        senderName: 'Ana',
        channelId: 'c1',
        chatId: 'tg:42',
        toolCall: { id: 't1', name: 'todo_write', input: {} },
        descriptor: {
          title: 'Update the plan',
          description: 'd',
          detail: null,
          ruleKey: 'tasks.write',
          risk: 'low',
          allowLabel: 'Allow Once',
          rememberLabel: 'Allow Similar',
          denyLabel: 'Deny',
          chatAnswerAllowed: true,
        },
        resolveDecision: (decision) => decisions.push(decision),
      });
      const { processor, bots, adapter } = harness([], {
        consumeApprovalCommand: (input) => registry.consumeBotCommand(input),
      });
      bots.add('a1');
      await processor.submitBotPrompt(chat('/APPROVE'));
      expect(decisions).toEqual(['allow']);
      expect(adapter.requests).toHaveLength(0);
      expect(chatTranscript()).toEqual(['assistant: Approved. Finishing it now.']);
      expect(outbox()).toHaveLength(1);
    });

    it('records a failed queueing on the agent and ends its processing', async () => {
      const { processor, bots, logs } = harness([[text('Lost'), done()]], {
        channels: {
          ...backendChannelReplies,
          queueReply: async () => {
            throw new Error('database is locked');
          },
        },
      });
      bots.add('a1');
      backend.commands.set('send_channel_typing', () => null);
      await processor.submitBotPrompt(chat('hello'));
      expect(logs).toContain('[bot-processor] failed to queue channel response:');
      expect(backend.callsOf('set_bot_error')).toEqual([{ botId: 'a1', error: 'database is locked' }]);
      expect(backend.callsOf('complete_bot_processing')).toHaveLength(1);
    });

    it('submits every routed prompt the backend announces as a chat prompt', async () => {
      const { deps, bots, logs } = harness([[text('Routed answer'), done()]]);
      bots.add('a1');
      backend.commands.set('send_channel_typing', () => null);
      const mount = mountBotProcessor(deps);
      mounted = mount;
      await mount.ready;
      backend.emit('tarn:bot-prompt', {
        bot_id: 'a1',
        prompt: 'x'.repeat(60),
        sender: 'telegram:c1:42',
        sender_name: 'Ana',
        channel_id: 'c1',
        chat_id: 'tg:42',
        conversation_id: null,
      });
      await vi.waitFor(() => expect(outbox()).toHaveLength(1));
      expect(logs).toContain(
        `[bot-processor] received prompt for bot a1 from telegram:c1:42: "${'x'.repeat(50)}"`,
      );
      expect(backend.callsOf('enqueue_bot_prompt')[0]).toMatchObject({
        sender: 'telegram:c1:42',
        senderName: 'Ana',
        channelId: 'c1',
        chatId: 'tg:42',
      });
      mount.unmount();
      mounted = null;
      expect(backend.listenerCount('tarn:bot-prompt')).toBe(0);
    });
  });

  it('drains the prompts left in the queues at mount, and those that arrive later', async () => {
    const { deps, bots } = harness([
      [text('Left one'), done()],
      [text('Left two'), done()],
      [text('Later'), done()],
    ]);
    bots.add('a1');
    bots.add('idle');
    bots.enqueue({ botId: 'a1', prompt: 'left 1' });
    bots.enqueue({ botId: 'a1', prompt: 'left 2' });

    const mount = mountBotProcessor(deps);
    mounted = mount;
    await mount.ready;
    await vi.waitFor(() => expect(transcript('a1')).toHaveLength(4));
    expect(transcript('a1')).toEqual([
      'user: left 1',
      'assistant: Left one',
      'user: left 2',
      'assistant: Left two',
    ]);

    // A prompt another part of the backend queues (an outside MCP client) is taken up too.
    bots.enqueue({ botId: 'a1', prompt: 'later' });
    await vi.waitFor(() => expect(transcript('a1')).toHaveLength(6));
    expect(bots.bots.get('a1')?.status).toBe('ready');
    expect(backend.callsOf('dequeue_bot_prompt').filter((call) => call.botId === 'idle')).toEqual([]);

    mount.unmount();
    mounted = null;
    expect(backend.listenerCount('tarn:bot-update')).toBe(0);
  });

  describe('in the window', () => {
    /** The harness with the chat's assistant store showing the agent's window conversation. */
    async function shown(script: ScriptedResponse[], overrides: Partial<BotProcessorDeps> = {}) {
      const services = quietAssistantServices(async () => {
        throw new Error('The window runs no turn of its own here');
      }, new MemoryTurnQueue());
      const savedClarifications: Record<string, unknown>[] = [];
      services.saveClarification = async (_sessionId, record) => {
        savedClarifications.push(record as Record<string, unknown>);
      };
      const store = createAssistantStore(services);
      const run = harness(script, {
        showTurn: (turn) => store.getState().followTurn(turn),
        ...overrides,
      });
      run.bots.add('a1', {}, 'Helper');
      const conversation = await windowConversation('a1');
      await store.getState().loadMessages(conversation.id);
      const view = () => store.getState().conversations[conversation.id];
      return { ...run, store, conversation, view, savedClarifications };
    }

    it('asks a question set on the shown conversation and goes on with the answer', async () => {
      const questions = {
        title: 'Choose',
        questions: [
          {
            id: 'pick',
            type: 'single_choice',
            title: 'Pick a colour',
            options: [
              { id: 'red', label: 'Red' },
              { id: 'blue', label: 'Blue' },
            ],
          },
        ],
      };
      const { processor, conversation, view, store, savedClarifications } = await shown([
        [...toolCall('q1', 'request_clarification', questions), done('tool_use')],
        [text('Blue it is.'), done()],
      ]);
      await processor.submitBotPrompt(local('a1', 'paint it', { conversationId: conversation.id }));
      await vi.waitFor(() => expect(savedClarifications).toHaveLength(1));
      const asked = savedClarifications[0]!;
      expect(asked).toMatchObject({ conversationId: conversation.id, title: 'Choose' });
      expect(asked.assistantMessageId).toBe(view()?.messages[1]?.id);

      const requestId = String(asked.id);
      expect(
        store.getState().resolveClarificationRequest(requestId, {
          requestId,
          answers: [{ questionId: 'pick', selectedOptionIds: ['blue'] }],
        }),
      ).toBe(true);
      await vi.waitFor(() => expect(view()?.assistantState).toBe('idle'));
      expect(savedClarifications[1]).toMatchObject({ id: requestId, status: 'submitted' });
      expect(transcript('a1').at(-1)).toBe('assistant: Blue it is.');
    });

    it('shows the question at once and the answer as it streams, then lets go', async () => {
      const gate = deferred<void>();
      const { processor, conversation, view } = await shown([
        async (request) => {
          request.onEvent(text('Checking '));
          await gate.promise;
          request.onEvent(text('done.'));
          request.onEvent(done());
        },
      ]);
      await processor.submitBotPrompt(local('a1', 'check it', { conversationId: conversation.id }));
      await vi.waitFor(() =>
        expect(view()?.messages.map((message) => message.content)).toEqual([
          'check it',
          'Checking ',
        ]),
      );
      expect(view()?.assistantState).toBe('streaming');

      gate.resolve();
      await vi.waitFor(() => expect(view()?.assistantState).toBe('idle'));
      expect(view()?.messages.map((message) => message.content)).toEqual(['check it', 'Checking done.']);
      expect(transcript('a1')).toEqual(['user: check it', 'assistant: Checking done.']);
    });

    it('adds the error of a failed model answer to the shown answer', async () => {
      const { processor, conversation, view } = await shown([
        [text('Half'), { type: 'error', message: 'Upstream broke' }],
      ]);
      await processor.submitBotPrompt(local('a1', 'go', { conversationId: conversation.id }));
      await vi.waitFor(() => expect(backend.callsOf('complete_bot_processing')).toHaveLength(1));
      expect(view()?.assistantState).toBe('idle');
      expect(view()?.messages[1]?.content).toBe('Half\n\n**Error:** Upstream broke');
    });

    it("stops the agent's turn from the conversation's stop", async () => {
      const started = deferred<void>();
      const { processor, conversation, view, store, bots } = await shown([
        hangAfter([text('Partial')], () => started.resolve()),
      ]);
      await processor.submitBotPrompt(local('a1', 'long job', { conversationId: conversation.id }));
      await started.promise;
      await store.getState().stopTurn(conversation.id);

      expect(view()).toMatchObject({ assistantState: 'idle', abortController: null });
      expect(view()?.messages[1]).toMatchObject({ content: 'Partial', cancelled: true });
      await vi.waitFor(() => expect(backend.callsOf('complete_bot_processing')).toHaveLength(1));
      expect(bots.bots.get('a1')).toMatchObject({ status: 'ready', last_error: null });
    });
  });

  it('reloads the agents after every prompt', async () => {
    const reloadBots = vi.fn(async () => undefined);
    const { processor, bots } = harness(
      [
        [text('One'), done()],
        [text('Two'), done()],
      ],
      { reloadBots },
    );
    bots.add('a1');
    await processor.submitBotPrompt(local('a1', 'first'));
    await processor.submitBotPrompt(local('a1', 'second'));
    expect(reloadBots).toHaveBeenCalledTimes(2);
  });

  it.each([
    { fresh: true, conversations: 2, archived: 1 },
    { fresh: false, conversations: 1, archived: 0 },
  ])(
    'a phone prompt asking for a fresh conversation: $fresh gives $conversations conversations',
    async ({ fresh, conversations, archived }) => {
      const { processor, bots } = harness([
        [text('One'), done()],
        [text('Two'), done()],
      ]);
      bots.add('a1');
      const phone = (prompt: string, freshConversation: boolean) => ({
        botId: 'a1',
        prompt,
        origin: 'remote' as const,
        freshConversation,
        remote: { requestId: prompt, mobileDeviceId: 'd1' },
      });
      await processor.processBotPrompt(phone('first', false));
      await processor.processBotPrompt(phone('second', fresh));

      const sessions = backend.sqlite.query(
        'SELECT s.scope_key, s.status FROM sessions s ORDER BY s.created_at, s.rowid',
      );
      expect(sessions).toHaveLength(conversations);
      expect(sessions.every((session) => session.scope_key === 'remote::d1::a1')).toBe(true);
      expect(sessions.filter((session) => session.status === 'archived')).toHaveLength(archived);
    },
  );
});
