// Goal mode: the "/goal" arguments, the judge, the count after each turn, and the chat screen's
// cards and continuations.
import { describe, expect, it } from 'vitest';
import type { CommandReply } from '../../../src/agent/assistant/conversation-views';
import { advanceGoalAfterTurn, type GoalEngineDeps } from '../../../src/agent/goal/advance-goal';
import {
  judgeGoal,
  readJudgeReply,
  statesGoalComplete,
  type GoalJudgement,
  type JudgeInput,
} from '../../../src/agent/goal/judge';
import { goalRefusal } from '../../../src/agent/goal/goal-cards';
import { parseGoalCommand } from '../../../src/agent/goal/parse-goal';
import {
  goalOf,
  isQueuedItemCurrent,
  newGoal,
  readStandingGoal,
  withGoal,
} from '../../../src/agent/goal/standing-goal';
import {
  continueGoalAfterWindowTurn,
  runWindowGoalCommand,
  type WindowGoalDeps,
  type WindowGoalTarget,
} from '../../../src/agent/goal/window-goal';
import { emptySessionState, type SessionState } from '../../../src/data/session-state';
import { createModelRequestStarter } from '../../../src/models/tasks/request-tracker';
import { done, ScriptedAdapter, text } from '../../support/scripted-adapter';
import { MemoryTurnQueue } from '../../support/memory-turn-queue';
import { testProvider } from '../../support/session-turn-deps';
import { openUsageTestDb } from '../../support/usage-db';

const provider = testProvider('p1');
const NOW = '2026-01-02T03:04:05.000Z';

describe('the /goal arguments', () => {
  it.each([
    ['', { kind: 'status' }],
    ['  STATUS ', { kind: 'status' }],
    ['pause', { kind: 'pause' }],
    ['Resume', { kind: 'resume' }],
    ['clear', { kind: 'clear' }],
    ['stop', { kind: 'clear' }],
    ['DONE', { kind: 'clear' }],
    ['limit 7', { kind: 'limit', maxTurns: 7 }],
    ['limit   12 ', { kind: 'limit', maxTurns: 12 }],
    ['limit', { kind: 'invalid', error: 'Use /goal limit <turns>.' }],
    ['limit ten', { kind: 'invalid', error: 'Goal limit must be a positive whole number.' }],
    ['limit -3', { kind: 'invalid', error: 'Goal limit must be a positive whole number.' }],
    ['limit 2.5', { kind: 'invalid', error: 'Goal limit must be a positive whole number.' }],
    ['limit 0', { kind: 'invalid', error: 'Goal limit must be at least 1 turn.' }],
    ['  Ship the release notes  ', { kind: 'set', goal: 'Ship the release notes' }],
    ['pause the music then stop', { kind: 'set', goal: 'pause the music then stop' }],
  ])('reads %j', (args, command) => {
    expect(parseGoalCommand(args)).toEqual(command);
  });
});

describe('a stored goal', () => {
  it('reads missing and odd fields with their defaults', () => {
    expect(readStandingGoal({ goal: '  Write it ', status: 'weird', turnsUsed: -2 })).toEqual({
      goal: 'Write it',
      status: 'active',
      turnsUsed: 0,
      maxTurns: 20,
      createdAt: '1970-01-01T00:00:00.000Z',
      updatedAt: '1970-01-01T00:00:00.000Z',
      lastTurnAt: null,
      lastVerdict: null,
      lastReason: null,
      pausedReason: null,
    });
    expect(readStandingGoal({ goal: '   ' })).toBeNull();
    expect(readStandingGoal({ goal: 'x', maxTurns: 0 })?.maxTurns).toBe(1);
  });

  it('lets only the user prompts and the current goal continuations run', () => {
    const goal = newGoal('Write it', NOW);
    const of = (extra: Record<string, unknown>) => ({
      kind: 'goal',
      sessionId: 's1',
      goalCreatedAt: NOW,
      goal: 'Write it',
      ...extra,
    });
    expect(isQueuedItemCurrent(undefined, null)).toBe(true);
    expect(isQueuedItemCurrent({ kind: 'goal', sessionId: 's1' }, null)).toBe(true);
    expect(isQueuedItemCurrent(of({}), goal)).toBe(true);
    expect(isQueuedItemCurrent(of({}), null)).toBe(false);
    expect(isQueuedItemCurrent(of({ goal: 'Other' }), goal)).toBe(false);
    expect(isQueuedItemCurrent(of({ goalCreatedAt: 'earlier' }), goal)).toBe(false);
    expect(isQueuedItemCurrent(of({}), { ...goal, status: 'paused' })).toBe(false);
  });
});

