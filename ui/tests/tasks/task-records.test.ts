// Saving, pausing, deleting tasks and recording their runs, against SQLite with the backend's tables.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  createScheduledJobDispatch,
  getScheduledJobDispatch,
} from '../../src/tasks/dispatches';
import {
  deleteScheduledJob,
  getScheduledJob,
  listScheduledJobs,
  recordScheduledJobRunResult,
  saveScheduledJob,
  setScheduledJobEnabled,
  type ScheduledJobInput,
} from '../../src/tasks/task-records';
import { useTasksBackend } from '../support/tasks-db';

const backend = useTasksBackend();
const originalZone = process.env.TZ;

beforeEach(() => {
  process.env.TZ = 'UTC';
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(new Date('2026-05-01T09:00:00.000Z'));
});
afterEach(() => {
  vi.useRealTimers();
  process.env.TZ = originalZone;
});

const promptTask = (patch: Partial<ScheduledJobInput> = {}): ScheduledJobInput => ({
  label: '  Morning brief ',
  jobKind: 'prompt',
  resourceKind: 'task',
  trigger: { kind: 'cron', expression: '*/5 * * * *', timezone: 'UTC' },
  payload: { taskType: 'prompt', prompt: ' Say hi ', providerId: 'p', model: 'm' },
  ...patch,
});

const pendingRun = (jobId: string, scheduledFor = '2026-05-01T09:05:00.000Z') =>
  createScheduledJobDispatch({ jobId, label: 'x', jobKind: 'prompt', scheduledFor });

describe('saving a task', () => {
  it('stores the trimmed label, the normalised payload and the next run', async () => {
    const saved = await saveScheduledJob(promptTask());
    expect(saved).toMatchObject({
      label: 'Morning brief',
      enabled: true,
      next_run_at: '2026-05-01T09:05:00.000Z',
      trigger: { kind: 'cron', expression: '*/5 * * * *', timezone: 'UTC' },
      payload: {
        taskType: 'prompt',
        prompt: 'Say hi',
        allowShellAccess: false,
        allowWebAccess: true,
        allowWebSearch: true,
        workspacePath: null,
      },
    });
    const [row] = backend.sqlite.query('SELECT cron_expression, run_at, trigger_json FROM scheduled_jobs');
    expect(row).toEqual({ cron_expression: '*/5 * * * *', run_at: null, trigger_json: null });
  });

  it.each([
    [{ label: '  ' }, 'Scheduled jobs need a label.'],
    [{ trigger: { kind: 'cron' as const, expression: '* * *', timezone: 'UTC' } }, 'Cron expressions must use 5 fields.'],
    [{ trigger: { kind: 'cron' as const, expression: '0 0 31 2 *', timezone: 'UTC' } }, 'Could not find the next cron run within two years.'],
    [{ trigger: { kind: 'once' as const, runAt: '2026-05-01T08:00:00.000Z' } }, 'The scheduled run time must be in the future.'],
    [{ trigger: { kind: 'once' as const, runAt: 'later' } }, 'One-time schedules need a valid timestamp.'],
  ])('refuses %j with %j and stores nothing', async (patch, message) => {
    await expect(saveScheduledJob(promptTask(patch))).rejects.toThrow(message);
    expect(backend.sqlite.query('SELECT id FROM scheduled_jobs')).toEqual([]);
  });

  it('saves an extension action and a connected-app trigger, whose subscription follows the task', async () => {
    const trigger = {
      kind: 'extension.trigger' as const, subscriptionId: 's', extensionId: 'e', extensionName: 'E',
      providerId: 'p', providerName: 'P', triggerId: 't', triggerName: 'T', delivery: 'polling', config: { repo: 'a' },
    };
    const saved = await saveScheduledJob(
      promptTask({ trigger, payload: { taskType: 'extension', extensionId: 'e', command: 'sync', arguments: { n: 1 } } }),
    );
    expect(saved.payload).toMatchObject({ taskType: 'extension', extensionId: 'e', command: 'sync', arguments: { n: 1 } });
    const subscription = () =>
      backend.sqlite.query('SELECT id, task_id, provider_id, config_json, enabled FROM extension_trigger_subscriptions');
    expect(subscription()).toEqual([{ id: 's', task_id: saved.id, provider_id: 'p', config_json: '{"repo":"a"}', enabled: 1 }]);
    await setScheduledJobEnabled(saved.id, false);
    expect(subscription()[0]?.enabled).toBe(0);
    await saveScheduledJob(promptTask({ id: saved.id, trigger: { kind: 'manual' } }));
    expect(subscription()).toEqual([]);
  });

  it('keeps a one-time task in the past when it is saved paused', async () => {
    const saved = await saveScheduledJob(
      promptTask({ trigger: { kind: 'once', runAt: '2026-05-01T08:00:00.000Z' }, enabled: false }),
    );
    expect(saved).toMatchObject({ enabled: false, next_run_at: null });
  });

  it('cancels the queued runs of a task it updates, never the running one', async () => {
    const task = await saveScheduledJob(promptTask());
    const queued = await pendingRun(task.id);
    backend.sqlite.run(
      `INSERT INTO scheduled_job_dispatches (id, job_id, label, job_kind, scheduled_for, status)
       VALUES ('run-1', '${task.id}', 'x', 'prompt', '2026-05-01T09:00:00.000Z', 'running')`,
    );
    await saveScheduledJob(promptTask({ id: task.id, label: 'Renamed' }));
    expect(await getScheduledJobDispatch(queued.id)).toMatchObject({
      status: 'cancelled',
      error: 'The task was updated before the queued run started.',
    });
    expect((await getScheduledJobDispatch('run-1'))?.status).toBe('running');
    expect((await getScheduledJob(task.id))?.created_at).toBe(task.created_at);
  });

  it('asks the time scheduler to read the new times', async () => {
    await saveScheduledJob(promptTask());
    expect(backend.calls.map((call) => call.cmd)).toContain('scheduled_jobs_refresh');
  });

  it('lists enabled tasks first, soonest first', async () => {
    const later = await saveScheduledJob(promptTask({ label: 'Later', trigger: { kind: 'cron', expression: '0 12 * * *', timezone: 'UTC' } }));
    const sooner = await saveScheduledJob(promptTask({ label: 'Sooner' }));
    const paused = await saveScheduledJob(promptTask({ label: 'Paused', enabled: false }));
    expect((await listScheduledJobs()).map((job) => job.id)).toEqual([sooner.id, later.id, paused.id]);
  });
});

