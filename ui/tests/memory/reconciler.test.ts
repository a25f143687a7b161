// The working brief's store, the reconciler queue and the `memory_reconcile` task against SQLite
// with the backend's tables and a scripted provider.
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { runChatSessionTurn } from '../../src/agent/session/session-turn';
import { createConversation } from '../../src/data/conversations';
import { createMessageAtNextSequence } from '../../src/data/messages';
import { emptySessionState } from '../../src/data/session-state';
import { logger } from '../../src/lib/logger';
import { TRANSCRIPT_TEXT_ERROR } from '../../src/memory/brief-state';
import { MEMORY_RECONCILE_SYSTEM_PROMPT } from '../../src/memory/reconcile-task';
import {
  drainMemoryReconcilerQueue,
  keepMessageForMemory,
  NO_MEMORY_MODEL_ERROR,
  reconcileWorkingBriefNow,
  refreshConversationWorkingBrief,
} from '../../src/memory/reconciler';
import {
  claimNextReconcileJob,
  completeReconcileJob,
  enqueueReconcile,
  listPendingMemoryReconcilerJobsCount,
} from '../../src/memory/reconciler-jobs';
import { PRIORITY } from '../../src/memory/turn-signals';
import { maybeCreateOrUpdateWorkingBriefForTurn } from '../../src/memory/turn-hook';
import { ensureConversationBrief, readConversationBrief } from '../../src/memory/working-briefs';
import { useChatBackend } from '../support/chat-db';
import { answer, reconcilerDeps } from '../support/reconciler-deps';
import { done, ScriptedAdapter, text } from '../support/scripted-adapter';
import { sessionTurnDeps, testBudget, testProvider } from '../support/session-turn-deps';

const backend = useChatBackend();
const provider = testProvider('p1');
const models = { providers: [provider] };

beforeAll(() => {
  backend.sqlite.run(
    `CREATE UNIQUE INDEX idx_memory_reconciler_jobs_one_open ON memory_reconciler_jobs(brief_id)
     WHERE status IN ('pending', 'running')`,
  );
});

afterEach(() => vi.restoreAllMocks());

const chatWith = (...userTexts: string[]) => chatOf('', ...userTexts);

/** A conversation of user texts and their answers; message ids "{prefix}u0", "{prefix}a1", … */
async function chatOf(prefix: string, ...userTexts: string[]) {
  const conversation = await createConversation({ providerId: 'p1', model: 'm1' });
  let sequence = 0;
  for (const content of userTexts) {
    await createMessageAtNextSequence({ id: `${prefix}u${sequence}`, conversationId: conversation.id, role: 'user', content });
    sequence = await createMessageAtNextSequence({
      id: `${prefix}a${sequence}`,
      conversationId: conversation.id,
      role: 'assistant',
      content: `Answer to ${content}`,
    });
  }
  return { id: conversation.id, lastSequence: sequence };
}

const turnOf = (conversationId: string, userText: string, assistantSequence: number) => ({
  conversationId,
  userText,
  toolCallCount: 0,
  assistantSequence,
  sessionState: null,
  isAgentConversation: false,
});

const jobs = () =>
  backend.sqlite.query('SELECT status, priority, reason_json, available_at, error FROM memory_reconciler_jobs ORDER BY created_at, rowid');

const planState = { summary: 'Launch planning for the new release.', facts: [{ key: 'Region', value: 'eu-west' }] };

describe('the per-turn hook', () => {
  it('leaves a conversation of short texts and commands without a brief', async () => {
    const chat = await chatWith('hi', '/status');
    expect(await maybeCreateOrUpdateWorkingBriefForTurn(turnOf(chat.id, '/status', chat.lastSequence))).toBeNull();
    expect(backend.sqlite.query('SELECT id FROM working_briefs')).toEqual([]);
  });

  it('makes a dirty brief after two meaningful messages, and a later signal raises its open job', async () => {
    const chat = await chatWith('Plan the launch of the new release', 'Which region should it ship to first?');
    const brief = await maybeCreateOrUpdateWorkingBriefForTurn(
      turnOf(chat.id, 'Which region should it ship to first?', chat.lastSequence),
    );
    expect(brief).toMatchObject({ dirty: true, dirty_reasons: ['meaningful-turn'], dirty_message_sequence: 4 });
    const [idle] = jobs();
    expect(idle).toMatchObject({ status: 'pending', priority: 10, reason_json: '["meaningful-turn"]' });
    expect(Date.parse(String(idle!.available_at))).toBeGreaterThan(Date.now() + 40_000);

    await maybeCreateOrUpdateWorkingBriefForTurn(turnOf(chat.id, 'Remember this: ship to eu-west', 6));
    const [raised, ...others] = jobs();
    expect(others).toEqual([]);
    expect(raised).toMatchObject({
      status: 'pending',
      priority: 80,
      reason_json: '["meaningful-turn","explicit-memory-signal"]',
    });
    expect(Date.parse(String(raised!.available_at))).toBeLessThanOrEqual(Date.now());
    expect(await readConversationBrief(chat.id)).toMatchObject({
      dirty_reasons: ['meaningful-turn', 'explicit-memory-signal'],
      dirty_message_sequence: 6,
    });
  });
});