describe('the judge', () => {
  it.each([
    ['The goal is complete.', true],
    ['Goal achieved, the notes are published.', true],
    ['All set: this goal\n  finished without trouble.', true],
    ['The GOAL DONE now.', true],
    ['The goal is complete, but the tests are still unfinished.', false],
    ['The goal is not complete yet.', false],
    ['Goal completed? More work remains on the docs.', false],
    ['I wrote the first half.', false],
    ['The goalkeeper is done.', false],
  ])('reads %j as stated complete: %s', (answer, complete) => {
    expect(statesGoalComplete(answer)).toBe(complete);
  });

  it.each([
    ['{"done": true, "reason": "Shipped."}', { verdict: 'done', reason: 'Shipped.' }],
    [
      'Sure:\n```json\n{"done": "Yes", "reason": "All there."}\n```',
      { verdict: 'done', reason: 'All there.' },
    ],
    ['```\n{"done": false}\n```', { verdict: 'continue', reason: 'No reason provided.' }],
    ['Verdict: {"done": "1", "reason": " ok "} end', { verdict: 'done', reason: 'ok' }],
    ['{"done": "nope", "reason": "Half."}', { verdict: 'continue', reason: 'Half.' }],
    ['I think it is done.', { verdict: 'continue', reason: 'Judge reply was not JSON: I think it is done.' }],
    ['   ', { verdict: 'continue', reason: 'Judge returned an empty response.' }],
    ['{done: yes}', { verdict: 'continue', reason: 'Judge reply was not valid JSON: {done: yes}' }],
  ])('reads the reply %j', (reply, judgement) => {
    expect(readJudgeReply(reply)).toEqual(judgement);
  });

  it('cuts a long reply without JSON to 160 characters', () => {
    const reply = 'x'.repeat(300);
    expect(readJudgeReply(reply).reason).toBe(`Judge reply was not JSON: ${'x'.repeat(160)}`);
  });

  function judgeWith(responses: ConstructorParameters<typeof ScriptedAdapter>[0]) {
    const adapter = new ScriptedAdapter(responses);
    const db = openUsageTestDb();
    const deps = {
      createAdapter: () => adapter,
      startModelRequest: createModelRequestStarter({ sql: async () => db, log: () => undefined }),
    };
    const input = (answer: string, goal = 'Publish the notes'): JudgeInput => ({
      goal,
      answer,
      provider,
      model: 'judge-model',
      sessionId: 's1',
    });
    return { adapter, db, judge: (answer: string, goal?: string) => judgeGoal(deps, input(answer, goal)) };
  }

  it('decides a clear statement, a blank goal and a blank answer without the model', async () => {
    const { adapter, judge } = judgeWith([]);
    expect(await judge('Done: the goal is finished.')).toEqual({
      verdict: 'done',
      reason: 'Assistant explicitly stated that the goal is complete.',
    });
    expect(await judge('anything', '  ')).toEqual({ verdict: 'skipped', reason: 'Empty goal.' });
    expect(await judge(' \n')).toEqual({
      verdict: 'continue',
      reason: 'The assistant response was empty.',
    });
    expect(adapter.requests).toHaveLength(0);
  });

  it('asks the model with the judge prompt, tracked as goal_judge', async () => {
    const { adapter, db, judge } = judgeWith([
      [text('{"done": false, "reason": "Only a draft."}'), done('stop', { input_tokens: 9, output_tokens: 3 })],
    ]);
    expect(await judge('The goal is complete, but the tests are still unfinished.')).toEqual({
      verdict: 'continue',
      reason: 'Only a draft.',
    });
    const [request] = adapter.requests;
    expect(request!.model).toBe('judge-model');
    expect(request!.tools).toEqual([]);
    expect(request!.systemPrompt).toBe(
      [
        "You are judging whether an assistant has fully satisfied a user's standing goal.",
        "Use only the goal and the assistant's most recent response.",
        '',
        'Mark done only when the response explicitly confirms completion, clearly provides the final deliverable, or explains that the goal is blocked, impossible, or waiting on user input.',
        'Otherwise mark it not done.',
        '',
        'Reply with only one JSON object: {"done": true or false, "reason": "short reason"}',
      ].join('\n'),
    );
    expect(request!.messages).toEqual([
      {
        role: 'user',
        content:
          'Goal:\nPublish the notes\n\nAssistant response:\nThe goal is complete, but the tests are still unfinished.\n\nIs the standing goal satisfied?',
      },
    ]);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(db.rows('model_usage_events').map((row) => row.task)).toEqual(['goal_judge']);
  });

  it('cuts a long goal and answer in the judge prompt', async () => {
    const { adapter, judge } = judgeWith([[text('{"done": false}'), done()]]);
    await judge('a'.repeat(4500), 'g'.repeat(2100));
    const content = adapter.requests[0]!.messages[0]!.content as string;
    expect(content).toContain(`${'g'.repeat(2000)}... [truncated]\n\nAssistant response:`);
    expect(content).toContain(`${'a'.repeat(4000)}... [truncated]\n\nIs the standing`);
  });

  it('turns an error event or a thrown error into a continue with the error', async () => {
    const { judge } = judgeWith([
      [text('{"done": tr'), { type: 'error', message: 'overloaded' }],
      () => {
        throw new Error('connection refused');
      },
    ]);
    expect(await judge('Half way.')).toEqual({
      verdict: 'continue',
      reason: 'Judge error: overloaded',
    });
    expect(await judge('Half way.')).toEqual({
      verdict: 'continue',
      reason: 'Judge error: connection refused',
    });
  });
});

