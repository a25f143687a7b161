// Connected-app triggers against SQLite with the backend's tables: the intake's gate and the poll.
import { beforeEach, describe, expect, it } from 'vitest';
import { cancelScheduledJobDispatch } from '../../src/tasks/dispatches';
import { saveScheduledJob } from '../../src/tasks/task-records';
import { emitExtensionTriggerEvent } from '../../src/tasks/connected-apps/intake';
import { CHECK_FAILED_TEXT, pollExtensionTriggerProviders, type CheckRequest } from '../../src/tasks/connected-apps/poll';
import { listExtensionTriggerProviders, registerExtensionTriggerProvider, type TriggerProvider } from '../../src/triggers/providers';
import { recordWith } from '../extensions/runtime-support';
import { getExtensionTriggerSubscription, recordExtensionTriggerCheck } from '../../src/triggers/subscriptions';
import { useTasksBackend } from '../support/tasks-db';

const backend = useTasksBackend();

const PROVIDERS: TriggerProvider[] = [
  {
    id: 'issues',
    name: 'Issue Tracker',
    extensionId: 'com.example.issues',
    extensionName: 'Issues',
    source: 'manifest',
    triggers: [
      {
        id: 'opened',
        name: 'Issue opened',
        delivery: ['polling'],
        configSchema: { type: 'object' },
        eventSchema: { type: 'object', required: ['number'], properties: { number: { type: 'integer' } } },
      },
    ],
  },
];

async function connectedTask(policy?: Record<string, unknown>) {
  return saveScheduledJob({
    label: 'Triage new issues',
    jobKind: 'prompt',
    resourceKind: 'task',
    trigger: {
      kind: 'extension.trigger', subscriptionId: 'sub-1', extensionId: 'com.example.issues', extensionName: 'Issues',
      providerId: 'issues', providerName: 'Issue Tracker', triggerId: 'opened', triggerName: 'Issue opened',
      delivery: 'polling', config: {},
    },
    payload: { taskType: 'extension', extensionId: 'com.example.issues', command: 'triage' },
    ...(policy ? { policy } : {}),
  });
}

const event = (key: string, patch: Record<string, unknown> = {}) => ({
  providerId: 'issues',
  triggerId: 'opened',
  subscriptionId: 'sub-1',
  dedupeKey: key,
  occurredAt: '2026-05-01T08:00:00.000Z',
  title: `Issue ${key}`,
  data: { number: 7 },
  ...patch,
});

const emit = (raw: unknown) => emitExtensionTriggerEvent(PROVIDERS, 'com.example.issues', raw);
const dispatches = () => backend.sqlite.query('SELECT id, origin_kind, summary, trigger_event_json FROM scheduled_job_dispatches');

beforeEach(() => {
  backend.sqlite.run('DELETE FROM extension_trigger_dedupe');
  backend.sqlite.run('DELETE FROM extension_trigger_subscriptions');
});

