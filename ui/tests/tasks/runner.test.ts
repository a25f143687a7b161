// The runner of task dispatches: one claim per dispatch, each kind's run, deliveries and recovery,
// with the real session turn over a scripted provider and SQLite with the backend's tables.
import { beforeEach, describe, expect, it } from 'vitest';
import { runConversationSessionTurn } from '../../src/agent/session/session-turn';
import { replaceScheduledJobDestinations } from '../../src/tasks/destinations';
import {
  claimScheduledJobDispatch,
  createScheduledJobDispatch,
  getScheduledJobDispatch,
} from '../../src/tasks/dispatches';
import { createScheduledJobRunner, retryScheduledJobDispatch, type RunnerServices } from '../../src/tasks/runner';
import { getScheduledJob, saveScheduledJob, type ScheduledJobInput } from '../../src/tasks/task-records';
import { done, ScriptedAdapter, text, type ScriptedResponse } from '../support/scripted-adapter';
import { STREAM_ATTEMPTS } from '../../src/agent/loop/stream-step';
import { sessionTurnDeps, testProvider } from '../support/session-turn-deps';
import { useTasksBackend } from '../support/tasks-db';
import { DataProtection } from '../../src/data-protection/protection';
import { protectTaskTurn } from '../../src/data-protection/task-protection';
import type { ManagedServiceSnapshot } from '../../src/models/managed-service-rows';

const backend = useTasksBackend();
const provider = testProvider('p1');
let adapter: ScriptedAdapter;
let sources: Map<string, string>;
let reloads: number;

/** A Data Protection service that finds the name "Ann Lee", or one whose model is absent. */
function fakeProtection(ready: boolean) {
  return new DataProtection({
    status: async () => ({ ready, service: {} as ManagedServiceSnapshot }),
    redact: async (text) => {
      const at = text.indexOf('Ann Lee');
      return {
        redacted_text: text.replace('Ann Lee', '[redacted: private person]'),
        changed: at >= 0,
        spans: at >= 0 ? [{ start: at, end: at + 7, label: 'private_person' }] : [],
        model: { id: 'openai/privacy-filter', variant: 'q4f16' },
      };
    },
    readStats: async () => null,
    writeStats: async () => undefined,
    now: () => new Date(),
    wait: async () => undefined,
  });
}
const redactingAnn = fakeProtection(true);
const notReady = fakeProtection(false);

function services(patch: Partial<RunnerServices> = {}): RunnerServices {
  const deps = sessionTurnDeps({ p1: adapter });
  return {
    providers: () => [provider],
    runTurn: (request) => runConversationSessionTurn(request, deps),
    mcpTools: async () => [{ serverId: 'feeds', toolName: 'latest' }],
    fetchSource: async (source) => sources.get(source.toolName) ?? '',
    refreshPulse: async () => undefined,
    reload: () => {
      reloads += 1;
    },
    log: { warn: () => undefined },
    ...patch,
  };
}

beforeEach(() => {
  adapter = new ScriptedAdapter([]);
  sources = new Map();
  reloads = 0;
});

const answer = (reply: string) => [text(reply), done()];

async function task(patch: Partial<ScheduledJobInput> = {}) {
  const job = await saveScheduledJob({
    label: 'Status',
    jobKind: 'prompt',
    resourceKind: 'task',
    trigger: { kind: 'cron', expression: '*/5 * * * *', timezone: 'UTC' },
    payload: { taskType: 'prompt', prompt: 'Report the status.', providerId: 'p1', model: 'm1' },
    ...patch,
  });
  await replaceScheduledJobDestinations(job.id, [{ kind: 'in_app' }]);
  return job;
}

const dispatchOf = (jobId: string, originKind = 'scheduled', scheduledFor = '2026-01-01T09:00:00.000Z') =>
  createScheduledJobDispatch({
    jobId,
    label: 'Status',
    jobKind: 'prompt',
    originKind,
    scheduledFor,
    triggerEvent: { kind: 'schedule', scheduledFor },
  });

const conversationTitles = () =>
  backend.sqlite.query('SELECT title FROM conversations ORDER BY created_at, rowid').map((row) => row.title);

