// Playbook schedules through the task records, and their runs through the real runner and session
// turn over a scripted provider, against SQLite with the backend's tables.
import { beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { runConversationSessionTurn } from '../../src/agent/session/session-turn';
import { attachPackToOwner } from '../../src/memory/memory-mounts';
import { createMemoryPack } from '../../src/memory/memory-packs';
import { deletePlaybook, getPlaybook, upsertPlaybook } from '../../src/playbooks/playbook-records';
import {
  defaultScheduleLabel,
  listPlaybookSchedules,
  savePlaybookSchedule,
  scheduleTrigger,
  type ScheduleTiming,
} from '../../src/playbooks/playbook-schedules';
import { createScheduledJobDispatch, getScheduledJobDispatch } from '../../src/tasks/dispatches';
import { createScheduledJobRunner, retryScheduledJobDispatch, type RunnerServices } from '../../src/tasks/runner';
import { readArtifact } from '../../src/tasks/artifact';
import { getScheduledJob } from '../../src/tasks/task-records';
import { done, ScriptedAdapter, text } from '../support/scripted-adapter';
import { sessionTurnDeps, testProvider } from '../support/session-turn-deps';
import { useScheduledPlaybooks } from '../support/scheduled-playbooks';
import { useTasksBackend } from '../support/tasks-db';

const backend = useTasksBackend();
useScheduledPlaybooks();
let adapter: ScriptedAdapter;
let providers = [testProvider('p1')];

function services(): RunnerServices {
  const deps = sessionTurnDeps({ p1: adapter });
  return {
    providers: () => providers,
    runTurn: (request) => runConversationSessionTurn(request, deps),
    mcpTools: async () => [],
    fetchSource: async () => '',
    refreshPulse: async () => undefined,
    reload: () => undefined,
    log: { warn: () => undefined },
  };
}

beforeAll(() => {
  backend.sqlite.run('CREATE VIRTUAL TABLE memory_pack_fts USING fts5(title, summary, tags, content_text)');
});
beforeEach(() => {
  adapter = new ScriptedAdapter([]);
  providers = [testProvider('p1')];
});

const deploy = (patch: Record<string, unknown> = {}) =>
  upsertPlaybook({
    name: 'Deploy',
    description: 'Ship the build.',
    scopeType: 'personal',
    workspacePath: null,
    manifest: { inputs: [{ key: 'target' }, { key: 'token', type: 'secret' }] },
    bodyMarkdown: '# Deploy\nDo the deploy.',
    ...patch,
  });

type ScheduleRequest = Parameters<typeof savePlaybookSchedule>[0];

// A daily unattended run of `playbook` on the fallback model p1/m1.
const scheduleDailyRun = (playbook: ScheduleRequest['playbook'], patch: Partial<ScheduleRequest> = {}) =>
  savePlaybookSchedule({
    playbook,
    runKind: 'run',
    timing: { cadence: 'daily', timeOfDay: '07:30' },
    workspacePath: null,
    fallback: { providerId: 'p1', model: 'm1' },
    inputValues: {},
    ...patch,
  });

const runOnce = async (jobId: string) => {
  const dispatch = await createScheduledJobDispatch({
    jobId,
    label: 'x',
    jobKind: 'playbook',
    resourceKind: 'playbook',
    scheduledFor: new Date(Date.now() - 1000).toISOString(),
  });
  const runner = createScheduledJobRunner(services());
  await runner.scan();
  await runner.idle();
  return (await getScheduledJobDispatch(dispatch.id))!;
};

describe('schedule triggers and labels', () => {
  it.each<[ScheduleTiming, string]>([
    [{ cadence: 'weekly', timeOfDay: '9:00', weekday: 0 }, 'Schedule time must use HH:MM in 24-hour format.'],
    [{ cadence: 'weekly', timeOfDay: '09:00', weekday: null }, 'Weekly schedules require a weekday.'],
    [{ cadence: 'weekly', timeOfDay: '09:00', weekday: 7 }, 'Weekly schedules need a weekday between 0 and 6.'],
    [{ cadence: 'folder', folderPath: ' ', include: ['*.md'] }, 'Choose a folder to watch.'],
    [{ cadence: 'folder', folderPath: '/d', include: [' '] }, 'Add at least one file pattern.'],
    [{ cadence: 'folder', folderPath: '/d', include: ['*.md'], changeKinds: [] }, 'Choose at least one change type.'],
  ])('refuses %j', (timing, message) => {
    expect(() => scheduleTrigger(timing)).toThrow(message);
  });

  it('labels schedules by run kind and timing', () => {
    const weekly: ScheduleTiming = { cadence: 'weekly', timeOfDay: '09:00', weekday: 0 };
    expect(defaultScheduleLabel('run', weekly, scheduleTrigger(weekly))).toBe('Unattended Run · Every Sunday at 09:00');
    const daily: ScheduleTiming = { cadence: 'daily' };
    expect(defaultScheduleLabel('dry_run', daily, scheduleTrigger(daily))).toBe('Restricted Run · Daily at 09:00');
    const folder: ScheduleTiming = { cadence: 'folder', folderPath: '/notes', include: ['*.md'], debounceMs: 10 };
    const trigger = scheduleTrigger(folder);
    expect(trigger).toMatchObject({ debounceMs: 250, quietPeriodMs: 10_000, changeKinds: ['created', 'modified', 'deleted', 'renamed'] });
    expect(defaultScheduleLabel('run', folder, trigger)).toBe('Unattended Run · Runs when markdown files change in the chosen folder');
  });
});

describe('scheduled playbook runs', () => {
  it('runs unattended in a new conversation with the packs of the playbook and the schedule', async () => {
    const playbook = await deploy();
    const pack = await createMemoryPack('Release notes', { durable_summary: 'Releases go out on Fridays.' }, { reason: 't' });
    await attachPackToOwner('playbook', playbook.id, pack.id);
    const { job } = await scheduleDailyRun(playbook, { inputValues: { target: 'prod', token: 's3cret' } });
    expect(job).toMatchObject({ label: 'Unattended Run · Daily at 07:30', job_kind: 'playbook', resource_id: playbook.id });
    expect((await listPlaybookSchedules(playbook.id)).map((item) => item.id)).toEqual([job.id]);
    adapter = new ScriptedAdapter([[text('Deployed to prod.'), done()]]);

    const finished = await runOnce(job.id);

    expect(finished.status).toBe('completed');
    expect(readArtifact(finished.result_json)?.title).toBe('Unattended Run · Deploy');
    const sent = JSON.stringify(adapter.requests[0]);
    expect(sent).toContain('This playbook execution was triggered by an unattended saved schedule.');
    expect(sent).toContain('- token: s3cret');
    expect(sent).toContain('Releases go out on Fridays.');
    const [conversation] = backend.sqlite.query('SELECT id, title FROM conversations');
    expect(conversation?.title).toBe('Scheduled: Deploy');
    const [stored] = backend.sqlite.query(`SELECT content FROM messages WHERE role = 'user'`);
    expect(String(stored?.content)).toBe(
      'Run Playbook: Deploy\n\nGoal: Run a reusable workflow safely inside Vesk Tarn.\n\nInputs:\n- target: prod\n- token: <secret>\nMode: Unattended Run\nSchedule: Unattended Run · Daily at 07:30',
    );
    expect((await getPlaybook(playbook.id))?.last_run_at).not.toBeNull();
  });

  it('fails while the playbook model is gone and succeeds when the run is retried after it is back', async () => {
    const playbook = await deploy({ providerId: 'p1', model: 'm1' });
    const { job } = await savePlaybookSchedule({
      playbook,
      runKind: 'dry_run',
      timing: { cadence: 'weekly', timeOfDay: '09:00', weekday: 1 },
      workspacePath: null,
      inputValues: {},
    });
    providers = [];
    const failed = await runOnce(job.id);
    expect(failed).toMatchObject({
      status: 'failed',
      error: 'The scheduled run failed because its Playbook model is no longer available.',
    });
    expect((await getScheduledJob(job.id))?.last_error).toBe(
      'The scheduled run failed because its Playbook model is no longer available.',
    );

    providers = [testProvider('p1')];
    adapter = new ScriptedAdapter([[text('Plan ready.'), done()]]);
    const retry = await retryScheduledJobDispatch(failed);
    const runner = createScheduledJobRunner(services());
    await runner.scan();
    await runner.idle();
    const retried = (await getScheduledJobDispatch(retry.id))!;
    expect(retried).toMatchObject({ status: 'completed', origin_kind: 'retry' });
    expect(readArtifact(retried.result_json)?.title).toBe('Restricted Run · Deploy');
    expect(JSON.stringify(adapter.requests[0])).toContain('in Restricted Run mode.');
    expect((await getPlaybook(playbook.id))?.last_dry_run_at).not.toBeNull();
  });

  it('a run whose model fails is failed with the error in plain words and files nothing', async () => {
    const playbook = await deploy();
    const { job } = await scheduleDailyRun(playbook);
    adapter = new ScriptedAdapter([[{ type: 'error', message: 'OpenAI API error 401: Invalid API key' }]]);
    const error =
      'The provider did not accept the API key. Check the key in Settings → Providers, then send the message again.';
    const failed = await runOnce(job.id);
    expect(failed).toMatchObject({ status: 'failed', error, result_json: null });
    expect((await getScheduledJob(job.id))?.last_error).toBe(error);
  });

  it('a playbook deleted while scheduled takes its schedule along; a run whose playbook is gone fails', async () => {
    const playbook = await deploy();
    const saved = await scheduleDailyRun(playbook);
    await deletePlaybook(playbook.id);
    expect(await getScheduledJob(saved.job.id)).toBeNull();

    const orphan = await scheduleDailyRun({ id: 'gone', provider_id: null, model: null });
    expect(await runOnce(orphan.job.id)).toMatchObject({
      status: 'failed',
      error: 'The scheduled playbook could not be resolved.',
    });
    expect(adapter.requests).toHaveLength(0);
  });

  it('a playbook deleted while its scheduled run is running leaves the reply in its conversation', async () => {
    const playbook = await deploy();
    const { job } = await scheduleDailyRun(playbook);
    adapter = new ScriptedAdapter([
      async (request) => {
        await deletePlaybook(playbook.id);
        request.onEvent(text('Finished anyway.'));
        request.onEvent(done());
      },
    ]);
    await runOnce(job.id);
    expect(await getScheduledJob(job.id)).toBeNull();
    expect(await getPlaybook(playbook.id)).toBeNull();
    expect(backend.sqlite.query(`SELECT content FROM messages WHERE role = 'assistant'`)).toEqual([
      { content: 'Finished anyway.' },
    ]);
  });

  it('an edited schedule keeps its own model unless one is given', async () => {
    const playbook = await deploy();
    const base = { playbook, runKind: 'run' as const, timing: { cadence: 'daily' as const }, workspacePath: null, inputValues: {} };
    const { job } = await savePlaybookSchedule({ ...base, fallback: { providerId: 'p1', model: 'm1' } });
    const kept = await savePlaybookSchedule({ ...base, existing: job, fallback: { providerId: 'p1', model: 'other' } });
    expect(kept.job.payload).toMatchObject({ providerId: 'p1', model: 'm1' });
    const changed = await savePlaybookSchedule({ ...base, existing: kept.job, given: { providerId: 'p1', model: 'm3' } });
    expect(changed.job).toMatchObject({ id: job.id, payload: { model: 'm3' } });
  });

  it('refuses a schedule without a model to run on', async () => {
    const playbook = await deploy();
    await expect(
      savePlaybookSchedule({ playbook, runKind: 'run', timing: { cadence: 'daily' }, workspacePath: null, inputValues: {} }),
    ).rejects.toThrow('Choose a provider and model before scheduling a Playbook.');
    expect(backend.sqlite.query('SELECT id FROM scheduled_jobs')).toEqual([]);
  });
});
