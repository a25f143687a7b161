// The built-in commands: reading a typed text, and each answer's text in the window.
import { describe, expect, it } from 'vitest';
import { type InstalledSkill, toInstalledSkill } from '../../../src/skills/installed-skills';
import type { CommandReply } from '../../../src/agent/assistant/conversation-views';
import {
  parseBuiltinCommand,
  parseSlashCommand,
} from '../../../src/agent/commands/command-table';
import { helpText } from '../../../src/agent/commands/help-text';
import { recapText } from '../../../src/agent/commands/recap';
import { statusLines, type StatusInput } from '../../../src/agent/commands/status-text';
import {
  runWindowCommand,
  type StoredSession,
  type WindowCommandDeps,
} from '../../../src/agent/commands/window-commands';
import { CHAT_COMMAND_NAMES } from '../../../src/agent/send/chat-commands';
import type { ManualCompactionResult } from '../../../src/agent/session/manual-compaction';
import {
  emptySessionState,
  type PromptUsageRecord,
  type SessionState,
} from '../../../src/data/session-state';
import { abortErrorLike } from '../../support/scripted-adapter';
import { testProvider } from '../../support/session-turn-deps';

describe('reading a slash command', () => {
  it.each([
    ['/help', { name: 'help', args: '' }],
    ['   /HeLp   ', { name: 'help', args: '' }],
    ['/goal    Ship  the notes  ', { name: 'goal', args: 'Ship  the notes' }],
    ['/goal\tstatus', { name: 'goal', args: 'status' }],
    ['/btw\nwhat\nnow?', { name: 'btw', args: 'what\nnow?' }],
    ['/list-skills', { name: 'list-skills', args: '' }],
    ['/my_tool-2 x', { name: 'my_tool-2', args: 'x' }],
    ['/2fast', null],
    ['/', null],
    ['/ help', null],
    ['help', null],
    ['/help!', null],
    ['say /help', null],
  ])('reads %j', (text, parsed) => {
    expect(parseSlashCommand(text)).toEqual(parsed);
  });

  it.each([
    ['/NEW', 'new'],
    ['/models list', 'model'],
    ['/Model use x', 'model'],
    ['/goal', 'goal'],
    ['/playbook-finish-refinement', 'playbook-finish-refinement'],
    ['/deploy now', null],
    ['/newer', null],
    ['/help-me', null],
  ])('finds the built-in command of %j', (text, name) => {
    expect(parseBuiltinCommand(text)?.command.name ?? null).toBe(name);
  });

  it('tells the model about every command the pipeline answers', () => {
    expect(CHAT_COMMAND_NAMES).toEqual([
      'new',
      'help',
      'status',
      'ai',
      'model',
      'list-skills',
      'recap',
      'compact',
      'goal',
      'btw',
      'playbook-finish-refinement',
    ]);
  });
});

const WINDOW_HELP = [
  'Quick actions',
  '- /new: Start fresh without changing the agent or model setup.',
  '- /help: Show the built-in commands available here.',
  '- /status: Show the current session, model, and access summary.',
  '- /ai status|start|stop|restart|repair: Check or fix the local AI service.',
  '- /model list|use|install|remove|recommend: Browse, choose, install, or remove models.',
  '- /list-skills: List the skills currently installed in your personal and workspace libraries.',
  '- /recap: Summarize what has happened, what is next, and anything to watch.',
  '- /compact: Force context compaction now and show what was condensed.',
  '- /goal <text>|status|pause|resume|clear|limit <turns>: Set or manage a standing goal that continues across turns.',
  '- /btw <question>: Ask a side question using the current context without changing the main session.',
];
const BROWSE = '- Type / to browse built-in actions, model commands, your shortcuts, and skills.';

describe('the help text', () => {
  it('lists the visible commands, and for agents the approval commands', () => {
    expect(helpText({ approvals: false, refinementActive: false })).toBe(
      [...WINDOW_HELP, BROWSE].join('\n'),
    );
    expect(helpText({ approvals: true, refinementActive: true })).toBe(
      [
        ...WINDOW_HELP,
        '- /playbook-finish-refinement: Finish the active Auto Refine run and draft a refinement review.',
        BROWSE,
        '- When I am waiting on approval: /approve [code] lets this one action go through.',
        '- /approve-all approves similar requests in this session.',
        '- /deny [code] stops it.',
      ].join('\n'),
    );
  });
});