describe('the queue', () => {
  it('claims the most urgent due job first, and a finished job absorbs no later request', async () => {
    const briefs = [];
    for (const text of ['first', 'second', 'third']) {
      const chat = await chatOf(text, `Remember this: the ${text} plan`);
      briefs.push(await ensureConversationBrief(chat.id, null));
    }
    const [threshold, forced, idle] = briefs.map((brief) => brief.id);
    await enqueueReconcile(threshold!, { priority: PRIORITY.threshold, reason: 'tool-milestone' });
    await enqueueReconcile(idle!, { priority: PRIORITY.idle, reason: 'meaningful-turn', availableAt: new Date(Date.now() + 45_000) });
    await enqueueReconcile(forced!, { priority: PRIORITY.forced, reason: 'conversation-background' });

    const first = await claimNextReconcileJob();
    const second = await claimNextReconcileJob();
    expect([first?.brief_id, second?.brief_id]).toEqual([forced, threshold]);
    expect(first).toMatchObject({ status: 'running', attempt_count: 1 });
    expect(await claimNextReconcileJob()).toBeNull();
    expect(await listPendingMemoryReconcilerJobsCount()).toBe(3);

    await completeReconcileJob(first!.id);
    const again = await enqueueReconcile(forced!, { priority: PRIORITY.urgent, reason: 'explicit-memory-signal' });
    expect(again.id).not.toBe(first!.id);
    expect(again).toMatchObject({ status: 'pending', priority: 80, reasons: ['explicit-memory-signal'] });
  });
});