describe('pausing, resuming and deleting', () => {
  it('pausing keeps the next run and cancels queued runs; resuming recomputes it', async () => {
    const task = await saveScheduledJob(promptTask());
    const queued = await pendingRun(task.id);
    const paused = await setScheduledJobEnabled(task.id, false);
    expect(paused).toMatchObject({ enabled: false, next_run_at: '2026-05-01T09:05:00.000Z' });
    expect(await getScheduledJobDispatch(queued.id)).toMatchObject({
      status: 'cancelled',
      error: 'The task was paused before the queued run started.',
    });
    vi.setSystemTime(new Date('2026-05-01T10:01:00.000Z'));
    const resumed = await setScheduledJobEnabled(task.id, true);
    expect(resumed).toMatchObject({ enabled: true, next_run_at: '2026-05-01T10:05:00.000Z' });
  });

  it('refuses to resume a one-time task whose time has passed', async () => {
    const task = await saveScheduledJob(promptTask({ trigger: { kind: 'once', runAt: '2026-05-01T09:30:00.000Z' } }));
    await setScheduledJobEnabled(task.id, false);
    vi.setSystemTime(new Date('2026-05-01T10:00:00.000Z'));
    await expect(setScheduledJobEnabled(task.id, true)).rejects.toThrow(
      "This task's scheduled time has already passed.",
    );
    expect((await getScheduledJob(task.id))?.enabled).toBe(false);
  });

  it('refuses a task that does not exist', async () => {
    await expect(setScheduledJobEnabled('missing', true)).rejects.toThrow('Scheduled job not found.');
    await expect(recordScheduledJobRunResult({ id: 'missing', originKind: 'scheduled' })).rejects.toThrow(
      'Scheduled job not found.',
    );
  });

  it('deleting removes the task with its runs', async () => {
    const task = await saveScheduledJob(promptTask());
    await pendingRun(task.id);
    await deleteScheduledJob(task.id);
    expect(backend.sqlite.query('SELECT id FROM scheduled_jobs')).toEqual([]);
    expect(backend.sqlite.query('SELECT id FROM scheduled_job_dispatches')).toEqual([]);
  });
});

describe('recording a run', () => {
  it('moves a scheduled run to the slot after its completion time', async () => {
    const task = await saveScheduledJob(promptTask());
    await recordScheduledJobRunResult({
      id: task.id,
      originKind: 'scheduled',
      completedAt: '2026-05-01T09:07:00.000Z',
      error: 'boom',
    });
    expect(await getScheduledJob(task.id)).toMatchObject({
      next_run_at: '2026-05-01T09:10:00.000Z',
      last_run_at: '2026-05-01T09:07:00.000Z',
      last_error: 'boom',
      enabled: true,
    });
  });

  it.each(['manual', 'retry', 'folder.changed', 'extension.trigger'])(
    'a %s run leaves the next run where it is',
    async (originKind) => {
      const task = await saveScheduledJob(promptTask());
      await recordScheduledJobRunResult({
        id: task.id,
        originKind,
        completedAt: '2026-05-01T09:22:00.000Z',
        state: { seen: 1 },
      });
      expect(await getScheduledJob(task.id)).toMatchObject({
        next_run_at: '2026-05-01T09:05:00.000Z',
        last_run_at: '2026-05-01T09:22:00.000Z',
        last_error: null,
        state: { seen: 1 },
      });
    },
  );

  it.each([
    ['keeps a stored state', '{"seen":2}', { seen: 2 }],
    ['reads an unreadable state as empty', 'not json', {}],
  ])('a manual run without a new state %s', async (_case, stored, expected) => {
    const task = await saveScheduledJob(promptTask());
    backend.sqlite.run(`UPDATE scheduled_jobs SET state_json = '${stored}'`);
    await recordScheduledJobRunResult({ id: task.id, originKind: 'manual', completedAt: '2026-05-01T09:22:00.000Z' });
    const [row] = backend.sqlite.query('SELECT state_json, last_run_at FROM scheduled_jobs');
    expect(JSON.parse(String(row?.state_json))).toEqual(expected);
    expect(row?.last_run_at).toBe('2026-05-01T09:22:00.000Z');
  });

  it('a manual run of a task that does not exist fails', async () => {
    await expect(recordScheduledJobRunResult({ id: 'missing', originKind: 'manual' })).rejects.toThrow(
      'Scheduled job not found.',
    );
  });

  it('a one-time task disables itself after its scheduled run', async () => {
    const task = await saveScheduledJob(promptTask({ trigger: { kind: 'once', runAt: '2026-05-01T09:30:00.000Z' } }));
    await recordScheduledJobRunResult({ id: task.id, originKind: 'scheduled' });
    expect(await getScheduledJob(task.id)).toMatchObject({ enabled: false, next_run_at: null });
  });
});