function sessionWith(change: Partial<SessionState>): SessionState {
  return { ...emptySessionState(), ...change };
}

const activity = (title: string, status: 'completed' | 'failed', detail: string | null = null) => ({
  id: title,
  kind: 'command' as const,
  commandName: 'btw',
  title,
  detail,
  status,
  tone: 'conversation' as const,
  createdAt: '2026-01-01T00:00:00.000Z',
});

describe('the recap', () => {
  it('starts without a session', () => {
    expect(recapText('Agent recap', null)).toBe(
      'Agent recap\nDone\n- Nothing yet.\nNext\n- Start with a question or task.\nWatchouts\n- No session yet.',
    );
  });

  it('says there is nothing yet in an empty session', () => {
    expect(recapText('Recap', emptySessionState())).toBe(
      'Recap\nDone\n- No recent activity yet.\nNext\n- No open tasks right now.\nWatchouts\n- Nothing special to watch right now.',
    );
  });

  it('lists the three newest activities, three open tasks and what to watch', () => {
    const state = sessionWith({
      activity: [
        activity('Oldest', 'completed'),
        activity('Answered a side question', 'completed', 'When?'),
        activity('Side question failed', 'failed', 'Why?'),
        activity('Ran Shortcut', 'completed'),
      ],
      tasks: [
        { id: '1', title: 'Write tests', status: 'completed', detail: null },
        { id: '2', title: 'Fix the build', status: 'in_progress', detail: null },
        { id: '3', title: 'Deploy', status: 'waiting_on_approval', detail: null },
        { id: '4', title: 'Pick a name', status: 'waiting_on_user', detail: null },
        { id: '5', title: 'Later', status: 'pending', detail: null },
      ],
      contextSummary: 'summary',
      shell: { cwd: '/work/app' },
    });
    expect(recapText('Recap', state)).toBe(
      [
        'Recap',
        'Done',
        '- Did ran shortcut',
        '- Tried side question failed: Why?',
        '- Did answered a side question: When?',
        'Next',
        '- Continue: Fix the build',
        '- Waiting for approval: Deploy',
        '- Waiting on you: Pick a name',
        'Watchouts',
        '- Earlier work has been condensed to keep this session focused.',
        '- Current terminal folder: /work/app',
      ].join('\n'),
    );
  });

  it.each([
    ['blocked', '- Blocked: T'],
    ['failed', '- Needs retry: T'],
    ['pending', '- Next: T'],
  ] as const)('names a %s task', (status, line) => {
    const state = sessionWith({ tasks: [{ id: '1', title: 'T', status, detail: null }] });
    expect(recapText('Recap', state).split('\n')[4]).toBe(line);
  });
});

const baseStatus: StatusInput = {
  title: 'This chat right now',
  providerName: 'Fake',
  model: 'fake-chat',
  workspacePath: '/work/app',
  workingStyleLabel: null,
  terminalAccess: true,
  webAccess: true,
  outputTrimming: false,
  rideruvAdur: false,
  session: null,
  quickActions: ['/new', '/help'],
};

