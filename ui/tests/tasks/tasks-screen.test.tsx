// The task screen against SQLite with the backend's tables: list, search, pause, a new reminder.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { saveScheduledJob } from '../../src/tasks/task-records';
import { TasksScreen } from '../../src/tasks/TasksScreen';
import { useTasksBackend } from '../support/tasks-db';
import { act } from 'react';
import { useProvidersStore } from '../../src/models/providers/providers-store';
import { TestScreen } from '../support/dom';
import { testProvider } from '../support/session-turn-deps';
import { connectEverythingServer, type ReferenceServer } from '../support/reference-mcp-server';

const backend = useTasksBackend();
let screen: TestScreen;
let server: ReferenceServer;

beforeAll(async () => {
  server = await connectEverythingServer(backend, 'everything');
}, 30_000);
afterAll(() => server.close());

beforeEach(async () => {
  for (const label of ['Morning brief', 'Weekly review']) {
    await saveScheduledJob({
      label,
      jobKind: 'prompt',
      resourceKind: 'task',
      trigger: { kind: 'cron', expression: '0 9 * * 1-5', timezone: 'UTC' },
      payload: { taskType: 'reminder', message: label },
    });
  }
  screen = new TestScreen();
});
afterEach(() => screen.unmount());

const rows = () => [...screen.container.querySelectorAll('.task-row__label')].map((row) => row.textContent);

describe('the task screen', () => {
  it('lists the tasks with their schedule and filters them by label', async () => {
    screen.render(<TasksScreen />);
    await screen.settle();
    expect(rows()).toEqual(['Morning brief', 'Weekly review']);
    expect(screen.text).toContain('Weekdays at 9:00 AM.');
    screen.type('task-search', 'REVIEW');
    expect(rows()).toEqual(['Weekly review']);
    screen.type('task-search', 'nothing like it');
    expect(screen.text).toContain('No matches.');
  });

  it('pauses a task from its row', async () => {
    screen.render(<TasksScreen />);
    await screen.settle();
    screen.click('Pause');
    await screen.settle();
    expect(backend.sqlite.query('SELECT enabled FROM scheduled_jobs ORDER BY label')).toEqual([
      { enabled: 0 },
      { enabled: 1 },
    ]);
    expect(screen.text).toContain('paused');
  });

  it('saves a new plain reminder through the steps, and shows the first failing check', async () => {
    screen.render(<TasksScreen />);
    await screen.settle();
    screen.click('New task');
    screen.click('Send a reminder');
    screen.click('Continue');
    screen.click('Manually');
    screen.click('Continue');
    screen.click('Save');
    await screen.settle();
    expect(screen.text).toContain('Give your task a name.');
    screen.click('Back');
    screen.click('Back');
    screen.type('task-name', 'Stretch');
    screen.type('task-message', 'Stand up');
    screen.click('Continue');
    screen.click('Continue');
    screen.click('Save');
    await screen.settle(50);
    expect(screen.text).toContain('Task saved');
    expect(screen.text).toContain('Stretch · Runs when you start it.');
    const [saved] = backend.sqlite.query(`SELECT trigger_kind, payload_json FROM scheduled_jobs WHERE label = 'Stretch'`);
    expect(saved?.trigger_kind).toBe('manual');
    expect(JSON.parse(String(saved?.payload_json))).toMatchObject({ taskType: 'reminder', reminderMode: 'plain', message: 'Stand up' });
  });

  it('picks a connected tool as a watcher source, fills its form and offers it as a destination', async () => {
    screen.render(<TasksScreen />);
    await screen.settle();
    screen.click('New task');
    screen.click('Check a source');
    await screen.settle(50);
    const source = screen.container.querySelector<HTMLSelectElement>('[name="task-source"]')!;
    const labels = [...source.options].map((option) => option.textContent);
    expect(labels).toContain('Connected app tools · Echo · everything');
    expect(labels).toContain('Web and URLs · Web Fetch');
    screen.type('task-source', 'everything\necho');
    const field = (name: string) =>
      screen.container.querySelector<HTMLInputElement | HTMLTextAreaElement>(`[name="${name}"]`)!.value;
    expect(field('task-watch-instructions')).toBe(
      'Keep the update short. Only mention items that are new since the last successful check and include a one-line TL;DR for each one.',
    );
    screen.type('task-source-field-message', 'status');
    expect(JSON.parse(field('task-source-request'))).toEqual({ message: 'status' });
    screen.click('Continue');
    screen.click('Continue');
    screen.click('Add connected app');
    const destination = screen.container.querySelector<HTMLSelectElement>('[name="task-mcp-destination"]')!;
    expect([...destination.options].map((option) => option.textContent)).toContain('MCP Tool · everything / echo');
    screen.type('task-mcp-destination', 'everything\necho');
    screen.type('task-mcp-arguments', '["no"]');
    expect(screen.text).toContain('MCP destinations need a JSON object for arguments.');
    screen.type('task-mcp-arguments', '{"message": "{{title}}"}');
    expect(screen.text).not.toContain('MCP destinations need a JSON object for arguments.');
    screen.click('Back');
    screen.click('Back');
    screen.type('task-name', 'Echo watch');
    act(() => useProvidersStore.setState({ providers: [testProvider('p1')] }));
    screen.type('task-provider', 'p1');
    screen.type('task-model', 'm1');
    screen.click('Continue');
    screen.click('Continue');
    screen.click('Save');
    await screen.settle(100);
    expect(screen.text).toContain('Task saved');
    const [saved] = backend.sqlite.query(`SELECT payload_json FROM scheduled_jobs WHERE label = 'Echo watch'`);
    expect(JSON.parse(String(saved?.payload_json))).toMatchObject({
      taskType: 'watcher',
      sourceServerId: 'everything',
      sourceToolName: 'echo',
      sourceArguments: { message: 'status' },
    });
    const configs = backend.sqlite.query('SELECT kind, config_json FROM scheduled_job_destinations ORDER BY position');
    expect(configs.map((row) => [row.kind, JSON.parse(String(row.config_json))])).toEqual([
      ['in_app', {}],
      ['mcp_tool', { serverId: 'everything', toolName: 'echo', argumentsTemplate: { message: '{{title}}' } }],
    ]);
  });
});
