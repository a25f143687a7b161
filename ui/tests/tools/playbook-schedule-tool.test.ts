// configure_playbook_schedule and the playbook schedules list_scheduled_tasks shows, over the
// records the Playbooks screen saves: what they save, find and refuse (with nothing saved).
import { beforeEach, describe, expect, it } from 'vitest';
import { useToasts } from '../../src/lib/toasts';
import { useConversationsStore } from '../../src/data/conversations-store';
import { upsertPlaybook } from '../../src/playbooks/playbook-records';
import { getScheduledJob } from '../../src/tasks/task-records';
import { registerScheduleTools } from '../../src/tasks/tools/schedule-tools';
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
  useToasts.setState({ toasts: [] });
});

const toasts = () => useToasts.getState().toasts.map(({ title, body }) => (body ? `${title}: ${body}` : title));

const context = { providerConfig: { id: 'p1' }, model: 'm1' };

const calls = toolCalls(() => registry, context);
const run = (input: Record<string, unknown>, name = 'configure_playbook_schedule') => calls.run(name, input);

const parsed = async (input: Record<string, unknown>, name?: string) => {
  const result = await run(input, name);
  expect(result.isError, result.content).toBe(false);
  return JSON.parse(result.content);
};

const jobRows = () => backend.sqlite.query('SELECT id, label, cron_expression, payload_json FROM scheduled_jobs');

const deploy = () =>
  upsertPlaybook({
    name: 'Deploy',
    description: 'Ship the build.',
    scopeType: 'personal',
    workspacePath: null,
    manifest: { inputs: [{ key: 'target', label: 'Target', type: 'path', required: true }, { key: 'token', type: 'secret', required: false }] },
    bodyMarkdown: '# Deploy\nDo the deploy.',
  });

const create = (input: Record<string, unknown> = {}) =>
  parsed({
    action: 'create',
    playbook_name: 'deploy',
    time_of_day: '07:30',
    input_values: { target: 'prod', token: 's3cret' },
    ...input,
  });

describe('bad arguments', () => {
  it('are refused in clear words and save nothing', async () => {
    await deploy();
    await create({ label: 'Twin' });
    await create({ label: 'twin' });
    useToasts.setState({ toasts: [] });
    const before = JSON.stringify(jobRows());
    const refusals: [Record<string, unknown>, string][] = [
      [{ action: 'rename' }, 'configure_playbook_schedule requires action=create|update|delete|pause|resume.'],
      [{ action: 'create', playbook_name: 'Nope', time_of_day: '07:30' }, 'Could not find that Playbook.'],
      [{ action: 'create', playbook_name: 'Deploy', time_of_day: '07:30', weekday: 1.5 }, 'weekday must be an integer from 0 to 6.'],
      [{ action: 'create', playbook_name: 'Deploy', time_of_day: '07:30', weekday: 7 }, 'weekday must be an integer from 0 to 6.'],
      [{ action: 'create', playbook_name: 'Deploy' }, 'Playbook schedules need time_of_day in HH:MM format.'],
      [{ action: 'create', playbook_name: 'Deploy', time_of_day: '7:30pm' }, 'Playbook schedules need time_of_day in HH:MM format.'],
      [
        { action: 'create', playbook_name: 'Deploy', time_of_day: '07:30', cadence: 'weekly', weekday: null },
        'Weekly Playbook schedules need weekday from 0 to 6.',
      ],
      [
        { action: 'create', playbook_name: 'Deploy', time_of_day: '07:30', input_values: { target: 'prod' }, destinations: [{ kind: 'fax' }] },
        'Destination 1 must include a valid kind.',
      ],
      [{ action: 'pause', label: 'Nobody' }, 'Could not find that Playbook schedule.'],
      [{ action: 'delete', schedule_id: 'gone' }, 'Could not find that Playbook schedule.'],
      [{ action: 'delete', label: 'TWIN' }, "Multiple Playbook schedules share the label 'TWIN'. Use schedule_id instead."],
    ];
    for (const [input, text] of refusals) {
      expect(await run(input), JSON.stringify(input)).toMatchObject({ content: text, isError: true });
    }
    const invalid = await run({ action: 'create', playbook_name: 'Deploy', time_of_day: '07:30', input_values: { target: 'a\nb' } });
    expect(invalid.isError).toBe(true);
    expect(JSON.parse(invalid.content)).toEqual({
      error: 'Playbook inputs are invalid.',
      errors_by_key: { target: 'Target must stay on one line.' },
      missing_required_keys: [],
    });
    const missing = await run({ action: 'create', playbook_name: 'Deploy', time_of_day: '07:30' });
    expect(JSON.parse(missing.content)).toMatchObject({ error: 'Playbook inputs are invalid.', missing_required_keys: ['target'] });
    expect(JSON.stringify(jobRows())).toBe(before);
    expect(toasts()).toEqual([]);
  });
});

describe('saving and changing a schedule', () => {
  it('creates, updates, pauses, lists and deletes a playbook schedule', async () => {
    const playbook = await deploy();
    const created = await create({ cadence: 'weekly', weekday: 1 });
    expect(created.saved).toBe(true);
    expect(created.schedule).toMatchObject({
      label: 'Unattended Run · Every Monday at 07:30',
      run_kind: 'run',
      playbook: { id: playbook.id, name: 'Deploy' },
      provider_id: 'p1',
      model: 'm1',
      input_values: { target: 'prod', token: '[hidden]' },
      trigger: { kind: 'cron', expression: '30 7 * * 1' },
      destinations: [{ kind: 'in_app' }],
    });
    const id = created.schedule.id;
    expect(toasts()).toEqual(['Playbook schedule saved: Deploy · At 7:30 AM, only on Monday']);
    useToasts.setState({ toasts: [] });
    expect((await getScheduledJob(id))?.payload).toMatchObject({ inputValues: { token: 's3cret' } });

    const updated = await parsed({ action: 'update', playbook_id: playbook.id, time_of_day: '18:00', run_kind: 'dry_run', new_label: 'Evening check' });
    expect(updated.schedule).toMatchObject({
      id,
      label: 'Evening check',
      run_kind: 'dry_run',
      trigger: { expression: '0 18 * * 1' },
      input_values: { target: 'prod' },
    });
    expect(await parsed({ action: 'pause', schedule_id: id })).toEqual({ id, label: 'Evening check', enabled: false });

    const listed = await parsed({ scope: 'playbook_schedules' }, 'list_scheduled_tasks');
    expect(listed.counts).toEqual({ tasks: 0, playbook_schedules: 1 });
    expect(listed.playbook_schedules[0]).toMatchObject({ id, playbook: { name: 'Deploy' }, input_values: { token: '[hidden]' } });
    expect(listed.playbook_schedules[0]).not.toHaveProperty('payload');
    expect(JSON.stringify(listed)).not.toContain('s3cret');
    expect((await parsed({ enabled: true }, 'list_scheduled_tasks')).counts.playbook_schedules).toBe(0);

    expect(await parsed({ action: 'resume', schedule_id: id })).toEqual({ id, label: 'Evening check', enabled: true });
    expect(await parsed({ action: 'delete', label: 'evening check' })).toEqual({ id, label: 'Evening check', deleted: true });
    expect(jobRows()).toEqual([]);
    expect(toasts()).toEqual([
      'Playbook schedule updated: Deploy · At 6:00 PM, only on Monday',
      'Playbook schedule paused',
      'Playbook schedule resumed',
      'Playbook schedule deleted',
    ]);
  });
});