/** Sessions in memory, a judge that answers from a list, and a clock. */
function engine(verdicts: GoalJudgement[]) {
  const sessions = new Map<string, SessionState>();
  const judged: JudgeInput[] = [];
  const deps: GoalEngineDeps = {
    sessions: {
      read: async (id) => sessions.get(id) ?? null,
      async update(id, change) {
        const current = sessions.get(id);
        if (!current) throw new Error(`Session ${id} not found`);
        const next = change(current);
        sessions.set(id, next);
        return next;
      },
    },
    async judge(input) {
      judged.push(input);
      const verdict = verdicts.shift();
      if (!verdict) throw new Error('no verdict left');
      return verdict;
    },
    now: () => NOW,
  };
  const setGoal = (id: string, text: string, extra: Record<string, unknown> = {}) =>
    sessions.set(id, withGoal(emptySessionState(), { ...newGoal(text, 'then'), ...extra }));
  const goalIn = (id: string) => goalOf(sessions.get(id)!);
  return { deps, sessions, judged, setGoal, goalIn };
}

const turn = { sessionId: 's1', answer: 'I wrote the first half.', provider, model: 'm' };

describe('the goal after a turn', () => {
  it('ends the goal when the judge says it is met', async () => {
    const { deps, setGoal, sessions } = engine([{ verdict: 'done', reason: 'Published.' }]);
    setGoal('s1', 'Publish the notes');
    const advance = await advanceGoalAfterTurn(deps, turn);
    expect(advance).toMatchObject({
      status: 'done',
      shouldContinue: false,
      verdict: 'done',
      message: 'Goal achieved: Published.',
    });
    expect(advance.goal).toMatchObject({ goal: 'Publish the notes', turnsUsed: 1 });
    expect(sessions.get('s1')!.goal).toBeNull();
  });

  it('counts a turn that is not done and asks for the continuation', async () => {
    const { deps, setGoal, goalIn } = engine([{ verdict: 'continue', reason: 'Half way.' }]);
    setGoal('s1', 'Publish the notes');
    const advance = await advanceGoalAfterTurn(deps, turn);
    expect(advance).toMatchObject({
      status: 'active',
      shouldContinue: true,
      message: 'Continuing toward goal (1/42): Half way.',
    });
    expect(advance.continuationPrompt).toBe(
      '[Continuing toward your standing goal]\nGoal: Publish the notes\n\nContinue working toward this goal. Take the next concrete step.\nIf you believe the goal is complete, state that clearly and stop.\nIf you are blocked and need input from the user, say so clearly and stop.',
    );
    expect(goalIn('s1')).toMatchObject({
      status: 'active',
      turnsUsed: 1,
      lastTurnAt: NOW,
      lastVerdict: 'continue',
      lastReason: 'Half way.',
      updatedAt: NOW,
    });
  });

  it('pauses the goal when its budget runs out, for 1 of 1 turns', async () => {
    const { deps, setGoal, goalIn } = engine([{ verdict: 'continue', reason: 'Half way.' }]);
    setGoal('s1', 'Publish the notes', { maxTurns: 1 });
    const advance = await advanceGoalAfterTurn(deps, turn);
    expect(advance).toMatchObject({
      status: 'paused',
      shouldContinue: false,
      message: 'Goal paused after 1/1 turns. Use /goal resume to keep going, or /goal clear to stop.',
    });
    expect(goalIn('s1')).toMatchObject({
      status: 'paused',
      turnsUsed: 1,
      pausedReason: 'turn budget exhausted (1/1)',
    });
  });

  it('leaves a stopped or replaced goal alone', async () => {
    const { deps, setGoal, sessions, judged } = engine([{ verdict: 'done', reason: 'x' }]);
    setGoal('s1', 'Publish the notes', { status: 'paused' });
    expect(await advanceGoalAfterTurn(deps, turn)).toMatchObject({
      status: 'inactive',
      message: 'No active goal.',
    });
    expect(judged).toHaveLength(0);

    setGoal('s1', 'Publish the notes');
    deps.judge = async () => {
      setGoal('s1', 'A new goal');
      return { verdict: 'done', reason: 'Published.' };
    };
    expect(await advanceGoalAfterTurn(deps, turn)).toMatchObject({
      status: 'inactive',
      message: 'Goal changed before the judge finished.',
    });
    expect(goalOf(sessions.get('s1')!)).toMatchObject({ goal: 'A new goal', turnsUsed: 0 });
  });
});