describe('claiming a dispatch', () => {
  it('runs a dispatch once when two runners and repeated scans race for it', async () => {
    adapter = new ScriptedAdapter([answer('All green.')]);
    const job = await task();
    const dispatch = await dispatchOf(job.id);
    const first = createScheduledJobRunner(services());
    const second = createScheduledJobRunner(services());
    await Promise.all([first.scan(), first.scan(), second.scan(), second.scan()]);
    await Promise.all([first.idle(), second.idle()]);
    expect(adapter.requests).toHaveLength(1);
    expect(await getScheduledJobDispatch(dispatch.id)).toMatchObject({ status: 'completed', attempt_count: 1 });
    expect(conversationTitles()).toEqual(['Task: Status']);
  });

  it('claims only a pending row', async () => {
    const job = await task();
    const dispatch = await dispatchOf(job.id);
    const claims = await Promise.all([1, 2, 3, 4].map(() => claimScheduledJobDispatch(dispatch.id)));
    expect(claims.filter(Boolean)).toHaveLength(1);
  });

  it('runs a run cut off by a closed window again once its claim is 15 minutes old', async () => {
    adapter = new ScriptedAdapter([answer('Recovered.')]);
    const job = await task();
    const dispatch = await dispatchOf(job.id);
    await claimScheduledJobDispatch(dispatch.id);
    const runner = createScheduledJobRunner(services());
    await runner.scan({ recoverStale: true });
    await runner.idle();
    expect((await getScheduledJobDispatch(dispatch.id))?.status).toBe('running');

    backend.sqlite.query(
      `UPDATE scheduled_job_dispatches SET claimed_at = '2026-01-01T00:00:00.000Z' WHERE id = $1`,
      [dispatch.id],
    );
    await runner.scan({ recoverStale: true });
    await runner.idle();
    expect(await getScheduledJobDispatch(dispatch.id)).toMatchObject({ status: 'completed', attempt_count: 2 });
  });
});