describe('the drain', () => {
  it('reconciles a due brief from its recent turns and completes the job; an idle one waits', async () => {
    const waiting = await chatOf('w', 'Plan the launch of the new release', 'Which region should it ship to first?');
    await maybeCreateOrUpdateWorkingBriefForTurn(turnOf(waiting.id, 'Which region first?', waiting.lastSequence));
    const chat = await chatWith('Remember this: the release ships to eu-west first');
    await maybeCreateOrUpdateWorkingBriefForTurn(turnOf(chat.id, 'Remember this: ships to eu-west', chat.lastSequence));
    const { adapter, started, deps } = reconcilerDeps([answer(planState)]);

    await drainMemoryReconcilerQueue(models, deps);

    expect(adapter.requests).toHaveLength(1);
    const [request] = adapter.requests;
    expect(request!.systemPrompt).toBe(MEMORY_RECONCILE_SYSTEM_PROMPT);
    expect(request!.tools ?? []).toEqual([]);
    expect(request!.model).toBe('m1');
    const prompt = String(request!.messages[0]!.content);
    expect(prompt.startsWith('Reconcile the working brief using the current brief and recent conversation updates.')).toBe(true);
    expect(prompt).toContain('"message_id": "u0"');
    expect(prompt).toContain('"excerpt": "Remember this: the release ships to eu-west first"');
    expect(started[0]).toMatchObject({ task: 'memory_reconcile', assignmentId: 'memory', conversationId: chat.id });

    const brief = await readConversationBrief(chat.id);
    expect(brief).toMatchObject({ dirty: false, dirty_reasons: [], last_reconciled_message_sequence: 2 });
    expect(brief!.state.summary).toBe('Launch planning for the new release.');
    expect(brief!.state.facts[0]).toMatchObject({ key: 'Region', value: 'eu-west', status: 'current' });
    expect(jobs().map((job) => job.status).sort()).toEqual(['completed', 'pending']);
    expect(await listPendingMemoryReconcilerJobsCount()).toBe(1);
  });

  it('runs on the assigned memory model when there is one', async () => {
    const chat = await chatWith('Remember this: the release ships to eu-west first');
    await maybeCreateOrUpdateWorkingBriefForTurn(turnOf(chat.id, 'Remember this', chat.lastSequence));
    const { adapter, deps } = reconcilerDeps([answer(planState)], {
      model_assignments: { memory: { providerId: 'p1', model: 'cheap' } },
    });
    await drainMemoryReconcilerQueue(models, deps);
    expect(adapter.requests[0]!.model).toBe('cheap');
  });

  it('fails the job with the clear text when no provider is left', async () => {
    const conversation = await createConversation({});
    await createMessageAtNextSequence({ id: 'u', conversationId: conversation.id, role: 'user', content: 'Remember this: x' });
    await maybeCreateOrUpdateWorkingBriefForTurn(turnOf(conversation.id, 'Remember this: x', 1));
    const { deps } = reconcilerDeps([]);
    vi.spyOn(logger, 'warn').mockImplementation(() => undefined);
    await drainMemoryReconcilerQueue({ providers: [] }, deps);
    expect(jobs()[0]).toMatchObject({ status: 'failed', error: NO_MEMORY_MODEL_ERROR });
  });

  it.each([
    ['prose without JSON', 'I cannot help with that.', 'Model did not return JSON.'],
    ['a list', '```json\n["a", "b"]\n```', 'Model did not return JSON.'],
    ['transcript text', { summary: 'User: ship it. Assistant: done.' }, TRANSCRIPT_TEXT_ERROR],
    ['cut-off JSON', '{"summary": "Launch', 'Model did not return JSON.'],
    ['broken JSON', '{"summary": "Launch" "facts": []}', 'in JSON at position'],
  ])('keeps the brief as it was when the answer is %s, and says so in the log', async (_, reply, error) => {
    const chat = await chatWith('Remember this: the release ships to eu-west first');
    const first = reconcilerDeps([answer(planState)]);
    await refreshConversationWorkingBrief(chat.id, models, first.deps);
    backend.sqlite.run(`UPDATE messages SET metadata = '{"keepInMemoryPending":true}' WHERE id = 'u0'`);
    await createMessageAtNextSequence({ id: 'later', conversationId: chat.id, role: 'user', content: 'Remember this: Friday' });
    await maybeCreateOrUpdateWorkingBriefForTurn(turnOf(chat.id, 'Remember this: Friday', 3));
    const before = backend.sqlite.query('SELECT * FROM working_briefs')[0];
    const warn = vi.spyOn(logger, 'warn').mockImplementation(() => undefined);
    const { deps } = reconcilerDeps([answer(reply)]);

    await drainMemoryReconcilerQueue(models, deps);

    expect(backend.sqlite.query('SELECT * FROM working_briefs')[0]).toEqual(before);
    expect(before).toMatchObject({ dirty: 1, last_reconciled_message_sequence: 2 });
    expect(backend.sqlite.query(`SELECT metadata FROM messages WHERE id = 'u0'`)[0]!.metadata).toBe(
      '{"keepInMemoryPending":true}',
    );
    const failed = jobs().at(-1)!;
    expect(failed.status).toBe('failed');
    expect(String(failed.error)).toContain(error);
    expect(warn).toHaveBeenCalledWith(
      'memory.reconciler',
      'reconcile_failed',
      `The working brief of conversation ${chat.id} was kept; its reconcile failed: ${String(failed.error)}`,
    );
  });

  it('takes a kept message again below the reconciled sequence and clears its pending mark', async () => {
    const chat = await chatWith('Remember this: the release ships to eu-west first');
    await refreshConversationWorkingBrief(chat.id, models, reconcilerDeps([answer(planState)]).deps);
    backend.sqlite.run(`UPDATE messages SET metadata = '{"keepInMemoryPending":true}' WHERE id = 'u0'`);
    const { adapter, deps } = reconcilerDeps([answer(planState)]);
    const brief = await readConversationBrief(chat.id);
    await reconcileWorkingBriefNow(brief!, chat.id, models, deps);
    const prompt = String(adapter.requests[0]!.messages[0]!.content);
    expect(prompt).toContain('"kept_for_memory": true');
    expect(prompt).not.toContain('"message_id": "a0"');
    expect(JSON.parse(String(backend.sqlite.query(`SELECT metadata FROM messages WHERE id = 'u0'`)[0]!.metadata))).toEqual({
      keepInMemoryPending: false,
      keepInMemory: true,
    });
  });

  it('hands a brief made from an older session its seed once, then clears it', async () => {
    const chat = await chatWith('Plan the launch of the new release', 'Which region should it ship to first?');
    await maybeCreateOrUpdateWorkingBriefForTurn({
      ...turnOf(chat.id, 'Remember this: eu-west first', chat.lastSequence),
      sessionState: { ...emptySessionState(), contextSummary: 'Earlier: the launch was planned.', legacyDurableMemory: ['Prefers short answers'] },
    });
    expect((await readConversationBrief(chat.id))!.legacy_seed).toEqual({
      compaction_summary: 'Earlier: the launch was planned.',
      legacy_preferences: ['Prefers short answers'],
    });
    const { adapter, deps } = reconcilerDeps([answer(planState)]);
    await drainMemoryReconcilerQueue(models, deps);
    const prompt = String(adapter.requests[0]!.messages[0]!.content);
    expect(prompt).toContain('Legacy seed:\n{\n  "compaction_summary": "Earlier: the launch was planned."');
    expect(prompt).toContain('Conversation compaction summary:\nEarlier: the launch was planned.');
    expect((await readConversationBrief(chat.id))!.legacy_seed).toBeNull();
  });

  it('leaves a brief with no new turns and no seed alone', async () => {
    const chat = await chatWith('Remember this: the release ships to eu-west first');
    await refreshConversationWorkingBrief(chat.id, models, reconcilerDeps([answer(planState)]).deps);
    const { adapter, deps } = reconcilerDeps([]);
    const brief = await readConversationBrief(chat.id);
    expect(await reconcileWorkingBriefNow(brief!, chat.id, models, deps)).toEqual(brief);
    expect(adapter.requests).toEqual([]);
  });
});