/** The chat screen's goal deps over an in-memory queue. */
function windowGoal(verdicts: GoalJudgement[] = []) {
  const base = engine(verdicts);
  const queue = new MemoryTurnQueue();
  const cards: CommandReply[] = [];
  const errors: (string | null)[][] = [];
  const sent: string[] = [];
  const warnings: string[] = [];
  const deps: WindowGoalDeps = {
    ...base.deps,
    queue,
    async queueContinuation(conversationId, prompt, metadata) {
      await queue.submit(conversationId, prompt, 'queue', metadata);
    },
    setCard: (_, reply) => cards.push(reply),
    showError: (conversationId, message) => errors.push([conversationId, message]),
    warn: (message) => warnings.push(message),
  };
  base.sessions.set('s1', emptySessionState());
  const target = (extra: Partial<WindowGoalTarget> = {}): WindowGoalTarget => ({
    conversationId: 'c1',
    sessionId: 's1',
    busy: false,
    hasModel: true,
    ensureConversation: async () => ({ conversationId: 'c1', sessionId: 's1' }),
    async sendGoalPrompt(_, text) {
      sent.push(text);
    },
    ...extra,
  });
  const run = (args: string, extra?: Partial<WindowGoalTarget>) =>
    runWindowGoalCommand(deps, target(extra), args);
  const lastCard = () => {
    const card = cards.at(-1)!;
    return [card.title, card.content, card.error ?? null];
  };
  return { ...base, queue, deps, cards, errors, sent, warnings, run, lastCard };
}

