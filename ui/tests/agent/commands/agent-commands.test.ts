// The built-in commands typed to an agent: the dispatcher's replies, the goal prompts in the
// agent's queue, and the continuation after the agent's turns.
import { describe, expect, it } from 'vitest';
import { toInstalledSkill } from '../../../src/skills/installed-skills';
import {
  dispatchAgentCommand,
  type AgentCommandContext,
  type AgentCommandConversation,
  type AgentCommandDeps,
  type ModelSelection,
} from '../../../src/agent/commands/agent-commands';
import { parseBuiltinCommand } from '../../../src/agent/commands/command-table';
import type { GoalJudgement } from '../../../src/agent/goal/judge';
import {
  continueAgentGoalAfterTurn,
  type AgentQueuedPrompt,
} from '../../../src/agent/goal/agent-goal';
import { goalOf, newGoal, withGoal } from '../../../src/agent/goal/standing-goal';
import type {
  ManualCompactionRequest,
  ManualCompactionResult,
} from '../../../src/agent/session/manual-compaction';
import type { SideReplyRequest } from '../../../src/agent/side-reply/side-reply';
import type { ChatProtection } from '../../../src/data-protection/task-deps-protection';
import { abortErrorLike } from '../../support/scripted-adapter';
import { emptySessionState, type SessionState } from '../../../src/data/session-state';
import { testProvider } from '../../support/session-turn-deps';

const provider = testProvider('p1', 'Fake');
const NOW = '2026-01-02T03:04:05.000Z';

function agent(
  options: {
    conversation?: boolean;
    model?: boolean;
    verdicts?: GoalJudgement[];
    models?: Record<string, string[]>;
  } = {},
) {
  const sessions = new Map<string, SessionState>();
  const queued: AgentQueuedPrompt[] = [];
  const purged: string[][] = [];
  const drains: [string, boolean][] = [];
  const warnings: string[] = [];
  const made: string[] = [];
  const asked: SideReplyRequest[] = [];
  const askedUnder: ChatProtection[] = [];
  const compactions: ManualCompactionRequest[] = [];
  const chosen: [string | null, ModelSelection][] = [];
  const models = options.models ?? { p1: ['fake-chat', 'fake-large'] };
  let compaction: () => Promise<ManualCompactionResult> = async () => {
    throw new Error('No compaction expected');
  };
  const world = { userWaiting: false, purgeFails: false };
  const verdicts = [...(options.verdicts ?? [])];
  const scoped: AgentCommandConversation = {
    id: 'scope-chat',
    sessionId: 'scope-session',
    providerId: null,
    model: null,
    workspacePath: '/agents/helper',
  };
  const deps: AgentCommandDeps = {
    goals: {
      sessions: {
        read: async (id) => sessions.get(id) ?? null,
        async update(id, change) {
          const next = change(sessions.get(id) ?? emptySessionState());
          sessions.set(id, next);
          return next;
        },
      },
      judge: async () => verdicts.shift() ?? { verdict: 'continue', reason: 'More to do.' },
      now: () => NOW,
      backend: {
        async enqueue(prompt) {
          queued.push(prompt);
          return true;
        },
        async purgeGoalPrompts(botId, conversationId, sessionId) {
          if (world.purgeFails) throw new Error('gone');
          purged.push([botId, conversationId, sessionId]);
        },
        hasPendingUserPrompt: async () => world.userWaiting,
      },
      queued: (botId, accepted) => drains.push([botId, accepted]),
      warn: (message) => warnings.push(message),
    },
    readSession: async (id) => {
      const state = sessions.get(id);
      return state ? { status: 'active', state } : null;
    },
    async scopeConversation(_, seed) {
      made.push(`scope ${seed}`);
      return scoped;
    },
    async resetScopeConversation(_, seed, selection) {
      made.push(`reset ${seed} ${selection?.model ?? 'none'}`);
      return { ...scoped, id: 'fresh-chat', sessionId: 'fresh-session' };
    },
    async sideReply(request, protects) {
      asked.push(request);
      askedUnder.push(protects);
      request.onEvent?.({ type: 'text_delta', delta: 'Friday.' });
      return { text: 'Friday.', reasoning: '', usage: { inputTokens: 0, outputTokens: 0 }, finishReason: 'stop' };
    },
    compact(request) {
      compactions.push(request);
      return compaction();
    },
    flags: () => ({ contextSaver: true, rideruvAdur: false }),
    finishPlaybookRefinement: async ({ conversationId, sessionId }) => `Finished ${conversationId} ${sessionId}.`,
    listSkills: async (workspacePath) => [
      toInstalledSkill({
        dirPath: `${workspacePath}/.agents/skills/pdf`,
        source: 'project',
        skillContent: '---\nname: pdf-tools\ndescription: Work with PDF files\n---\n',
        enabled: true,
      }),
    ],
    models: {
      listModels: async (listed) => models[listed.id] ?? [],
      pending: new Map(),
      removeLocalModel: async (model) => `Removed ${model}.`,
      installLocalModel: async (request) => `Installed ${request}.`,
      recommendLocalModel: async () => 'Gemma 4 is the best default for this computer.',
    },
    ai: {
      detect: async () => ({ services: [] }),
      listModels: async () => ({ provider_type: 'llamacpp', models: [] }),
      control: async () => {
        throw new Error('not used');
      },
      record: async () => undefined,
    },
    async chooseModel(chosenIn, selection) {
      if (selection.model === 'broken') throw new Error('The agent record is locked.');
      chosen.push([chosenIn.conversation?.id ?? null, selection]);
    },
    warn: (message) => warnings.push(message),
  };
  const context: AgentCommandContext = {
    botId: 'bot-1',
    bot: {
      name: 'Helper',
      providerId: options.model === false ? null : 'p1',
      model: options.model === false ? null : 'fake-chat',
      workspacePath: '/agents/helper',
      runtimeId: 'container',
      approvalMode: 'full',
      workingStyleLabel: null,
      terminalAccess: true,
      webAccess: false,
      bindingPlatform: 'telegram',
    },
    scopeKey: 'tg-1::42',
    origin: 'chat',
    conversation:
      options.conversation === false
        ? null
        : { id: 'c1', sessionId: 's1', providerId: null, model: null, workspacePath: null },
    sender: 'tg:7',
    senderName: 'Ada',
    channelId: 'tg-1',
    chatId: '42',
    customInstructions: null,
    providers: [provider],
    dataProtection: { prompts: false, toolOutputs: false },
  };
  const run = (text: string, extra: Partial<AgentCommandContext> = {}) =>
    dispatchAgentCommand(deps, { ...context, ...extra }, parseBuiltinCommand(text)!);
  const compactWith = (outcome: () => Promise<ManualCompactionResult>) => {
    compaction = outcome;
  };
  return {
    deps,
    context,
    sessions,
    queued,
    purged,
    drains,
    warnings,
    made,
    asked,
    askedUnder,
    compactions,
    chosen,
    compactWith,
    world,
    run,
  };
}

