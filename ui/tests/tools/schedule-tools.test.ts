// The schedule tools over the task records: what they save, find and refuse (with nothing saved),
// and what they do to runs.
import { beforeEach, describe, expect, it } from 'vitest';
import { useToasts } from '../../src/lib/toasts';
import { useConversationsStore } from '../../src/data/conversations-store';
import { createScheduledJobDispatch, getScheduledJobDispatch } from '../../src/tasks/dispatches';
import { triggerSummary } from '../../src/tasks/schedule';
import { getScheduledJob, saveScheduledJob } from '../../src/tasks/task-records';
import { registerScheduleTools } from '../../src/tasks/tools/schedule-tools';
import { useReviewDraftStore } from '../../src/tasks/review-draft';
import { ToolRegistry } from '../../src/tools/tool-registry';
import { useFixedClock } from '../support/fixed-clock';
import { useScheduledPlaybooks } from '../support/scheduled-playbooks';
import { useTasksBackend } from '../support/tasks-db';
import { toolCalls } from '../support/tool-calls';

const backend = useTasksBackend();
useScheduledPlaybooks();
let registry: ToolRegistry;

useFixedClock('2026-05-01T09:00:00.000Z');

beforeEach(() => {
  registry = new ToolRegistry();
  registerScheduleTools(registry);
  useConversationsStore.setState({ conversations: [], activeConversationId: null });
  useReviewDraftStore.setState({ draft: null });
  useToasts.setState({ toasts: [] });
  shown = [];
  return useToasts.subscribe(({ toasts }) => {
    for (const toast of toasts) if (!shown.some((seen) => seen.id === toast.id)) shown.push(toast);
  });
});

/** Every toast shown since the test began, as [title, body]. */
let shown: { id: number; title: string; body: string | null }[] = [];
const toasts = () => shown.map(({ title, body }) => [title, body]);

const context = { providerConfig: { id: 'p1' }, model: 'm1', workspacePath: '/home/u/work' };
const { run, parsed } = toolCalls(() => registry, context);

const jobCount = () => backend.sqlite.query('SELECT id FROM scheduled_jobs').length;

const createPrompt = (input: Record<string, unknown> = {}) =>
  parsed('configure_scheduled_task', {
    action: 'create',
    task_type: 'prompt',
    prompt: 'Summarise my inbox',
    cron_expression: '0 8 * * *',
    ...input,
  });