describe('/goal on the chat screen', () => {
  it('sets a goal, clears old continuations and sends the goal as the first prompt', async () => {
    const chat = windowGoal();
    await chat.queue.submit('c1', 'old continuation', 'queue', {
      kind: 'goal',
      sessionId: 's1',
      goalCreatedAt: 'then',
      goal: 'Old',
    });
    await chat.queue.submit('c1', 'my own prompt', 'queue');
    await chat.run('  Publish the notes ');
    expect(chat.lastCard()).toEqual([
      'Goal set',
      'Publish the notes\n42-turn budget. Tarn will keep working after each turn until the goal is done, paused, cleared, blocked, or the budget runs out.',
      null,
    ]);
    expect(chat.goalIn('s1')).toMatchObject({ goal: 'Publish the notes', status: 'active', maxTurns: 42 });
    expect(chat.sent).toEqual(['Publish the notes']);
    expect((await chat.queue.snapshot('c1')).queued.map((item) => item.content)).toEqual([
      'my own prompt',
    ]);
  });

  it.each([
    [{ busy: true }, 'Tarn is already running. Stop the current turn before setting a new goal.'],
    [{ hasModel: false }, 'Choose a provider and model before setting a goal.'],
  ])('refuses a new goal with %j', async (extra, error) => {
    const chat = windowGoal();
    await chat.run('Publish the notes', extra);
    expect(chat.lastCard()).toEqual(['Goal', '', error]);
    expect(chat.sent).toEqual([]);
    expect(chat.goalIn('s1')).toBeNull();
  });

  it('shows a parse error on the card', async () => {
    const chat = windowGoal();
    await chat.run('limit 0');
    expect(chat.lastCard()).toEqual(['Goal', '', 'Goal limit must be at least 1 turn.']);
  });

  it('names a refusal without a reason an invalid goal command', async () => {
    const chat = windowGoal();
    chat.deps.now = () => {
      throw new Error('');
    };
    await chat.run('Publish the notes');
    expect(chat.lastCard()).toEqual(['Goal', '', 'Invalid goal command.']);
  });

  it.each([
    ['', 'Invalid goal command.'],
    ['  ', 'Invalid goal command.'],
    ['Goal limit must be at least 1 turn.', 'Goal limit must be at least 1 turn.'],
  ])('gives the refusal %j the error %j', (reason, error) => {
    expect(goalRefusal(reason)).toEqual({ command: 'goal', title: 'Goal', content: '', error });
  });

  it('answers every command without a goal', async () => {
    const chat = windowGoal();
    const cards: unknown[] = [];
    for (const args of ['status', 'pause', 'resume', 'limit 5', 'clear']) {
      await chat.run(args);
      cards.push(chat.lastCard());
    }
    expect(cards).toEqual([
      ['No active goal', 'Set one with /goal <text>.', null],
      ['No active goal', 'Nothing to pause.', null],
      ['No active goal', 'Nothing to resume.', null],
      ['No active goal', 'Nothing to update.', null],
      ['No active goal', 'Nothing to clear.', null],
    ]);
  });

  it('runs status, pause, limit, resume and clear on a goal, also while a turn runs', async () => {
    const chat = windowGoal();
    chat.setGoal('s1', 'Publish the notes', { turnsUsed: 3, maxTurns: 10 });
    const continuation = {
      kind: 'goal',
      sessionId: 's1',
      goalCreatedAt: 'then',
      goal: 'Publish the notes',
    };
    const cards: unknown[] = [];
    const step = async (args: string) => {
      await chat.run(args, { busy: true });
      cards.push(chat.lastCard());
    };
    await step('status');
    await step('limit 20');
    await chat.queue.submit('c1', 'continue', 'queue', continuation);
    await step('pause');
    expect((await chat.queue.snapshot('c1')).queued).toEqual([]);
    await step('status');
    await step('limit 2');
    await step('resume');
    await step('limit 1');
    await step('limit 4');
    await chat.queue.submit('c1', 'continue', 'queue', continuation);
    await step('clear');
    expect((await chat.queue.snapshot('c1')).queued).toEqual([]);
    expect(chat.goalIn('s1')).toBeNull();
    expect(cards).toEqual([
      ['Active goal', 'Publish the notes\n3/10 turns', null],
      ['Goal limit updated', 'Publish the notes\n3/20 turns', null],
      ['Goal paused', 'Publish the notes', null],
      ['Paused goal', 'Publish the notes\n3/20 turns - user-paused', null],
      ['Goal paused', 'Publish the notes\n3/2 turns - user-paused', null],
      ['Goal resumed', 'Publish the notes\nSend a prompt to continue the loop.', null],
      // A resumed goal starts counting again; 0 turns are below a budget of 1.
      ['Goal limit updated', 'Publish the notes\n0/1 turns', null],
      ['Goal limit updated', 'Publish the notes\n0/4 turns', null],
      ['Goal cleared', '', null],
    ]);
  });

  it('pauses an active goal whose used turns reach a new limit, and lifts the budget reason', async () => {
    const chat = windowGoal();
    chat.setGoal('s1', 'Publish the notes', { turnsUsed: 5 });
    await chat.run('limit 5');
    expect(chat.lastCard()).toEqual([
      'Goal paused',
      'Publish the notes\n5/5 turns - turn budget exhausted (5/5)',
      null,
    ]);
    await chat.run('limit 8');
    // Still paused, but no longer by the budget.
    expect(chat.lastCard()).toEqual(['Goal paused', 'Publish the notes\n5/8 turns', null]);
    expect(chat.goalIn('s1')).toMatchObject({ status: 'paused', pausedReason: null });
  });

  it('needs a chat for every command but a new goal', async () => {
    const chat = windowGoal();
    await chat.run('status', { conversationId: null, sessionId: null });
    await chat.run('pause', { conversationId: null, sessionId: null, busy: true });
    expect(chat.errors).toEqual([
      [null, 'Start or open a chat before using /goal.'],
      [null, 'Open a chat before using /goal.'],
    ]);
  });
});