describe('running each kind', () => {
  it('a prompt task answers in its own conversation and stores the artifact', async () => {
    adapter = new ScriptedAdapter([answer('## Status\nAll **green**.')]);
    const job = await task();
    const dispatch = await dispatchOf(job.id);
    const runner = createScheduledJobRunner(services());
    await runner.scan();
    await runner.idle();
    const stored = await getScheduledJobDispatch(dispatch.id);
    expect(JSON.parse(stored?.result_json ?? '{}')).toMatchObject({
      title: 'Status',
      body_markdown: '## Status\nAll **green**.',
      summary: 'Status',
      job_label: 'Status',
    });
    const prompt = JSON.stringify(adapter.requests[0]?.messages);
    expect(prompt).toContain('A saved task was triggered by an event.');
    expect(prompt).toContain('Event: Scheduled for');
    expect(prompt).toContain('User instructions:\\nReport the status.');
    const [user] = backend.sqlite.query(`SELECT content FROM messages WHERE role = 'user'`);
    expect(String(user?.content)).toMatch(/^Scheduled Task: Status\n\nA saved task/);
    const [chat] = backend.sqlite.query('SELECT id, workspace_path FROM conversations');
    expect(chat?.workspace_path).toBe(`/home/u/VeskTarn/workspaces/chats/${String(chat?.id)}`);
    expect(backend.sqlite.query('SELECT status FROM scheduled_job_delivery_attempts')).toEqual([
      { status: 'delivered' },
    ]);
    const recorded = await getScheduledJob(job.id);
    expect(recorded?.last_run_at).toBeTruthy();
    expect(recorded!.next_run_at! > recorded!.last_run_at!).toBe(true);
    expect(reloads).toBe(1);
  });

  it('a task whose provider was deleted fails with the provider text on the task', async () => {
    const job = await task();
    const dispatch = await dispatchOf(job.id);
    const runner = createScheduledJobRunner(services({ providers: () => [] }));
    await runner.scan();
    await runner.idle();
    const text = 'The scheduled run failed because its provider is no longer available.';
    expect(await getScheduledJobDispatch(dispatch.id)).toMatchObject({ status: 'failed', error: text });
    expect((await getScheduledJob(job.id))?.last_error).toBe(text);
  });

  const serverError = { type: 'error' as const, message: 'OpenAI API error 500: Internal server error' };
  it.each<[string, ScriptedResponse[], string]>([
    [
      'answers 500 every time',
      Array.from({ length: STREAM_ATTEMPTS }, () => [serverError]),
      'The provider had a problem answering (status 500). Try again in a moment.',
    ],
    [
      'stops with an unreadable reply',
      [
        () => {
          throw new Error('Unreadable reply');
        },
      ],
      'The response stopped before finishing. Unreadable reply',
    ],
  ])('a task whose model %s fails with the error in plain words, delivers nothing and can be retried', async (_case, script, error) => {
    adapter = new ScriptedAdapter([...script, answer('Back up.')]);
    const job = await task();
    const dispatch = await dispatchOf(job.id);
    const runner = createScheduledJobRunner(services());
    await runner.scan();
    await runner.idle();
    const failed = await getScheduledJobDispatch(dispatch.id);
    expect(failed).toMatchObject({ status: 'failed', error, result_json: null });
    expect((await getScheduledJob(job.id))?.last_error).toBe(error);
    expect(backend.sqlite.query('SELECT status FROM scheduled_job_delivery_attempts')).toEqual([]);
    const [stored] = backend.sqlite.query(`SELECT content FROM messages WHERE role = 'assistant'`);
    expect(String(stored?.content)).toContain(error);

    const retry = await retryScheduledJobDispatch(failed!);
    await runner.scan();
    await runner.idle();
    expect(await getScheduledJobDispatch(retry.id)).toMatchObject({ status: 'completed', error: null });
    expect((await getScheduledJob(job.id))?.last_error).toBeNull();
  });

  it.each([
    ['without Data Protection', {}],
    [
      'while Data Protection is not ready',
      {
        protectTurn: (turn: { prompt: string; storedText: string; protectPrompt: boolean }) =>
          protectTaskTurn(notReady, { ...turn, protectToolOutputs: false, keepOriginals: false }),
      },
    ],
  ])('a task asking for Data Protection fails %s and sends nothing', async (_case, patch) => {
    const job = await task({
      payload: { taskType: 'prompt', prompt: 'Report on Ann Lee.', providerId: 'p1', model: 'm1', dataProtectionEnabled: true },
    });
    const dispatch = await dispatchOf(job.id);
    const runner = createScheduledJobRunner(services(patch));
    await runner.scan();
    await runner.idle();
    expect(await getScheduledJobDispatch(dispatch.id)).toMatchObject({
      status: 'failed',
      error: 'Data Protection could not check this prompt. Nothing was sent.',
    });
    expect(adapter.requests).toHaveLength(0);
    expect(conversationTitles()).toEqual([]);
  });

  it('a task asking for Data Protection sends and stores its prompt redacted', async () => {
    adapter = new ScriptedAdapter([answer('Done.')]);
    const job = await task({
      payload: { taskType: 'prompt', prompt: 'Report on Ann Lee.', providerId: 'p1', model: 'm1', dataProtectionEnabled: true },
    });
    await dispatchOf(job.id);
    const runner = createScheduledJobRunner(
      services({
        protectTurn: (turn) =>
          protectTaskTurn(redactingAnn, { ...turn, protectToolOutputs: true, keepOriginals: false }),
      }),
    );
    await runner.scan();
    await runner.idle();
    expect(JSON.stringify(adapter.requests[0]?.messages)).toContain('Report on [redacted: private person].');
    expect(JSON.stringify(adapter.requests[0]?.messages)).not.toContain('Ann Lee');
    expect(JSON.stringify(backend.sqlite.query('SELECT content FROM messages'))).not.toContain('Ann Lee');
  });

  it.each([
    ['only its tool outputs runs with its prompt as written while Data Protection is ready', true, redactingAnn, 'completed', null],
    [
      'only its tool outputs fails while Data Protection is not ready and sends nothing',
      true,
      notReady,
      'failed',
      'Data Protection could not check this prompt. Nothing was sent.',
    ],
    ['nothing runs while Data Protection is not ready', false, notReady, 'completed', null],
  ])('a task protecting %s', async (_case, protectToolOutputs, protection, status, error) => {
    adapter = new ScriptedAdapter([answer('Done.')]);
    const job = await task({
      payload: { taskType: 'prompt', prompt: 'Report on Ann Lee.', providerId: 'p1', model: 'm1' },
    });
    const dispatch = await dispatchOf(job.id);
    const runner = createScheduledJobRunner(
      services({
        protectTurn: (turn) =>
          protectTaskTurn(protection, { ...turn, protectToolOutputs, keepOriginals: false }),
      }),
    );
    await runner.scan();
    await runner.idle();
    expect(await getScheduledJobDispatch(dispatch.id)).toMatchObject({ status, error });
    const sent = adapter.requests.map((request) => JSON.stringify(request.messages));
    expect(sent).toEqual(status === 'completed' ? [expect.stringContaining('Report on Ann Lee.')] : []);
  });

  it('a plain reminder needs no provider and still delivers its body', async () => {
    const job = await task({
      label: 'Stretch',
      payload: { taskType: 'reminder', message: 'Stand up', details: 'Two minutes.' },
    });
    await dispatchOf(job.id);
    const runner = createScheduledJobRunner(services({ providers: () => [] }));
    await runner.scan();
    await runner.idle();
    expect(conversationTitles()).toEqual(['Reminder: Stretch']);
    const messages = backend.sqlite.query('SELECT role, content FROM messages ORDER BY sequence');
    expect(messages).toEqual([
      { role: 'user', content: 'Scheduled reminder\n\nStand up' },
      { role: 'assistant', content: '## Reminder\nStand up\n\nTwo minutes.' },
    ]);
    expect(adapter.requests).toHaveLength(0);
  });

  it('an extension action runs its command with the task and trigger, makes no artifact, and fails without a runner', async () => {
    const job = await task({
      label: 'Sync issues',
      payload: { taskType: 'extension', extensionId: 'com.example.issues', extensionName: 'Issues', command: 'sync', arguments: { full: true } },
    });
    const calls: unknown[][] = [];
    await dispatchOf(job.id, 'manual');
    const runner = createScheduledJobRunner(
      services({ providers: () => [], runExtensionCommand: async (...call) => void calls.push(call) }),
    );
    await runner.scan();
    await runner.idle();
    expect(calls).toEqual([
      [
        'com.example.issues',
        'sync',
        [
          {
            source: 'automation',
            command: 'sync',
            task: { id: job.id, label: 'Sync issues', action: 'Sync issues' },
            trigger: { kind: 'schedule', scheduledFor: '2026-01-01T09:00:00.000Z' },
            scheduledFor: '2026-01-01T09:00:00.000Z',
            arguments: { full: true },
            workspacePath: null,
          },
        ],
      ],
    ]);
    const finished = backend.sqlite.query('SELECT status, result_json FROM scheduled_job_dispatches');
    expect(finished).toEqual([{ status: 'completed', result_json: null }]);

    await dispatchOf(job.id, 'manual', '2026-01-01T10:00:00.000Z');
    const without = createScheduledJobRunner(services({ providers: () => [] }));
    await without.scan();
    await without.idle();
    expect((await getScheduledJob(job.id))?.last_error).toBe('Extension actions are not available right now.');
  });

  it('a watcher stores its first snapshot silently and reports only a change', async () => {
    adapter = new ScriptedAdapter([answer('- b was added')]);
    const job = await task({
      label: 'Feed',
      payload: {
        taskType: 'watcher',
        sourceServerId: 'feeds',
        sourceToolName: 'latest',
        providerId: 'p1',
        model: 'm1',
      },
    });
    const runner = createScheduledJobRunner(services());
    const runOnce = async (snapshot: string, at: string) => {
      sources.set('latest', snapshot);
      const dispatch = await dispatchOf(job.id, 'manual', at);
      await runner.scan();
      await runner.idle();
      return getScheduledJobDispatch(dispatch.id);
    };
    expect((await runOnce('{"b":1, "a":2}', '2026-01-01T09:00:00.000Z'))?.result_json).toBeNull();
    expect((await runOnce('{"a":2,"b":1}', '2026-01-01T09:05:00.000Z'))?.result_json).toBeNull();
    expect(adapter.requests).toHaveLength(0);
    const changed = await runOnce('{"a":2,"b":3}', '2026-01-01T09:10:00.000Z');
    expect(changed?.status).toBe('completed');
    expect(adapter.requests).toHaveLength(1);
    expect((await getScheduledJob(job.id))?.state).toMatchObject({ watcher: { lastSnapshot: '{"a":2,"b":3}' } });
  });

  it('a watcher whose source is gone fails with the reconnect text', async () => {
    const job = await task({
      payload: { taskType: 'watcher', sourceServerId: 'mail', sourceToolName: 'inbox', providerId: 'p1', model: 'm1' },
    });
    const dispatch = await dispatchOf(job.id);
    const runner = createScheduledJobRunner(services());
    await runner.scan();
    await runner.idle();
    expect((await getScheduledJobDispatch(dispatch.id))?.error).toBe(
      'The live data source "mail / inbox" is not currently available. Reconnect it before this task can run.',
    );
  });

  it('a task without destinations keeps its artifact and fails', async () => {
    adapter = new ScriptedAdapter([answer('Done.')]);
    const job = await task();
    await replaceScheduledJobDestinations(job.id, []);
    backend.sqlite.run('DELETE FROM scheduled_job_destinations');
    const dispatch = await dispatchOf(job.id);
    const runner = createScheduledJobRunner(services());
    await runner.scan();
    await runner.idle();
    const stored = await getScheduledJobDispatch(dispatch.id);
    expect(stored).toMatchObject({ status: 'failed', error: 'This scheduled job has no destinations configured.' });
    expect(stored?.result_json).toContain('Done.');
  });
});