describe('goal commands for agents', () => {
  it('sets a goal: purges old goal prompts and queues the goal text as the first goal prompt', async () => {
    const bot = agent();
    const answer = await bot.run('/goal Publish the notes');
    expect(answer.content).toBe(
      'Goal set (42-turn budget): Publish the notes\nTarn will keep working after each turn until the goal is done, paused, cleared, blocked, or the budget runs out.',
    );
    expect(answer.conversationId).toBe('c1');
    expect(answer.localReply?.title).toBe('Goal set');
    expect(bot.purged).toEqual([['bot-1', 'c1', 's1']]);
    expect(bot.queued).toEqual([
      {
        botId: 'bot-1',
        prompt: 'Publish the notes',
        sender: 'tg:7',
        senderName: 'Ada',
        channelId: 'tg-1',
        chatId: '42',
        conversationId: 'c1',
        metadata: { kind: 'goal', sessionId: 's1', goalCreatedAt: NOW, goal: 'Publish the notes' },
      },
    ]);
    expect(bot.drains).toEqual([['bot-1', true]]);
    expect(goalOf(bot.sessions.get('s1')!)).toMatchObject({ status: 'active', maxTurns: 42 });
  });

  it('sets a goal in the scope’s conversation when none is active, and needs a model', async () => {
    const bot = agent({ conversation: false });
    await bot.run('/goal Tidy the inbox');
    expect(bot.made).toEqual(['scope Tidy the inbox']);
    expect(bot.queued[0]).toMatchObject({ conversationId: 'scope-chat' });

    const without = agent({ model: false });
    expect((await without.run('/goal Tidy the inbox')).content).toBe(
      'This agent does not have a model yet. Use /model use <model_id> or /model list first.',
    );
    expect(without.queued).toEqual([]);
  });

  it('answers the other goal commands in chat text', async () => {
    const bot = agent();
    const replies: string[] = [];
    const say = async (text: string) => replies.push((await bot.run(text)).content);
    for (const text of ['/goal', '/goal pause', '/goal resume', '/goal limit 3', '/goal clear']) {
      await say(text);
    }
    bot.sessions.set(
      's1',
      withGoal(emptySessionState(), { ...newGoal('Ship it', 'then'), turnsUsed: 2, maxTurns: 9 }),
    );
    for (const text of [
      '/goal status',
      '/goal limit 5',
      '/goal pause',
      '/goal status',
      '/goal resume',
      '/goal limit 0',
      '/goal limit 1',
      '/goal clear',
    ]) {
      await say(text);
    }
    expect(replies).toEqual([
      'Set one with /goal <text>.',
      'No goal set.',
      'No goal to resume.',
      'No active goal.',
      'No active goal.',
      'Ship it\n2/9 turns',
      'Goal limit updated: 2/5 turns - Ship it',
      'Goal paused: Ship it',
      'Ship it\n2/5 turns - user-paused',
      'Goal resumed: Ship it\nSend a prompt to continue the loop.',
      'Goal limit must be at least 1 turn.',
      'Goal limit updated: 0/1 turns - Ship it',
      'Goal cleared.',
    ]);
    // Clear (with or without a goal) and pause purge; a limit that leaves the goal active does not.
    expect(bot.purged).toEqual([
      ['bot-1', 'c1', 's1'],
      ['bot-1', 'c1', 's1'],
      ['bot-1', 'c1', 's1'],
    ]);
  });

  it('needs a conversation for pause, resume, clear and limit; a purge failure only logs', async () => {
    const bot = agent({ conversation: false });
    expect((await bot.run('/goal pause')).content).toBe(
      'No active conversation is available for /goal yet.',
    );
    const other = agent();
    other.world.purgeFails = true;
    other.sessions.set('s1', withGoal(emptySessionState(), newGoal('Ship it', 'then')));
    expect((await other.run('/goal pause')).content).toBe('Goal paused: Ship it');
    expect(other.warnings).toEqual(['[bot-processor] failed to purge queued goal prompts']);
  });
});