describe('the status', () => {
  it('shows a chat without a session', () => {
    expect(
      statusLines({ ...baseStatus, model: null, workspacePath: null, zividuzEduze: 'Off' }),
    ).toEqual([
      'This chat right now',
      'Model: Fake',
      'Workspace: None yet',
      'Working Style: Balanced',
      'Terminal access: On',
      'Web access: On',
      'Output Trimming: Off',
      'Rideruv Adur: Off',
      'Zividuz Eduze: Off',
      'Session: Not started yet',
      'Quick actions: /new, /help',
    ]);
  });

  it('shows an agent with its session, budget, goal and savings', () => {
    const state = sessionWith({
      turnCount: 1,
      contextSummary: 'earlier',
      shell: { cwd: '/work/app/src' },
      contextSaver: {
        optimizedCommands: 3,
        estimatedInputTokens: 0,
        estimatedOutputTokens: 0,
        estimatedSavedTokens: 12_345,
      },
      promptUsage: {
        updatedAt: 'now',
        source: 'runtime',
        sourceDetail: 'probe',
        contextWindowTokens: 1_048_576,
        reservedOutputTokens: 8000,
        promptBudgetTokens: 200_000,
        compactAtTokens: 150_000,
        compactToTokens: 90_000,
        estimatedPromptTokens: 950,
        estimatedLiveContextTokens: 0,
        liveMessageCount: 0,
        lastInputTokens: null,
        lastOutputTokens: null,
        calibrationFactor: null,
        breakdown: null,
      },
      goal: {
        goal: 'Ship it',
        status: 'paused',
        turnsUsed: 2,
        maxTurns: 2,
        pausedReason: 'turn budget exhausted (2/2)',
      },
    });
    expect(
      statusLines({
        ...baseStatus,
        title: 'Helper right now',
        providerName: null,
        workingStyleLabel: 'Careful',
        runtime: null,
        terminalAccess: false,
        webAccess: false,
        outputTrimming: true,
        rideruvAdur: true,
        approvalMode: 'guided',
        channel: 'telegram • 42',
        session: { status: 'archived', state },
      }),
    ).toEqual([
      'Helper right now',
      'Model: fake-chat',
      'Workspace: /work/app',
      'Working Style: Careful',
      'Runs in: host',
      'Terminal access: Off',
      'Web access: Off',
      'Output Trimming: On',
      'Rideruv Adur: On (on-demand)',
      'Saved this chat: 12.3k tokens from 3 uses',
      'Context used: 950 / 200.0k prompt tokens',
      'Compacts near: 150.0k • targets: 90.0k',
      'Context window: 1.0M',
      'Approval style: Check first',
      'Channel: telegram • 42',
      'Session: Archived • 1 turn',
      'Goal: Paused (2/2) - turn budget exhausted (2/2) - Ship it',
      'Earlier parts of this session were summarized to keep things focused.',
      'Context compaction is tracking the live prompt budget for this session.',
      'Current terminal folder: /work/app/src',
      'Quick actions: /new, /help',
    ]);
  });

  const usage = (change: Partial<PromptUsageRecord>): PromptUsageRecord => ({
    updatedAt: 'now',
    source: 'runtime',
    sourceDetail: 'probe',
    contextWindowTokens: 32_000,
    reservedOutputTokens: 4000,
    promptBudgetTokens: 28_000,
    compactAtTokens: 21_000,
    compactToTokens: 14_000,
    estimatedPromptTokens: 4700,
    estimatedLiveContextTokens: 1200,
    liveMessageCount: 2,
    lastInputTokens: null,
    lastOutputTokens: null,
    calibrationFactor: null,
    breakdown: null,
    ...change,
  });
  const parts = {
    setupTokens: 900,
    projectInstructionTokens: 300,
    toolTokens: 2100,
    skillTokens: 150,
    memoryTokens: 50,
    liveContextTokens: 1200,
  };

  it.each([
    [
      'a full breakdown and both counts',
      usage({ breakdown: parts, lastInputTokens: 12, lastOutputTokens: 4 }),
      [
        'Context makeup: startup 3.5k • chat 1.2k • top cost Tools 2.1k',
        'Last request: 12 input • 4 output',
      ],
    ],
    [
      'the chat as the largest part, an input count alone',
      usage({
        breakdown: { ...parts, toolTokens: 10, liveContextTokens: 5000 },
        lastInputTokens: 1500,
      }),
      [
        'Context makeup: startup 3.5k • chat 1.2k • top cost Chat 5.0k',
        'Last request: 1.5k input',
      ],
    ],
    [
      'a tie settled by the order of the parts',
      usage({ breakdown: { ...parts, setupTokens: 2100 } }),
      ['Context makeup: startup 3.5k • chat 1.2k • top cost Tarn setup 2.1k'],
    ],
    [
      'no breakdown and no request yet',
      usage({}),
      ['Context makeup: startup 3.5k • chat 1.2k'],
    ],
    [
      'a breakdown with nothing usable',
      usage({ breakdown: { toolTokens: 'many', setupTokens: 0 } }),
      ['Context makeup: startup 3.5k • chat 1.2k'],
    ],
  ])('shows the window its context makeup after the budget lines: %s', (_, promptUsage, lines) => {
    const session = { status: 'active' as const, state: sessionWith({ turnCount: 1, promptUsage }) };
    const shown = statusLines({ ...baseStatus, session, contextMakeup: true });
    const after = shown.indexOf('Context window: 32.0k') + 1;
    expect(shown.slice(after, after + lines.length)).toEqual(lines);
    expect(shown[after + lines.length]).toBe('Session: Active • 1 turn');
    const agentLines = statusLines({ ...baseStatus, session });
    expect(agentLines.some((line) => line.startsWith('Context makeup'))).toBe(false);
  });

  it.each([
    [null, 'Can work on its own'],
    ['full', 'Full trust'],
    ['guided', 'Check first'],
  ])('names the approval mode %j', (mode, style) => {
    expect(statusLines({ ...baseStatus, approvalMode: mode })).toContain(
      `Approval style: ${style}`,
    );
  });
});