describe('keeping a message for memory', () => {
  it('marks the message, reconciles with it as kept and leaves it kept, not pending', async () => {
    const chat = await chatWith('The release ships to eu-west first', 'Which day should it ship?');
    const { adapter, deps } = reconcilerDeps([answer(planState)]);

    const brief = await keepMessageForMemory(chat.id, 'u0', models, deps);

    expect(brief).toMatchObject({ dirty: false, last_reconciled_message_sequence: 4 });
    const prompt = String(adapter.requests[0]!.messages[0]!.content);
    expect(prompt).toMatch(/"kept_for_memory": true,\s*"message_id": "u0"/);
    expect(prompt).toMatch(/"kept_for_memory": false,\s*"message_id": "u2"/);
    expect(JSON.parse(String(backend.sqlite.query(`SELECT metadata FROM messages WHERE id = 'u0'`)[0]!.metadata))).toEqual({
      keepInMemory: true,
      keepInMemoryPending: false,
    });
  });

  it('says "Message not found." for a message of another conversation and writes nothing', async () => {
    const chat = await chatWith('The release ships to eu-west first');
    const other = await chatOf('o', 'Another conversation altogether');
    const { adapter, deps } = reconcilerDeps([]);
    await expect(keepMessageForMemory(chat.id, 'ou0', models, deps)).rejects.toThrow('Message not found.');
    expect(backend.sqlite.query('SELECT id FROM working_briefs')).toEqual([]);
    expect(backend.sqlite.query(`SELECT metadata FROM messages WHERE conversation_id = $1`, [other.id])).toEqual([
      { metadata: null },
      { metadata: null },
    ]);
    expect(adapter.requests).toEqual([]);
  });
});