describe('the agent’s goal after a turn', () => {
  const origin = { botId: 'bot-1', sender: 'tg:7', senderName: 'Ada', channelId: 'tg-1', chatId: '42' };
  const turn = {
    sessionId: 's1',
    conversationId: 'c1',
    answer: 'Half done.',
    provider,
    model: 'fake-chat',
  };

  it('queues the continuation as a goal prompt until the judge says done', async () => {
    const bot = agent({
      verdicts: [
        { verdict: 'continue', reason: 'Half.' },
        { verdict: 'done', reason: 'All.' },
      ],
    });
    bot.sessions.set('s1', withGoal(emptySessionState(), newGoal('Ship it', 'then')));
    await continueAgentGoalAfterTurn(bot.deps.goals, origin, turn);
    expect(bot.queued).toHaveLength(1);
    expect(bot.queued[0]!.prompt).toContain('[Continuing toward your standing goal]\nGoal: Ship it');
    expect(bot.queued[0]!.metadata).toEqual({
      kind: 'goal',
      sessionId: 's1',
      goalCreatedAt: 'then',
      goal: 'Ship it',
    });
    await continueAgentGoalAfterTurn(bot.deps.goals, origin, turn);
    expect(bot.queued).toHaveLength(1);
    expect(bot.sessions.get('s1')!.goal).toBeNull();
  });

  it('leaves the goal alone for a blank answer or a waiting user prompt', async () => {
    const bot = agent();
    bot.sessions.set('s1', withGoal(emptySessionState(), newGoal('Ship it', 'then')));
    await continueAgentGoalAfterTurn(bot.deps.goals, origin, { ...turn, answer: '  ' });
    bot.world.userWaiting = true;
    await continueAgentGoalAfterTurn(bot.deps.goals, origin, turn);
    expect(bot.queued).toEqual([]);
    expect(goalOf(bot.sessions.get('s1')!)?.turnsUsed).toBe(0);
  });

  it('pauses the goal when the budget runs out and queues nothing', async () => {
    const bot = agent();
    bot.sessions.set(
      's1',
      withGoal(emptySessionState(), { ...newGoal('Ship it', 'then'), maxTurns: 1 }),
    );
    await continueAgentGoalAfterTurn(bot.deps.goals, origin, turn);
    expect(bot.queued).toEqual([]);
    expect(goalOf(bot.sessions.get('s1')!)).toMatchObject({
      status: 'paused',
      pausedReason: 'turn budget exhausted (1/1)',
    });
  });
});