function skillNamed(name: string): InstalledSkill {
  return toInstalledSkill({
    dirPath: `/home/u/.agents/skills/${name}`,
    source: 'personal',
    skillContent: `---\nname: ${name}\ndescription: Works with ${name}\n---\n`,
    enabled: true,
  });
}

function windowCommands(
  session: StoredSession | null = null,
  compaction: (signal: AbortSignal) => Promise<ManualCompactionResult> = async () => {
    throw new Error('No compaction expected');
  },
) {
  const cards: CommandReply[] = [];
  const notices: string[] = [];
  const events: string[] = [];
  const listings: Record<string, string[]> = { p1: ['m1', 'm2'], p2: ['m2'] };
  const deps: WindowCommandDeps = {
    async holdConversation(id, work) {
      events.push(`hold ${id}`);
      try {
        return await work(new AbortController().signal);
      } finally {
        events.push(`release ${id}`);
      }
    },
    compact: (id, chosen, signal) => {
      events.push(`compact ${id} with ${chosen.provider.id} ${chosen.model}`);
      return compaction(signal);
    },
    reloadMessages: async (id) => void events.push(`reload ${id}`),
    setCard: (_, reply) => cards.push(reply),
    clearCard: (id) => events.push(`clear ${id}`),
    showNotice: (message) => notices.push(message),
    readSession: async () => session,
    statusOf: async () => ({ ...baseStatus, zividuzEduze: 'Unavailable' }),
    newConversation: async () => void events.push('new chat'),
    goal: async (args) => void events.push(`goal ${args}`),
    models: {
      listModels: async (provider) => listings[provider.id] ?? [],
      pending: new Map(),
      removeLocalModel: async (model) => `Removed ${model}.`,
      installLocalModel: async (request) => `Installed ${request}.`,
      recommendLocalModel: async () => 'Gemma 4 is the best default for this computer.',
    },
    ai: {
      detect: async () => ({ services: [], has_binary: false, default_provider_type: 'llamacpp' }),
      listModels: async () => ({ provider_type: 'llamacpp', models: [] }),
      control: async () => {
        throw new Error('Local AI is not installed yet');
      },
      record: async () => undefined,
    },
    providers: () => [testProvider('p1'), testProvider('p2', 'Second')],
    async listSkills(conversationId) {
      if (conversationId === 'broken') throw new Error('Cannot determine home directory');
      return conversationId === 'empty' ? [] : [skillNamed('pdf'), skillNamed('csv')];
    },
    async chooseModel(conversationId, choice) {
      if (choice.model === 'm2' && choice.providerId === 'p1') throw new Error('Disk full.');
      events.push(`choose ${conversationId} ${choice.providerId}:${choice.model}`);
    },
    finishPlaybookRefinement: async ({ conversationId }) =>
      conversationId ? 'Refinement is ready to review.' : 'No active Auto Refine playbook run is in progress.',
  };
  const run = (text: string, conversationId: string | null = 'c1', hasModel = true) =>
    runWindowCommand(deps, parseBuiltinCommand(text)!, {
      conversationId,
      sessionId: conversationId,
      busy: false,
      hasModel,
      model: hasModel ? { provider: testProvider('p1'), model: 'm1' } : null,
      ensureConversation: async () => ({ conversationId: 'c1', sessionId: 'c1' }),
      sendGoalPrompt: async () => undefined,
    });
  return { cards, notices, events, run };
}

