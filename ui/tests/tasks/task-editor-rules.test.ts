// The editor's checks, its save of a task with destinations in one transaction, and run rows.
import { describe, expect, it } from 'vitest';
import { activityRow, filterTasks, runErrorText } from '../../src/tasks/activity';
import { rowWindow } from '../../src/tasks/visible-rows';
import { saveScheduledTask } from '../../src/tasks/save-task';
import { DEFAULT_EXCLUDES, draftFromTask, draftProblem, draftToInput, emptyDraft, type TaskDraft } from '../../src/tasks/task-draft';
import { liveSourceOptions } from '../../src/tasks/source-options';
import { listScheduledJobDestinations } from '../../src/tasks/destinations';
import type { ScheduledJobDispatch } from '../../src/tasks/task-types';
import { useTasksBackend } from '../support/tasks-db';

const backend = useTasksBackend();

const sources = liveSourceOptions([{ serverId: 'feeds', name: 'latest', description: 'Latest items', inputSchema: {} }]);
const feed = { sourceServerId: 'feeds', sourceToolName: 'latest', sourceRequest: '{}' };

const draft = (patch: Partial<TaskDraft>): TaskDraft => ({
  ...emptyDraft({ providerId: 'p1', model: 'm1' }),
  label: 'Brief',
  prompt: 'Summarise.',
  ...patch,
});

describe('the editor checks', () => {
  it.each<[Partial<TaskDraft>, string | null]>([
    [{}, null],
    [{ label: ' ' }, 'Give your task a name.'],
    [{ trigger: 'once', runAtLocal: 'soon' }, 'Pick a valid date and time.'],
    [{ trigger: 'folder.changed', folderPath: '' }, 'Choose the folder to watch.'],
    [{ trigger: 'folder.changed', folderPath: '/n', include: ' , ' }, 'Choose at least one file type or pattern.'],
    [{ trigger: 'folder.changed', folderPath: '/n', changeKinds: [] }, 'Choose at least one change type.'],
    [{ providerId: '' }, 'Choose the provider and model this task should use.'],
    [{ destinations: [{ kind: 'in_app' }, { kind: 'channel', config: { presetId: '' } }] }, 'Pick a remote route for each enabled destination.'],
    [{ destinations: [{ kind: 'channel', config: {} , enabled: false }] }, null],
    [{ prompt: '' }, 'Write a prompt for this task.'],
    [{ taskType: 'reminder', message: '' }, 'Write the reminder message.'],
    [{ taskType: 'reminder', message: 'Hi', providerId: '' }, null],
    [{ taskType: 'reminder', reminderMode: 'source', message: 'Hi' }, 'Pick a live data source to pull context from.'],
    [{ taskType: 'watcher' }, 'Pick a live data source to check.'],
    [{ taskType: 'watcher', ...feed, sourceRequest: '[1]' }, 'Source requests must be a JSON object.'],
    [{ taskType: 'watcher', ...feed, sourceRequest: '{"a":' }, 'Unexpected end of JSON input'],
    [{ taskType: 'watcher', ...feed, sourceToolName: 'gone' }, 'Pick a valid data source.'],
    [{ taskType: 'watcher', ...feed }, null],
    [{ taskType: 'reminder', reminderMode: 'source', message: 'Hi', ...feed, sourceServerId: 'other' }, 'Pick a valid data source.'],
  ])('%j → %j', (patch, problem) => {
    expect(draftProblem(draft(patch), sources)).toBe(problem);
  });

  it('saves the picked source with its request and reads it back', async () => {
    const picked = draft({ taskType: 'watcher', ...feed, sourceRequest: '{"limit": 5}', watchInstructions: 'New only.' });
    const { job, destinations } = await saveScheduledTask(draftToInput(picked), null);
    expect(job.payload).toMatchObject({
      sourceServerId: 'feeds',
      sourceToolName: 'latest',
      sourceArguments: { limit: 5 },
      watchInstructions: 'New only.',
    });
    expect(draftFromTask(job, destinations)).toMatchObject({
      ...feed,
      sourceRequest: '{\n  "limit": 5\n}',
      watchInstructions: 'New only.',
    });
  });

  it('keeps the excluded patterns and debounce of a watched folder through editing', async () => {
    const folder = { trigger: 'folder.changed' as const, folderPath: '/home/u/in', exclude: ['tmp/**'], debounceMs: 4_000 };
    const { job, destinations } = await saveScheduledTask(draftToInput(draft(folder)), null);
    expect(job.trigger).toMatchObject({ exclude: ['tmp/**'], debounceMs: 4_000 });
    expect(draftToInput(draftFromTask(job, destinations)).trigger).toMatchObject({ exclude: ['tmp/**'], debounceMs: 4_000 });
    expect(draftToInput(draft({ trigger: 'folder.changed', folderPath: '/x' })).trigger).toMatchObject({ exclude: DEFAULT_EXCLUDES, debounceMs: 1_500 });
  });

  it('saves a settle time in whole seconds, at least one', () => {
    const input = draftToInput(draft({ trigger: 'folder.changed', folderPath: '/home/u/notes', settleSeconds: 0 }));
    expect(input.trigger).toMatchObject({ kind: 'folder.changed', quietPeriodMs: 1000, debounceMs: 1500, folderName: 'notes' });
  });
});