describe('bad arguments', () => {
  it('are refused in clear words and save nothing', async () => {
    await createPrompt({ label: 'Twin' });
    await createPrompt({ label: 'twin' });
    const before = jobCount();
    const refusals: [string, Record<string, unknown>, string][] = [
      ['configure_reminder', { message: 'x' }, 'configure_reminder requires mode=save or review.'],
      ['configure_reminder', { mode: 'save', message: '  ' }, 'configure_reminder requires a reminder message.'],
      [
        'configure_reminder',
        { mode: 'save', message: 'x', trigger_kind: 'cron' },
        'configure_reminder save requires cron_expression when trigger_kind=cron.',
      ],
      ['configure_reminder', { mode: 'save', message: 'x' }, 'configure_reminder save requires run_at when trigger_kind=once.'],
      ['configure_scheduled_task', { action: 'rename' }, 'configure_scheduled_task requires action=create|update|delete|pause|resume.'],
      ['configure_scheduled_task', { action: 'create', prompt: 'x' }, 'configure_scheduled_task needs task_type for create.'],
      ['configure_scheduled_task', { action: 'create', task_type: 'prompt', prompt: 'x' }, 'Provide trigger_kind plus run_at or cron_expression.'],
      [
        'configure_scheduled_task',
        { action: 'create', task_type: 'prompt', prompt: 'x', trigger_kind: 'cron' },
        'Provide cron_expression for repeating schedules.',
      ],
      [
        'configure_scheduled_task',
        { action: 'create', task_type: 'prompt', prompt: 'x', trigger_kind: 'once' },
        'Provide run_at for one-time schedules.',
      ],
      ['configure_scheduled_task', { action: 'create', task_type: 'prompt', run_at: '2026-05-02T09:00:00Z' }, 'Prompt tasks need a non-empty prompt.'],
      ['configure_scheduled_task', { action: 'create', task_type: 'reminder', run_at: '2026-05-02T09:00:00Z' }, 'Reminders need a non-empty message.'],
      [
        'configure_scheduled_task',
        { action: 'create', task_type: 'reminder', message: 'x', reminder_mode: 'source', context_source_server_id: 's', run_at: '2026-05-02T09:00:00Z' },
        'Reminder context needs both context_source_server_id and context_source_tool_name.',
      ],
      [
        'configure_scheduled_task',
        { action: 'create', task_type: 'watcher', source_tool_name: 't', run_at: '2026-05-02T09:00:00Z' },
        'Watchers need source_server_id and source_tool_name.',
      ],
      [
        'configure_scheduled_task',
        { action: 'create', task_type: 'prompt', prompt: 'x', cron_expression: '0 8 * * *', destinations: {} },
        'destinations must be an array.',
      ],
      [
        'configure_scheduled_task',
        { action: 'create', task_type: 'prompt', prompt: 'x', cron_expression: '0 8 * * *', destinations: [{ kind: 'in_app' }, 'mail'] },
        'Destination 2 must be an object.',
      ],
      [
        'configure_scheduled_task',
        { action: 'create', task_type: 'prompt', prompt: 'x', cron_expression: '0 8 * * *', destinations: [{ kind: 'fax' }] },
        'Destination 1 must include a valid kind.',
      ],
      [
        'configure_scheduled_task',
        { action: 'create', task_type: 'prompt', prompt: 'x', cron_expression: '0 8 * * *', destinations: [{ kind: 'channel', config: { presetId: 'nope' } }] },
        'Tool execution error: The remote route "nope" is not currently configured.',
      ],
      ['configure_scheduled_task', { action: 'pause', label: 'Nobody' }, 'Could not find that scheduled task.'],
      ['configure_scheduled_task', { action: 'delete', label: 'TWIN' }, "Multiple scheduled tasks share the label 'TWIN'. Use task_id instead."],
      ['configure_scheduled_task', { action: 'pause', label: 'Twin', task_type: 'reminder' }, 'Could not find that scheduled task.'],
      ['get_scheduled_run', {}, 'get_scheduled_run requires dispatch_id.'],
      ['get_scheduled_run', { dispatch_id: 'gone' }, 'Scheduled run gone not found.'],
      ['list_scheduled_run_deliveries', {}, 'list_scheduled_run_deliveries requires dispatch_id.'],
      ['configure_scheduled_run', { action: 'retry' }, 'configure_scheduled_run requires action=retry|cancel and dispatch_id.'],
      ['configure_scheduled_run', { action: 'cancel', dispatch_id: 'gone' }, 'Scheduled run gone not found.'],
    ];
    for (const [name, input, text] of refusals) {
      expect(await run(name, input), `${name} ${JSON.stringify(input)}`).toMatchObject({ content: text, isError: true });
    }
    expect(jobCount()).toBe(before);
  });

  it('a task found by id must have the asked type, and a type never changes on update', async () => {
    const { task } = await createPrompt({ label: 'Inbox digest' });
    expect(await run('configure_scheduled_task', { action: 'pause', task_id: task.id, task_type: 'watcher' })).toMatchObject({
      content: `Task ${task.id} is not a watcher task.`,
      isError: true,
    });
    expect(await run('configure_scheduled_task', { action: 'update', task_id: task.id, task_type: 'reminder', message: 'x' })).toMatchObject({
      content: 'Scheduled tasks cannot change type. Create a new task instead.',
      isError: true,
    });
    expect((await getScheduledJob(task.id))?.payload).toMatchObject({ taskType: 'prompt', prompt: 'Summarise my inbox' });
  });
});