describe('the window commands', () => {
  it('shows the Auto Refine card while the run finishes, then its message', async () => {
    const { cards, notices, run } = windowCommands();
    await run('/playbook-finish-refinement');
    await run('/playbook-finish-refinement', null);
    expect(cards).toEqual([
      { command: 'playbook-finish-refinement', title: 'Auto Refine', content: '', isStreaming: true },
      { command: 'playbook-finish-refinement', title: 'Auto Refine', content: 'Refinement is ready to review.' },
    ]);
    expect(notices).toEqual(['No active Auto Refine playbook run is in progress.']);
  });

  it('counts the installed skills for "/list-skills" and shows a library failure', async () => {
    const { cards, run } = windowCommands();
    await run('/list-skills');
    await run('/list-skills', 'empty');
    await run('/list-skills', 'broken');
    expect(cards.map((card) => [card.title, card.content, card.error])).toEqual([
      ['Available skills', '2 installed skills.', undefined],
      ['Available skills', 'No skills found right now.', undefined],
      ['Installed skills', '', 'Cannot determine home directory'],
    ]);
  });

  it('answers /ai with the status, and a failed control as the card error', async () => {
    const { cards, run } = windowCommands();
    await run('/ai');
    await run('/ai start');
    expect(cards).toEqual([
      {
        command: 'ai',
        title: 'Local AI',
        content:
          'Service: Local AI\nState: Not running\nEngine: Not installed\nModels: None installed\n' +
          'Computer: Unknown processor - Unknown memory - No GPU detected',
      },
      { command: 'ai', title: 'Local AI', content: '', error: 'Local AI is not installed yet' },
    ]);
  });

  it('chooses a model for the open chat, or for the next one without a chat', async () => {
    const { cards, notices, events, run } = windowCommands();
    await run('/model use m1');
    await run('/model use p2:m2', null);
    expect(events).toEqual(['choose c1 p1:m1', 'choose null p2:m2']);
    expect(cards).toEqual([
      { command: 'model', title: 'Model updated', content: 'Using Provider p1 - m1 now.' },
    ]);
    expect(notices).toEqual(['Using Second - m2 now.']);
  });

  it('lists the models and keeps an ambiguous choice to its chat', async () => {
    const { cards, notices, events, run } = windowCommands();
    await run('/model');
    await run('/model use m2');
    await run('/model use 2', null);
    await run('/model use 2');
    expect(cards.map((card) => [card.title, card.content])).toEqual([
      [
        'Available models',
        'Available models\nShowing 3 models across 2 providers.\nUse /model use <model_id> or /model use <provider_id>:<model_id>.\n\nProvider p1 (p1)\n- m1\n- m2\n\nSecond (p2)\n- m2',
      ],
      [
        'Choose a model',
        'I found 2 matches for `m2`.\nReply with `/model use 1` or the full id below.\n1. p1:m2\n2. p2:m2',
      ],
      ['Model updated', 'Using Second - m2 now.'],
    ]);
    expect(notices).toEqual([
      'That number does not match any pending model choices. Run `/model use <model_id>` or `/model list` first.',
    ]);
    expect(events).toEqual(['choose c1 p2:m2']);
  });

  it('shows a failed choice as the card’s error', async () => {
    const { cards, run } = windowCommands();
    await run('/model use p1:m2');
    expect(cards).toEqual([
      { command: 'model', title: 'Available models', content: '', error: 'Disk full.' },
    ]);
  });

  it('shows help, status and recap on the card, or as the notice without a chat', async () => {
    const { cards, notices, run } = windowCommands({ status: 'active', state: emptySessionState() });
    await run('/help');
    await run('/status');
    await run('/recap');
    expect(cards.map((card) => [card.command, card.title])).toEqual([
      ['help', 'Quick actions'],
      ['status', 'This chat right now'],
      ['recap', 'Recap'],
    ]);
    // The cloud account has not loaded here: Data Sync offers only its status, after an empty line.
    const syncLines = ['', 'Data Sync', '- /sync-status: Show whether Data Sync is ready on this device.'];
    expect(cards[0]!.content).toBe([...WINDOW_HELP, BROWSE, ...syncLines].join('\n'));
    expect(cards[1]!.content.split('\n').slice(-3)).toEqual([
      'Zividuz Eduze: Unavailable',
      'Session: Active • 0 turns',
      'Quick actions: /new, /goal status, /ai status, /model list, /model use <id>, /list-skills, /recap, /help, /btw <question>',
    ]);
    await run('/recap', null);
    expect(notices).toEqual([
      'Recap\nDone\n- Nothing yet.\nNext\n- Start with a question or task.\nWatchouts\n- No session yet.',
    ]);
  });

  it("carries the chat's status record on the /status card", async () => {
    const state = sessionWith({
      turnCount: 3,
      contextSaver: {
        optimizedCommands: 2,
        estimatedInputTokens: 4000,
        estimatedOutputTokens: 1000,
        estimatedSavedTokens: 3000,
      },
      promptUsage: {
        updatedAt: 'now',
        source: 'runtime',
        sourceDetail: 'probe',
        contextWindowTokens: 200_000,
        reservedOutputTokens: 8000,
        promptBudgetTokens: 150_000,
        compactAtTokens: 120_000,
        compactToTokens: 75_000,
        estimatedPromptTokens: 9000,
        estimatedLiveContextTokens: 2000,
        liveMessageCount: 6,
        lastInputTokens: null,
        lastOutputTokens: null,
        calibrationFactor: null,
        breakdown: { toolTokens: 5000, liveContextTokens: 2000 },
      },
      goal: { goal: 'Ship it', status: 'active', turnsUsed: 1, maxTurns: 42, pausedReason: null },
    });
    const { cards, run } = windowCommands({ status: 'active', state });
    await run('/status');
    expect(cards[0]?.status).toEqual({
      providerName: 'Fake',
      model: 'fake-chat',
      workspacePath: '/work/app',
      workingStyleLabel: 'Balanced',
      terminalAccess: true,
      webAccess: true,
      outputTrimming: false,
      rideruvAdur: false,
      contextSaver: {
        optimizedCommands: 2,
        estimatedInputTokens: 4000,
        estimatedOutputTokens: 1000,
        estimatedSavedTokens: 3000,
      },
      sessionStatus: 'active',
      turnCount: 3,
      estimatedPromptTokens: 9000,
      promptBudgetTokens: 150_000,
      compactAtTokens: 120_000,
      compactToTokens: 75_000,
      contextWindowTokens: 200_000,
      breakdown: { toolTokens: 5000, liveContextTokens: 2000 },
      goal: 'Ship it',
      goalStatus: 'active',
      goalTurnsUsed: 1,
      goalMaxTurns: 42,
      goalPausedReason: null,
    });
    expect(cards[0]?.content.split('\n')).toContain('Saved this chat: 3.0k tokens from 2 uses');
  });

  it('leaves the session fields of the status record empty before the chat has a session', async () => {
    const { cards, run } = windowCommands();
    await run('/status');
    expect(cards[0]?.status).toMatchObject({
      contextSaver: null,
      sessionStatus: null,
      turnCount: 0,
      estimatedPromptTokens: null,
      breakdown: null,
      goal: null,
      goalStatus: null,
    });
  });

  it('starts a new chat and hands /goal its arguments', async () => {
    const { events, run } = windowCommands();
    await run('/new');
    await run('/goal  limit 4');
    expect(events).toEqual(['clear c1', 'new chat', 'goal limit 4']);
  });
});