describe('the other commands for agents', () => {
  it('answers help with the approval commands, and status for the chat', async () => {
    const bot = agent();
    bot.sessions.set('s1', { ...emptySessionState(), turnCount: 2 });
    const help = await bot.run('/help');
    expect(help.localReply?.title).toBe('Quick actions');
    expect(help.content.split('\n').at(-1)).toBe('- /deny [code] stops it.');
    const status = await bot.run('/status');
    expect(status.localReply?.title).toBe('Agent status');
    expect(status.content).toBe(
      [
        'Helper right now',
        'Model: Fake • fake-chat',
        'Workspace: /agents/helper',
        'Working Style: Balanced',
        'Runs in: container',
        'Terminal access: On',
        'Web access: Off',
        'Output Trimming: On',
        'Rideruv Adur: Off',
        'Approval style: Full trust',
        'Channel: telegram • 42',
        'Session: Active • 2 turns',
        'Quick actions: /new, /status, /goal status, /ai status, /model list, /model use <id>, /list-skills, /recap, /help, /btw <question>, /approve [code], /approve-all, /deny [code]',
      ].join('\n'),
    );
  });

  it('starts a fresh session, recaps, and lists the installed skills', async () => {
    const bot = agent();
    expect(await bot.run('/new')).toEqual({
      content: 'Started a fresh session for this agent.',
      conversationId: 'fresh-chat',
      selection: { providerId: 'p1', model: 'fake-chat' },
      localReply: {
        command: 'new',
        title: 'Fresh session',
        content: 'Started a fresh session for this agent.',
      },
    });
    expect(bot.made).toEqual(['reset Fresh session fake-chat']);
    expect((await bot.run('/recap', { conversation: null })).content).toBe(
      'Helper recap\nDone\n- Nothing yet.\nNext\n- Start with a question or task.\nWatchouts\n- No session yet.',
    );
    expect((await bot.run('/list-skills')).content).toBe(
      'Installed skills (1)\n- pdf-tools (project): Work with PDF files',
    );
  });

  it('finishes the active conversation\'s Auto Refine run on its card', async () => {
    const bot = agent();
    expect(await bot.run('/playbook-finish-refinement')).toMatchObject({
      localReply: { command: 'playbook-finish-refinement', title: 'Auto Refine' },
    });
    expect((await bot.run('/playbook-finish-refinement', { conversation: null })).content).toBe('Finished null null.');
  });

  it('answers a side question with the sender named, recording it in the session', async () => {
    const bot = agent();
    const cards: string[] = [];
    const answer = await bot.run('/btw When is the release?', {
      origin: 'local',
      reply: (_, card) => cards.push(card.content),
    });
    expect(answer.content).toBe('Friday.');
    expect(bot.made).toEqual(['scope When is the release?']);
    expect(bot.asked[0]).toMatchObject({
      question: '[Ada]: When is the release?',
      conversationId: 'scope-chat',
      model: 'fake-chat',
      assignmentId: 'side_reply',
    });
    expect(cards).toEqual(['Friday.']);
    expect(bot.sessions.get('scope-session')!.activity.map((entry) => entry.title)).toEqual([
      'Answered a side question',
    ]);
    expect((await bot.run('/btw')).content).toBe('Use `/btw <question>` for a side question.');
  });

  it("asks the side question and compacts under the chat's protection", async () => {
    const bot = agent();
    const dataProtection = { prompts: true, toolOutputs: true };
    bot.compactWith(async () => compacted({ compacted: true, summary: 'Done so far.' }));
    await bot.run('/btw When is the release?', { dataProtection });
    await bot.run('/compact', { dataProtection });
    expect(bot.askedUnder).toEqual([dataProtection]);
    expect(bot.compactions).toEqual([expect.objectContaining({ dataProtectionToolOutputsEnabled: true })]);
  });

  it('turns a failure into the reply instead of throwing', async () => {
    const bot = agent();
    bot.deps.resetScopeConversation = async () => {
      throw new Error('The database is locked.');
    };
    expect(await bot.run('/new')).toMatchObject({
      content: 'The database is locked.',
      localReply: { title: 'Fresh session', error: 'The database is locked.' },
    });
  });
});