describe('memory of a task', () => {
  function mountPack(id: string, ownerType: string, ownerId: string, archived = 0, mountedAt = '2026-01-01T00:00:00.000Z') {
    const state = {
      durable_summary: `${id} summary`,
      facts: [
        { key: 'Deploy day', value: 'Friday', status: 'current' },
        { key: 'Old day', value: 'Monday', status: 'superseded' },
      ],
      open_tasks: [{ title: 'Rotate keys', status: 'open' }],
      tags: ['ops'],
    };
    backend.sqlite.run(`INSERT INTO memory_packs (id, title, current_revision_id, archived) VALUES ('${id}', 'Pack ${id}', 'rev-${id}', ${archived})`);
    backend.sqlite.query('INSERT INTO memory_pack_revisions (id, pack_id, revision_number, state_json) VALUES ($1, $2, 1, $3)', [
      `rev-${id}`,
      id,
      JSON.stringify(state),
    ]);
    backend.sqlite.query('INSERT INTO memory_mounts (owner_type, owner_id, pack_id, created_at) VALUES ($1, $2, $3, $4)', [
      ownerType,
      ownerId,
      id,
      mountedAt,
    ]);
  }

  it('the packs mounted on the task reach its unattended turn, archived and foreign ones do not', async () => {
    adapter = new ScriptedAdapter([answer('Noted.')]);
    const job = await task();
    mountPack('later', 'scheduled_job', job.id, 0, '2026-02-01T00:00:00.000Z');
    mountPack('ops', 'scheduled_job', job.id);
    mountPack('old', 'scheduled_job', job.id, 1);
    mountPack('other', 'scheduled_job', 'another-task');
    await dispatchOf(job.id);
    const runner = createScheduledJobRunner(services());
    await runner.scan();
    await runner.idle();
    const system = adapter.requests[0]?.systemPrompt ?? '';
    expect(system).toContain(
      '## Attached Memory Packs\nPack ops\nSummary: ops summary\nFacts:\n- Deploy day: Friday\nOpen Tasks:\n- Rotate keys (open)\nTags: ops',
    );
    expect(system.indexOf('Pack ops')).toBeLessThan(system.indexOf('Pack later'));
    expect(system).not.toContain('Pack old');
    expect(system).not.toContain('Pack other');
    const [stored] = backend.sqlite.query(`SELECT metadata FROM messages WHERE role = 'assistant'`);
    expect(JSON.parse(String(stored?.metadata)).memoryContext).toEqual({ packCount: 2, packTitles: ['Pack ops', 'Pack later'] });
  });
});

describe('retries', () => {
  it('a retry of a finished run is a new dispatch that leaves the next run alone', async () => {
    adapter = new ScriptedAdapter([answer('One.'), answer('Two.')]);
    const job = await task();
    const dispatch = await dispatchOf(job.id);
    const runner = createScheduledJobRunner(services());
    await runner.scan();
    await runner.idle();
    const afterFirst = (await getScheduledJob(job.id))?.next_run_at;
    const finished = await getScheduledJobDispatch(dispatch.id);
    const retry = await retryScheduledJobDispatch(finished!);
    expect(retry).toMatchObject({ origin_kind: 'retry', status: 'pending' });
    await runner.scan();
    await runner.idle();
    expect((await getScheduledJobDispatch(retry.id))?.status).toBe('completed');
    expect((await getScheduledJob(job.id))?.next_run_at).toBe(afterFirst);
    await expect(retryScheduledJobDispatch({ ...finished!, status: 'running' })).rejects.toThrow(
      'Retry is only available after a run finishes or is cancelled.',
    );
  });
});