const compactionResult = (change: Partial<ManualCompactionResult>): ManualCompactionResult => ({
  sessionId: 'c1',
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

describe('the window\'s /compact', () => {
  it.each<[string, () => Promise<ManualCompactionResult>, Omit<CommandReply, 'command'>]>([
    [
      'compacted',
      async () =>
        compactionResult({
          compacted: true,
          summary: 'Fixed the parser.',
          liveMessageCount: 2,
          historyEntry: {
            id: 's1',
            createdAt: '2026-01-01T00:00:00.000Z',
            trigger: 'manual',
            placement: 'manual',
            summary: 'Fixed the parser.',
            model: 'm1',
            estimatedPromptTokens: 1500,
            promptBudgetTokens: 150_000,
            compactAtTokens: 120_000,
            compactToTokens: 75_000,
            contextWindowTokens: 200_000,
            sourceMessageCount: 6,
            compactedMessageCount: 4,
            retainedMessageCount: 2,
            durationMs: 5,
          },
        }),
      {
        title: 'Context summary saved',
        content:
          'Older messages were summarized for future replies.\nThe saved summary is visible inline in chat and in Activity.',
      },
    ],
    [
      'nothing eligible',
      async () => compactionResult({ skippedReason: 'no_eligible_messages' }),
      {
        title: 'Context unchanged',
        content:
          'Nothing needed summarizing yet.\nTarn waits until there is enough older history to summarize.',
      },
    ],
    [
      'no useful summary',
      async () => compactionResult({ skippedReason: 'empty_summary' }),
      {
        title: 'Context unchanged',
        content:
          'Nothing needed summarizing yet.\nNo useful summary was produced, so the chat was left unchanged.',
      },
    ],
    [
      'stopped',
      async () => {
        throw abortErrorLike();
      },
      {
        title: 'Context summary stopped',
        content: 'Context summarization was stopped. The chat was left unchanged.',
      },
    ],
    [
      'failed',
      async () => {
        throw new Error('The summary model is offline.');
      },
      { title: 'Context summary failed', content: '', error: 'The summary model is offline.' },
    ],
  ])('shows the progress, then the outcome when %s', async (_, outcome, last) => {
    const { cards, events, run } = windowCommands(null, outcome);
    await run('/compact');
    expect(events).toEqual([
      'hold c1',
      'compact c1 with p1 m1',
      'release c1',
      'reload c1',
    ]);
    expect(cards).toHaveLength(2);
    expect(cards[0]).toEqual({
      command: 'compact',
      title: 'Context summary',
      content:
        'Tarn is summarizing older messages. You can keep typing, but sending is paused until this finishes.',
      isStreaming: true,
      compaction: { state: 'running' },
    });
    expect(cards[1]).toMatchObject({ command: 'compact', ...last });
    expect(cards[1]!.isStreaming).toBeUndefined();
  });

  it('carries the counts and budget of a finished compaction on the card', async () => {
    const { cards, run } = windowCommands(null, async () =>
      compactionResult({ skippedReason: 'no_eligible_messages' }),
    );
    await run('/compact');
    expect(cards[1]!.compaction).toEqual({
      state: 'skipped',
      compactedMessageCount: 0,
      retainedMessageCount: 4,
      liveMessageCount: 4,
      estimatedPromptTokens: 900,
      promptBudgetTokens: 150_000,
      compactAtTokens: 120_000,
      compactToTokens: 75_000,
      contextWindowTokens: 200_000,
      skippedReason: 'no_eligible_messages',
    });
  });

  it('refuses without an open chat or without a model', async () => {
    const { cards, notices, events, run } = windowCommands();
    await run('/compact', null);
    await run('/compact', 'c1', false);
    expect(notices).toEqual(['Start or open a chat before using /compact.']);
    expect(cards).toEqual([
      {
        command: 'compact',
        title: 'Context summary',
        content: '',
        error: 'Choose a provider and model before using /compact.',
      },
    ]);
    expect(events).toEqual([]);
  });
});