const compacted = (change: Partial<ManualCompactionResult>): ManualCompactionResult => ({
  sessionId: 's1',
  compacted: false,
  summary: null,
  inlineMessage: null,
  historyEntry: null,
  skippedReason: null,
  estimatedPromptTokens: 900,
  contextWindowTokens: 200_000,
  promptBudgetTokens: 150_000,
  compactAtTokens: 120_000,
  compactToTokens: 75_000,
  liveMessageCount: 4,
  ...change,
});

describe('/compact for agents', () => {
  it.each<[string, () => Promise<ManualCompactionResult>, string, string]>([
    [
      'compacted',
      async () => compacted({ compacted: true, summary: 'Done so far.' }),
      'Context summary saved',
      'Older messages were summarized for future replies.\nThe saved summary is visible inline in chat and in Activity.',
    ],
    [
      'nothing eligible',
      async () => compacted({ skippedReason: 'no_eligible_messages' }),
      'Context unchanged',
      'Nothing needed summarizing yet. Vesk Tarn waits until there is enough older history to summarize.',
    ],
    [
      'no useful summary',
      async () => compacted({ skippedReason: 'empty_summary' }),
      'Context unchanged',
      'Nothing needed summarizing yet. No useful summary was produced, so the chat was left unchanged.',
    ],
    [
      'stopped',
      async () => {
        throw abortErrorLike();
      },
      'Context summary stopped',
      'Context summarization was stopped. The chat was left unchanged.',
    ],
    [
      'failed',
      async () => {
        throw new Error('The summary model is offline.');
      },
      'Context summary failed',
      'The summary model is offline.',
    ],
  ])('replies when %s', async (_, outcome, title, reply) => {
    const bot = agent();
    bot.compactWith(outcome);
    const answer = await bot.run('/compact');
    expect(answer.content).toBe(reply);
    expect(answer.conversationId).toBe('c1');
    expect(answer.localReply?.title).toBe(title);
    expect(bot.compactions).toEqual([
      expect.objectContaining({
        conversationId: 'c1',
        providerConfig: provider,
        model: 'fake-chat',
        workspacePath: '/agents/helper',
        allowShellAccess: true,
        allowWebAccess: false,
      }),
    ]);
  });

  it('shows the progress card for a local prompt', async () => {
    const bot = agent();
    bot.compactWith(async () => compacted({ skippedReason: 'no_eligible_messages' }));
    const cards: [string, string, boolean | undefined][] = [];
    await bot.run('/compact', {
      origin: 'local',
      reply: (id, card) => cards.push([id, card.content, card.isStreaming]),
    });
    expect(cards).toEqual([
      [
        'c1',
        'Vesk Tarn is summarizing older messages. You can keep typing, but sending is paused until this finishes.',
        true,
      ],
    ]);
  });

  it('runs a local prompt\'s compaction as the conversation\'s turn, which can stop it', async () => {
    const bot = agent();
    bot.compactWith(
      () =>
        new Promise((_, reject) =>
          bot.compactions[0]!.signal!.addEventListener('abort', () => reject(abortErrorLike())),
        ),
    );
    const held: string[] = [];
    const controller = new AbortController();
    const answer = await bot.run('/compact', {
      origin: 'local',
      hold(conversationId, work) {
        held.push(conversationId);
        const running = work(controller.signal);
        controller.abort();
        return running;
      },
    });
    expect(held).toEqual(['c1']);
    expect(bot.compactions[0]!.signal).toBe(controller.signal);
    expect(answer).toMatchObject({
      content: 'Context summarization was stopped. The chat was left unchanged.',
      localReply: { title: 'Context summary stopped' },
    });
  });

  it('needs an active conversation and a model', async () => {
    const withoutChat = agent({ conversation: false });
    expect(await withoutChat.run('/compact')).toEqual({
      content: 'No active conversation is available to compact yet.',
      localReply: {
        command: 'compact',
        title: 'Context summary',
        content: '',
        error: 'No active conversation is available to compact yet.',
      },
    });
    const withoutModel = agent({ model: false });
    expect((await withoutModel.run('/compact')).content).toBe(
      'This agent does not have a model yet. Use /model use <model_id> or /model list first.',
    );
    expect([...withoutChat.compactions, ...withoutModel.compactions]).toEqual([]);
  });
});