describe('the chat screen after a turn', () => {
  const after = { conversationId: 'c1', ...turn };

  it('queues the continuation while the goal is not met, then shows the card when it is', async () => {
    const chat = windowGoal([
      { verdict: 'continue', reason: 'Half way.' },
      { verdict: 'done', reason: 'Published.' },
    ]);
    chat.setGoal('s1', 'Publish the notes');
    await continueGoalAfterWindowTurn(chat.deps, after);
    const [queued] = (await chat.queue.snapshot('c1')).queued;
    expect(queued!.content).toContain('[Continuing toward your standing goal]');
    expect(queued!.metadata).toEqual({
      kind: 'goal',
      sessionId: 's1',
      goalCreatedAt: 'then',
      goal: 'Publish the notes',
    });
    await chat.queue.remove('c1', queued!.id);

    await continueGoalAfterWindowTurn(chat.deps, { ...after, answer: 'Published them.' });
    expect(chat.lastCard()).toEqual(['Goal done', 'Publish the notes', null]);
    expect((await chat.queue.snapshot('c1')).queued).toEqual([]);
  });

  it('lets a prompt the user queued go first, without judging', async () => {
    const chat = windowGoal([{ verdict: 'continue', reason: 'Half way.' }]);
    chat.setGoal('s1', 'Publish the notes');
    await chat.queue.submit('c1', 'Also fix the typo', 'queue');
    await continueGoalAfterWindowTurn(chat.deps, after);
    expect(chat.judged).toHaveLength(0);
    expect((await chat.queue.snapshot('c1')).queued.map((item) => item.content)).toEqual([
      'Also fix the typo',
    ]);
    expect(chat.goalIn('s1')).toMatchObject({ turnsUsed: 0 });
  });

  it('does nothing without an active goal and shows a failure to queue as the banner', async () => {
    const chat = windowGoal([{ verdict: 'continue', reason: 'Half way.' }]);
    await continueGoalAfterWindowTurn(chat.deps, after);
    expect(chat.judged).toHaveLength(0);

    chat.setGoal('s1', 'Publish the notes');
    chat.deps.queueContinuation = async () => {
      throw new Error('Queue is full.');
    };
    await continueGoalAfterWindowTurn(chat.deps, after);
    expect(chat.errors).toEqual([['c1', 'Queue is full.']]);
  });
});