describe('the intake of one event', () => {
  it('creates one dispatch with the event, and answers a repeat as deduplicated', async () => {
    await connectedTask();
    const first = await emit(event('a', { summary: 'Login fails', links: [{ label: 'Open', url: 'https://x' }, { label: 'no url' }] }));
    expect(first).toMatchObject({ accepted: true, runId: expect.any(String) });
    expect(await emit(event('a'))).toEqual({ accepted: true, deduped: true });
    const rows = dispatches();
    expect(rows).toHaveLength(1);
    expect(rows[0]).toMatchObject({ origin_kind: 'extension.trigger', summary: 'Login fails' });
    expect(JSON.parse(String(rows[0]!.trigger_event_json))).toMatchObject({
      kind: 'extension.trigger',
      providerName: 'Issue Tracker',
      triggerName: 'Issue opened',
      externalEvent: { title: 'Issue a', links: [{ label: 'Open', url: 'https://x' }], data: { number: 7 } },
    });
    expect((await getExtensionTriggerSubscription('sub-1'))?.lastEventAt).toBe('2026-05-01T08:00:00.000Z');
    expect(backend.callsOf('plugin:event|emit').map((args) => args.event)).toContain('scheduled-jobs:dispatch-ready');
  });

  it.each([
    ['missing fields', { title: '  ' }, 'schema_invalid', 'The trigger event is missing required fields.'],
    ['too large', { data: { number: 7, blob: 'x'.repeat(70_000) } }, 'schema_invalid', 'The trigger event is too large.'],
    ['another subscription', { subscriptionId: 'other' }, 'subscription_disabled', 'This trigger is not connected to an enabled task.'],
    ['an unknown trigger', { triggerId: 'closed' }, 'subscription_disabled', 'This trigger is not connected to an enabled task.'],
    ['data off its schema', { data: { number: 'seven' } }, 'schema_invalid', 'number must be integer.'],
  ])('refuses %s without a dispatch', async (_name, patch, code, message) => {
    await connectedTask();
    expect(await emit(event('a', patch))).toEqual({ accepted: false, code, message });
    expect(dispatches()).toEqual([]);
  });

  it('marks the subscription failing when the data does not match the schema', async () => {
    await connectedTask();
    await emit(event('a', { data: {} }));
    expect((await getExtensionTriggerSubscription('sub-1'))?.health).toMatchObject({
      status: 'failing',
      message: 'This trigger sent data Vesk could not use.',
    });
  });

  it('refuses a paused task and a provider that is no longer listed', async () => {
    const task = await connectedTask();
    expect(await emitExtensionTriggerEvent([], 'com.example.issues', event('a'))).toMatchObject({
      code: 'permission_missing',
      message: 'This trigger source needs review.',
    });
    await saveScheduledJob({ ...task, jobKind: 'prompt', trigger: task.trigger, id: task.id, enabled: false });
    expect(await emit(event('b'))).toMatchObject({ code: 'subscription_disabled', message: 'This trigger is paused.' });
  });

  it('takes events of a provider registered at run time, and none once that registration is undone', async () => {
    const record = recordWith({ 'triggers.provide': 'granted' }, { id: 'com.example.issues', name: 'Issues' });
    const { source: _source, extensionId: _id, extensionName: _name, ...declared } = PROVIDERS[0]!;
    const undo = registerExtensionTriggerProvider(record, declared);
    const providers = () => listExtensionTriggerProviders([record]);
    expect(providers()).toEqual([expect.objectContaining({ id: 'issues', source: 'runtime' })]);
    await connectedTask();
    const fromRuntime = (raw: unknown) => emitExtensionTriggerEvent(providers(), record.id, raw);
    expect(await fromRuntime(event('r1'))).toMatchObject({ accepted: true, runId: expect.any(String) });
    expect(await fromRuntime(event('r1'))).toEqual({ accepted: true, deduped: true });
    expect(await fromRuntime(event('r2', { data: { number: 'seven' } }))).toMatchObject({ accepted: false, code: 'schema_invalid' });
    undo();
    expect(await fromRuntime(event('r3'))).toMatchObject({ code: 'permission_missing', message: 'This trigger source needs review.' });
    expect(dispatches()).toHaveLength(1);
  });

  it('holds a task to 20 runs an hour, not counting cancelled ones, and to its own limit', async () => {
    await connectedTask();
    const results = [];
    for (let index = 0; index < 21; index += 1) results.push(await emit(event(`e${index}`)));
    expect(results.filter((result) => result.accepted)).toHaveLength(20);
    expect(results[20]).toEqual({
      accepted: false,
      code: 'rate_limited',
      message: 'This trigger is running too often. Vesk will try again later.',
    });
    const [first] = dispatches();
    await cancelScheduledJobDispatch(String(first!.id), null);
    expect(await emit(event('e20'))).toMatchObject({ accepted: true, runId: expect.any(String) });

    backend.sqlite.run('DELETE FROM scheduled_jobs');
    await connectedTask({ maxRunsPerHour: 1 });
    expect(await emit(event('x1'))).toMatchObject({ accepted: true });
    expect(await emit(event('x2'))).toMatchObject({ code: 'rate_limited' });
  });
});