describe('model commands for agents', () => {
  const second = testProvider('p2', 'Second');

  it('makes a chosen model the agent’s and the active conversation’s', async () => {
    const bot = agent();
    expect(await bot.run('/model use fake-large')).toEqual({
      content: 'This agent now uses Fake - fake-large.',
      conversationId: 'c1',
      selection: { providerId: 'p1', model: 'fake-large' },
      localReply: {
        command: 'model',
        title: 'Model updated',
        content: 'This agent now uses Fake - fake-large.',
      },
    });
    expect(bot.chosen).toEqual([['c1', { providerId: 'p1', model: 'fake-large' }]]);

    const alone = agent();
    const answer = await alone.run('/model use p1:fake-chat', { conversation: null });
    expect(answer.conversationId).toBeUndefined();
    expect(answer.selection).toEqual({ providerId: 'p1', model: 'fake-chat' });
    expect(alone.chosen).toEqual([[null, { providerId: 'p1', model: 'fake-chat' }]]);
  });

  it('lists the models as text, and chooses a model even without a current one', async () => {
    const bot = agent({ model: false, models: { p1: ['fake-chat'], p2: ['other'] } });
    const listing = await bot.run('/models', { providers: [second, provider] });
    expect(listing.content).toBe(
      [
        'Available models',
        'Showing 2 models across 2 providers.',
        'Use /model use <model_id> or /model use <provider_id>:<model_id>.',
        '',
        'Fake (p1)',
        '- fake-chat',
        '',
        'Second (p2)',
        '- other',
      ].join('\n'),
    );
    expect(listing.localReply?.title).toBe('Available models');
    expect((await bot.run('/model use other', { providers: [second, provider] })).content).toBe(
      'This agent now uses Second - other.',
    );
  });

  it('keeps an ambiguous choice to the chat it was made in', async () => {
    const bot = agent({ models: { p1: ['fake-chat'], p2: ['fake-chat'] } });
    const providers = [provider, second];
    const listed = await bot.run('/model use fake-chat', { providers });
    expect(listed.localReply?.title).toBe('Choose a model');
    expect(listed.content).toBe(
      'I found 2 matches for `fake-chat`.\nReply with `/model use 1` or the full id below.\n1. p1:fake-chat\n2. p2:fake-chat',
    );
    expect((await bot.run('/model use 2', { providers, scopeKey: 'tg-1::99' })).content).toBe(
      'That number does not match any pending model choices. Run `/model use <model_id>` or `/model list` first.',
    );
    expect((await bot.run('/model use 2', { providers })).content).toBe(
      'This agent now uses Second - fake-chat.',
    );
    expect(bot.chosen).toEqual([['c1', { providerId: 'p2', model: 'fake-chat' }]]);
  });

  it('answers a failed choice with its error', async () => {
    const bot = agent({ models: { p1: ['broken'] } });
    expect(await bot.run('/model use broken')).toEqual({
      content: 'The agent record is locked.',
      localReply: {
        command: 'model',
        title: 'Available models',
        content: '',
        error: 'The agent record is locked.',
      },
    });
  });
});

describe('the tool access of an agent’s command turns', () => {
  it.each([
    { terminalAccess: false, webAccess: true },
    { terminalAccess: true, webAccess: false },
  ])('follows the agent’s settings: $terminalAccess shell, $webAccess web', async (access) => {
    const bot = agent();
    bot.compactWith(async () => compacted({ compacted: true, summary: 'Done so far.' }));
    await bot.run('/compact', { bot: { ...bot.context.bot, ...access } });
    expect(bot.compactions).toEqual([
      expect.objectContaining({
        allowShellAccess: access.terminalAccess,
        allowWebAccess: access.webAccess,
      }),
    ]);
  });
});