describe('saving from the editor', () => {
  it('stores the task and its destinations, and reads back as the same draft', async () => {
    const { job, destinations } = await saveScheduledTask(
      draftToInput(draft({ destinations: [{ kind: 'desktop_notification' }] })),
      null,
    );
    expect(destinations.map((entry) => entry.kind)).toEqual(['in_app', 'desktop_notification']);
    expect(job).toMatchObject({ resource_kind: 'task', policy: { maxConcurrentRuns: 1, writePolicy: 'never' } });
    const back = draftFromTask(job, destinations);
    expect(back).toMatchObject({ label: 'Brief', prompt: 'Summarise.', providerId: 'p1', model: 'm1', cronExpression: '0 9 * * *' });
  });

  it('leaves the database unchanged when a destination is refused', async () => {
    const input = draftToInput(draft({ destinations: [{ kind: 'channel', config: { presetId: 'gone' } }] }));
    await expect(saveScheduledTask(input, null)).rejects.toThrow('The remote route "gone" is not currently configured.');
    expect(backend.sqlite.query('SELECT id FROM scheduled_jobs')).toEqual([]);
    expect(await listScheduledJobDestinations()).toEqual([]);
  });

  it('takes the saved model of an existing task when the input has none', async () => {
    const { job } = await saveScheduledTask(draftToInput(draft({})), null);
    const again = await saveScheduledTask(draftToInput(draft({ providerId: '', model: '' })), job);
    expect(again.job.payload).toMatchObject({ providerId: 'p1', model: 'm1' });
    await expect(saveScheduledTask(draftToInput(draft({ providerId: '', model: '' })), null)).rejects.toThrow(
      'Choose a provider and model before saving this task.',
    );
  });

  it.each([
    [{ trigger: 'once' as const, runAtLocal: '2001-01-01T09:00' }, 'The scheduled run time must be in the future.'],
    [{ cronExpression: '0 0 31 2 *' }, 'Could not find the next cron run within two years.'],
    [{ cronExpression: '0 0 * *' }, 'Cron expressions must use 5 fields.'],
  ])('refuses %j with %j', async (patch, message) => {
    await expect(saveScheduledTask(draftToInput(draft(patch)), null)).rejects.toThrow(message);
  });
});

describe('the screen words', () => {
  const dispatch = (patch: Partial<ScheduledJobDispatch>): ScheduledJobDispatch => ({
    id: 'd', job_id: 'j', label: 'x', job_kind: 'prompt', resource_kind: null, resource_id: null,
    payload_json: '{}', result_json: null, origin_kind: 'scheduled', trigger_kind: null,
    trigger_event_json: null, summary: null, scheduled_for: '2026-05-01T09:00:00.000Z',
    status: 'pending', attempt_count: 0, claimed_at: null, completed_at: null, error: null,
    created_at: '', updated_at: '', ...patch,
  });

  it.each([
    ['pending', 'Queued'],
    ['running', 'Running'],
    ['failed', 'Failed'],
    ['cancelled', 'Skipped'],
    ['completed', 'Done'],
  ] as const)('a %s run shows %j', (status, badge) => {
    expect(activityRow(dispatch({ status })).badge).toBe(badge);
  });

  it.each([
    ['Folder is unavailable.', 'Folder needs attention'],
    ['HTTP 404: model not found', 'Task could not run'],
  ])('an error %j reads %j', (error, title) => {
    expect(runErrorText(error).title).toBe(title);
  });

  it('tells the model error from the others', () => {
    expect(runErrorText('Unknown model m9').text).toBe(
      'The selected model is not available. Choose a different model or provider, then try again.',
    );
    expect(runErrorText('boom').text).toBe('Something went wrong while running this task. Try again in a moment.');
  });

  it('keeps the reason of a failed run beside its meaning', () => {
    const failed = activityRow(
      dispatch({ status: 'failed', error: 'Only public web addresses are allowed.' }),
    );
    expect(failed.error).toEqual({
      title: 'Task could not run',
      text: 'Something went wrong while running this task. Try again in a moment.',
      reason: 'Only public web addresses are allowed.',
    });
  });

  it('summarises a folder run and a quiet watcher run', () => {
    expect(activityRow(dispatch({ status: 'completed', trigger_event_json: '{"kind":"folder.changed","changes":[{},{}]}' })).summary).toBe('2 files changed.');
    expect(activityRow(dispatch({ status: 'completed', payload_json: '{"taskType":"watcher"}' })).summary).toBe('No new updates since the last check.');
  });

  it('searches labels without case', () => {
    const tasks = [{ label: 'Morning Brief' }, { label: 'Weekly review' }] as never[];
    expect(filterTasks(tasks, 'BRIEF')).toEqual([tasks[0]]);
  });
});

describe('the rows a long list renders', () => {
  it.each([
    [5000, 0, 560, { start: 0, end: 20 }],
    [5000, 56 * 1000, 560, { start: 990, end: 1020 }],
    [5000, 56 * 4995, 560, { start: 4985, end: 5000 }],
    [3, 0, 560, { start: 0, end: 3 }],
    [100, 0, 0, { start: 0, end: 21 }],
  ])('%i rows scrolled to %i in a box of %i px render %j', (count, scrollTop, height, window) => {
    expect(rowWindow(count, scrollTop, height)).toEqual(window);
  });
});