describe('the poll', () => {
  const answering = (answer: unknown) => {
    const requests: CheckRequest[] = [];
    const run = async (request: CheckRequest) => {
      requests.push(request);
      return typeof answer === 'function' ? (answer as () => unknown)() : answer;
    };
    return { requests, run };
  };

  it('asks with the cursor, moves it on a clean check, keeps it without nextCursor and clears it on null', async () => {
    await connectedTask();
    const check = answering({ events: [event('a')], nextCursor: 'c1' });
    expect(await pollExtensionTriggerProviders(PROVIDERS, check.run)).toEqual({ checked: 1, emitted: 1, failed: [] });
    expect(check.requests[0]).toMatchObject({ cursor: null, since: null, maxEvents: 25, deadlineMs: 30_000 });
    expect((await getExtensionTriggerSubscription('sub-1'))).toMatchObject({ cursor: 'c1', health: { status: 'ready' } });

    await pollExtensionTriggerProviders(PROVIDERS, answering({ events: [] }).run);
    expect((await getExtensionTriggerSubscription('sub-1'))?.cursor).toBe('c1');
    await pollExtensionTriggerProviders(PROVIDERS, answering({ nextCursor: null }).run);
    expect((await getExtensionTriggerSubscription('sub-1'))?.cursor).toBeNull();
  });

  it('keeps 25 of 10,000 reported events, the hourly limit holds the rest, and the cursor stays', async () => {
    await connectedTask();
    await recordExtensionTriggerCheck('sub-1', { health: { status: 'ready', checkedAt: 'x' }, checkedAt: 'x', cursor: 'before' });
    const flood = Array.from({ length: 10_000 }, (_, index) => event(`f${index % 30}`));
    const result = await pollExtensionTriggerProviders(PROVIDERS, answering({ events: flood, nextCursor: 'after' }).run);
    expect(result.emitted).toBe(20);
    expect(result.failed).toEqual([{ subscriptionId: 'sub-1', message: 'This trigger is running too often. Vesk will try again later.' }]);
    expect(dispatches()).toHaveLength(20);
    expect(await getExtensionTriggerSubscription('sub-1')).toMatchObject({ cursor: 'before', health: { status: 'rate_limited' } });
  });

  it('reports the same event twice as one run', async () => {
    await connectedTask();
    const result = await pollExtensionTriggerProviders(PROVIDERS, answering({ events: [event('a'), event('a')] }).run);
    expect(result).toMatchObject({ emitted: 1, failed: [] });
    expect(await emit(event('a'))).toEqual({ accepted: true, deduped: true });
    expect(dispatches()).toHaveLength(1);
  });

  it('records a failing check and skips a subscription that asked to be retried later', async () => {
    await connectedTask();
    const failing = answering(() => {
      throw new Error('token expired');
    });
    expect(await pollExtensionTriggerProviders(PROVIDERS, failing.run)).toMatchObject({
      failed: [{ subscriptionId: 'sub-1', message: 'token expired' }],
    });
    expect((await getExtensionTriggerSubscription('sub-1'))?.health).toMatchObject({ status: 'failing', message: CHECK_FAILED_TEXT });

    const later = new Date(Date.now() + 3_600_000).toISOString();
    await pollExtensionTriggerProviders(PROVIDERS, answering({ health: { status: 'rate_limited', retryAfter: later } }).run);
    const skipped = answering({ events: [event('a')] });
    expect(await pollExtensionTriggerProviders(PROVIDERS, skipped.run)).toEqual({ checked: 0, emitted: 0, failed: [] });
    expect(skipped.requests).toEqual([]);
  });
});