describe('a reconcile racing the conversation', () => {
  it('a message stored while the task runs is reconciled right after, not lost', async () => {
    const chat = await chatWith('Remember this: the release ships to eu-west first');
    await maybeCreateOrUpdateWorkingBriefForTurn(turnOf(chat.id, 'Remember this', chat.lastSequence));
    const { adapter, deps } = reconcilerDeps([
      async (request) => {
        await createMessageAtNextSequence({ id: 'u-new', conversationId: chat.id, role: 'user', content: 'Remember this: ship on Friday' });
        const sequence = await createMessageAtNextSequence({ id: 'a-new', conversationId: chat.id, role: 'assistant', content: 'Friday it is.' });
        await maybeCreateOrUpdateWorkingBriefForTurn(turnOf(chat.id, 'Remember this: ship on Friday', sequence));
        request.onEvent(text(JSON.stringify(planState)));
        request.onEvent(done());
      },
      answer({ ...planState, decisions: [{ key: 'Ship day', value: 'Friday' }] }),
    ]);

    await drainMemoryReconcilerQueue(models, deps);

    expect(adapter.requests).toHaveLength(2);
    const second = String(adapter.requests[1]!.messages[0]!.content);
    expect(second).toContain('"message_id": "u-new"');
    expect(second).not.toContain('"message_id": "u0"');
    const brief = await readConversationBrief(chat.id);
    expect(brief).toMatchObject({ dirty: false, last_reconciled_message_sequence: 4 });
    expect(brief!.state.decisions[0]).toMatchObject({ key: 'Ship day', value: 'Friday' });
    expect(jobs().map((job) => job.status)).toEqual(['completed', 'completed']);
  });

  it('a reconcile that another one overtook does not store its stale view', async () => {
    const chat = await chatWith('Remember this: the release ships to eu-west first');
    await maybeCreateOrUpdateWorkingBriefForTurn(turnOf(chat.id, 'Remember this', chat.lastSequence));
    let release = () => {};
    const held = new Promise<void>((resolve) => (release = resolve));
    const { deps } = reconcilerDeps([
      async (request) => {
        await held;
        request.onEvent(text(JSON.stringify({ summary: 'The stale view.' })));
        request.onEvent(done());
      },
      answer({ summary: 'The newer view.' }),
    ]);
    const stale = reconcileWorkingBriefNow((await readConversationBrief(chat.id))!, chat.id, models, deps);
    await vi.waitFor(() => expect(backend.callsOf('sqlite_select').length).toBeGreaterThan(0));
    await new Promise((resolve) => setTimeout(resolve, 20));
    await createMessageAtNextSequence({ id: 'u-new', conversationId: chat.id, role: 'user', content: 'And the date is Friday.' });
    await refreshConversationWorkingBrief(chat.id, models, deps);
    release();
    const info = vi.spyOn(logger, 'info').mockImplementation(() => undefined);
    const after = await stale;

    expect(after.state.summary).toBe('The newer view.');
    expect((await readConversationBrief(chat.id))!).toMatchObject({ last_reconciled_message_sequence: 3 });
    expect(info).toHaveBeenCalledWith('memory.reconciler', 'reconcile_superseded', expect.stringContaining('A newer reconcile'));
  });
});

describe('a session turn', () => {
  it('carries the working brief in its system prompt and marks it dirty afterwards', async () => {
    const chat = await chatWith('Plan the launch of the new release');
    await refreshConversationWorkingBrief(chat.id, models, reconcilerDeps([answer(planState)]).deps);
    const turnAdapter = new ScriptedAdapter([[text('Friday works.'), done()]]);
    const deps = sessionTurnDeps({ p1: turnAdapter });

    const result = await runChatSessionTurn(
      {
        conversationId: chat.id,
        content: 'Which day should the release ship?',
        model: 'm1',
        providerConfig: provider,
        availableProviders: [provider],
        requestPermission: async () => 'allow',
      },
      deps,
    );

    expect(result.warnings).toEqual([]);
    expect(turnAdapter.requests[0]!.systemPrompt).toContain(
      '## Working Brief\nLaunch planning for the new release.\n\nFacts:\n- Region: eu-west (current)',
    );
    expect(await readConversationBrief(chat.id)).toMatchObject({
      dirty: true,
      dirty_reasons: ['meaningful-turn'],
      dirty_message_sequence: 4,
    });
  });

  it('reconciles the dirty brief before it ends when the prompt has reached the compaction point', async () => {
    const chat = await chatWith('Plan the launch of the new release');
    const memoryProvider = testProvider('p2');
    const turnAdapter = new ScriptedAdapter([[text('Noted, eu-west first.'), done()]]);
    const memoryAdapter = new ScriptedAdapter([answer(planState)]);
    const summaryAdapter = new ScriptedAdapter(Array.from({ length: 4 }, () => [text('Earlier work.'), done()]));
    const deps = sessionTurnDeps(
      { p1: turnAdapter, p2: memoryAdapter, p3: summaryAdapter },
      {
        model_assignments: {
          memory: { providerId: 'p2', model: 'memory-model' },
          context_summary: { providerId: 'p3', model: 'summary-model' },
        },
      },
    );
    const result = await runChatSessionTurn(
      {
        conversationId: chat.id,
        content: 'Remember this: the release ships to eu-west first',
        model: 'm1',
        providerConfig: provider,
        availableProviders: [provider, memoryProvider, testProvider('p3')],
        promptBudget: Promise.resolve({ ...testBudget, compactAtTokens: 1 }),
        requestPermission: async () => 'allow',
      },
      deps,
    );

    expect(result.warnings.filter((warning) => warning.includes('working brief'))).toEqual([]);
    expect(memoryAdapter.requests).toHaveLength(1);
    expect(memoryAdapter.requests[0]!.model).toBe('memory-model');
    expect(await readConversationBrief(chat.id)).toMatchObject({
      dirty: false,
      last_reconciled_message_sequence: 4,
      state: expect.objectContaining({ summary: 'Launch planning for the new release.' }),
    });
  });
});