describe('reminders', () => {
  it('save a plain reminder for the inbox, labelled from the message', async () => {
    const message = `Call the dentist about the appointment that moved to next week ${'x'.repeat(10)}\nSecond line`;
    const saved = await parsed('configure_reminder', { mode: 'save', message, run_at: '2026-05-02T10:00:00.000Z' });
    expect(saved).toMatchObject({
      label: `${message.slice(0, 53)}...`,
      trigger: { kind: 'once', runAt: '2026-05-02T10:00:00.000Z' },
      destination: 'vesk_inbox',
      saved: true,
    });
    const job = await getScheduledJob(saved.id);
    expect(job?.payload).toMatchObject({ taskType: 'reminder', reminderMode: 'plain', message });
    expect(toasts()).toEqual([
      ['Reminder saved', `${saved.label} · ${triggerSummary({ kind: 'once', runAt: '2026-05-02T10:00:00.000Z' })}`],
    ]);
    const destinations = backend.sqlite.query('SELECT kind FROM scheduled_job_destinations WHERE job_id = ?', [saved.id]);
    expect(destinations).toEqual([{ kind: 'in_app' }]);
  });

  it('review opens a draft and never writes a task', async () => {
    expect(await run('configure_reminder', { mode: 'review', message: 'Water the plants', review_reason: 'the time is unclear' })).toMatchObject({
      content: 'Opened a reminder draft in Scheduled Tasks because the time is unclear.',
      isError: false,
    });
    expect(await run('configure_reminder', { mode: 'review', message: 'Water the plants', trigger_kind: 'cron' })).toMatchObject({
      content: 'Opened a reminder draft in Scheduled Tasks for review.',
    });
    expect(jobCount()).toBe(0);
    expect(useReviewDraftStore.getState().draft).toMatchObject({
      label: 'Water the plants',
      taskType: 'reminder',
      reminderMode: 'plain',
      trigger: 'cron',
      cronExpression: '0 9 * * *',
      destinations: [],
    });
  });

  it('clearing the agent instructions turns an agent reminder into a plain one', async () => {
    const { task } = await parsed('configure_scheduled_task', {
      action: 'create',
      task_type: 'reminder',
      message: 'Stand-up',
      agent_instructions: 'Collect yesterday’s merged changes.',
      cron_expression: '0 9 * * 1-5',
    });
    expect(task).toMatchObject({
      reminder_mode: 'agent',
      provider_id: 'p1',
      model: 'm1',
      label: 'Stand-up',
    });
    expect((await getScheduledJob(task.id))?.payload).toMatchObject({ allowWebAccess: true, allowWebSearch: true, allowShellAccess: false });
    const { task: updated } = await parsed('configure_scheduled_task', {
      action: 'update',
      task_id: task.id,
      clear_agent_instructions: true,
    });
    expect(updated).toMatchObject({ id: task.id, reminder_mode: 'plain', agent_instructions: '', message: 'Stand-up' });
  });
});

describe('scheduled tasks', () => {
  it('name a route destination by its route and connection, and by its id only once the route is gone', async () => {
    backend.sqlite.run(`INSERT INTO channels (id, name, platform, token) VALUES ('c1', 'Team Bot', 'telegram', NULL);
      INSERT INTO channel_presets (id, name, channel_id, platform, address) VALUES ('8fb89406', 'Family', 'c1', 'telegram', 'tg:42');`);
    await createPrompt({ destinations: [{ kind: 'channel', config: { presetId: '8fb89406' } }] });
    const described = async () =>
      (await parsed('list_scheduled_tasks', {})).tasks[0].destinations.map(
        (entry: { description: string }) => entry.description,
      );
    expect(await described()).toEqual(['Saved to Inbox', 'Remote Route · Family · Team Bot']);
    backend.sqlite.run("DELETE FROM channel_presets WHERE id = '8fb89406'");
    expect(await described()).toEqual(['Saved to Inbox', 'Remote Route · 8fb89406']);
  });

  it('create with the caller’s model and workspace, then update, pause, resume and delete by label', async () => {
    const { task, saved } = await createPrompt({ allow_web_search: true });
    expect(saved).toBe(true);
    expect(task).toMatchObject({
      label: 'Summarise my inbox',
      task_type: 'prompt',
      enabled: true,
      provider_id: 'p1',
      model: 'm1',
      workspace_path: '/home/u/work',
      allow_shell_access: false,
      allow_web_access: false,
      allow_web_search: true,
      trigger: { kind: 'cron', expression: '0 8 * * *' },
      next_run_at: '2026-05-02T08:00:00.000Z',
      destinations: [{ kind: 'in_app', description: 'Saved to Inbox' }],
    });
    const { task: updated } = await parsed('configure_scheduled_task', {
      action: 'update',
      label: 'summarise MY inbox',
      new_label: 'Inbox digest',
      workspace_path: null,
      destinations: [{ kind: 'in_app' }, { kind: 'desktop_notification' }],
    });
    expect(updated).toMatchObject({
      id: task.id,
      label: 'Inbox digest',
      prompt: 'Summarise my inbox',
      workspace_path: null,
      allow_web_search: true,
      trigger: { kind: 'cron', expression: '0 8 * * *' },
    });
    expect(updated.destinations.map((entry: { kind: string }) => entry.kind)).toEqual(['in_app', 'desktop_notification']);
    const updatedTrigger = (await getScheduledJob(task.id))!.trigger;
    expect(await parsed('configure_scheduled_task', { action: 'pause', label: 'Inbox digest' })).toEqual({
      id: task.id,
      label: 'Inbox digest',
      task_type: 'prompt',
      enabled: false,
    });
    expect(await parsed('configure_scheduled_task', { action: 'resume', task_id: task.id })).toMatchObject({ enabled: true });
    const listed = await parsed('list_scheduled_tasks', { enabled: true, task_type: 'prompt' });
    expect(listed.counts).toEqual({ tasks: 1, playbook_schedules: 0 });
    expect(listed.tasks[0]).toMatchObject({ id: task.id, trigger_summary: expect.any(String) });
    expect(Object.keys(await parsed('list_scheduled_tasks', { scope: 'tasks' }))).toEqual(['counts', 'tasks']);
    expect(await parsed('configure_scheduled_task', { action: 'delete', label: 'Inbox digest' })).toEqual({
      id: task.id,
      label: 'Inbox digest',
      task_type: 'prompt',
      deleted: true,
    });
    expect(jobCount()).toBe(0);
    expect(toasts().map(([title]) => title)).toEqual([
      'Task saved',
      'Task updated',
      'Task paused',
      'Task resumed',
      'Task deleted',
    ]);
    expect(toasts()[1]![1]).toBe(`Inbox digest · ${triggerSummary(updatedTrigger)}`);
  });

  it('a watcher defaults its label and instructions', async () => {
    const { task } = await parsed('configure_scheduled_task', {
      action: 'create',
      task_type: 'watcher',
      source_server_id: '__vesk_builtin__',
      source_tool_name: 'web_fetch',
      source_arguments: { url: 'https://example.com/status' },
      cron_expression: '*/30 * * * *',
    });
    expect(task).toMatchObject({ label: 'Watch web_fetch', task_type: 'watcher' });
    expect((await getScheduledJob(task.id))?.payload).toMatchObject({ watchInstructions: 'Summarize only what changed.' });
  });
});

describe('scheduled runs', () => {
  const job = () =>
    saveScheduledJob({
      label: 'Digest',
      jobKind: 'prompt',
      resourceKind: 'task',
      trigger: { kind: 'cron', expression: '0 8 * * *', timezone: 'UTC' },
      payload: { taskType: 'prompt', prompt: 'x', providerId: 'p', model: 'm' },
    });
  const runOf = (jobId: string, status: 'pending' | 'completed' | 'failed', index = 0) =>
    createScheduledJobDispatch({
      jobId,
      label: 'Digest',
      jobKind: 'prompt',
      resourceKind: 'task',
      payload: { taskType: 'prompt', prompt: 'x' },
      scheduledFor: new Date(Date.UTC(2026, 3, 1, 0, index)).toISOString(),
      status,
      ...(status === 'pending' ? {} : { completedAt: new Date(Date.UTC(2026, 3, 1, 0, index)).toISOString() }),
    });

  it('cancel only pending runs; retry a finished one as a new run', async () => {
    const { id } = await job();
    const done = await runOf(id, 'completed');
    expect(await run('configure_scheduled_run', { action: 'cancel', dispatch_id: done.id })).toMatchObject({
      content: 'Only pending scheduled runs can be cancelled right now.',
      isError: true,
    });
    const retried = await parsed('configure_scheduled_run', { action: 'retry', dispatch_id: done.id });
    expect(retried).toMatchObject({ original_dispatch_id: done.id, retry_queued: true });
    const retry = await getScheduledJobDispatch(retried.retry_dispatch_id);
    expect(retry).toMatchObject({ job_id: id, status: 'pending', origin_kind: 'retry', label: 'Digest' });
    expect(await run('configure_scheduled_run', { action: 'retry', dispatch_id: retry!.id })).toMatchObject({
      content: 'Retry is only available after a run finishes or is cancelled.',
      isError: true,
    });
    expect(await parsed('configure_scheduled_run', { action: 'cancel', dispatch_id: retry!.id })).toEqual({
      id: retry!.id,
      status: 'cancelled',
      cancelled: true,
    });
    expect(await getScheduledJobDispatch(retry!.id)).toMatchObject({ status: 'cancelled', error: 'Cancelled from chat.' });
    const shown = await parsed('get_scheduled_run', { dispatch_id: done.id });
    expect(shown).toMatchObject({ run: { id: done.id, task_type: 'prompt', status: 'completed' }, deliveries: [] });
  });

  it('a status filter reads at least 100 runs and answers at most the limit', async () => {
    const { id } = await job();
    for (let index = 0; index < 60; index += 1) await runOf(id, 'completed', index);
    for (let index = 60; index < 70; index += 1) await runOf(id, 'failed', index);
    const failed = await parsed('list_scheduled_runs', { status: 'failed', limit: 5.9 });
    expect(failed.count).toBe(5);
    expect(failed.runs.every((entry: { status: string }) => entry.status === 'failed')).toBe(true);
    expect((await parsed('list_scheduled_runs', { limit: 0 })).count).toBe(1);
    expect((await parsed('list_scheduled_runs')).count).toBe(25);
  });
});
