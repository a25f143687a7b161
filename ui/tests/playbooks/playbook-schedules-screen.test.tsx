// The schedule form of a playbook against SQLite with the backend's tables: a folder-triggered
// schedule is made with the folder fields of the task editor, its folder chosen in the system
// dialog, and a bad one saves nothing.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { useToasts } from '../../src/lib/toasts';
import { upsertPlaybook } from '../../src/playbooks/playbook-records';
import { PlaybookSchedules } from '../../src/playbooks/PlaybookSchedules';
import type { Playbook } from '../../src/playbooks/playbook-types';
import { TestScreen } from '../support/dom';
import { useTasksBackend } from '../support/tasks-db';

const backend = useTasksBackend();
let screen: TestScreen;
let playbook: Playbook;

beforeEach(async () => {
  playbook = await upsertPlaybook({
    name: 'Tidy notes',
    description: 'Files new notes.',
    scopeType: 'personal',
    workspacePath: null,
    manifest: {},
    bodyMarkdown: '# Tidy notes',
    providerId: 'p1',
    model: 'm1',
  });
  screen = new TestScreen();
  useToasts.setState({ toasts: [] });
});
afterEach(() => screen.unmount());

const toastTitles = () => useToasts.getState().toasts.map((toast) => [toast.title, toast.body]);

const jobs = () => backend.sqlite.query('SELECT label, trigger_kind, trigger_json, policy_json FROM scheduled_jobs');

describe('a folder-triggered playbook schedule', () => {
  it('is saved from the folder, patterns, changes and settle time', async () => {
    backend.commands.set('plugin:dialog|open', () => '/home/u/notes');
    screen.render(<PlaybookSchedules playbook={playbook} workspacePath="/home/u" />);
    await screen.settle();
    screen.type('schedule-cadence', 'folder');
    expect(screen.container.querySelector('[name="schedule-time"]')).toBeNull();
    screen.click('Choose folder');
    await screen.settle();
    expect(backend.callsOf('plugin:dialog|open').at(-1)).toMatchObject({
      options: { title: 'Choose the folder to watch', directory: true, defaultPath: '/home/u' },
    });
    expect(screen.text).toContain('/home/u/notes');
    screen.type('schedule-patterns', '*.md,\n*.txt');
    screen.type('schedule-settle', '30');
    (screen.container.querySelector('[name="schedule-change-deleted"]') as HTMLInputElement).click();
    await screen.settle();
    screen.click('Add schedule');
    await screen.settle(50);

    const [job] = jobs();
    expect(job?.label).toBe('Unattended Run · Runs when text files change in the chosen folder');
    expect(JSON.parse(String(job?.trigger_json))).toMatchObject({
      kind: 'folder.changed',
      folderPath: '/home/u/notes',
      include: ['*.md', '*.txt'],
      changeKinds: ['created', 'modified', 'renamed'],
      quietPeriodMs: 30_000,
    });
    expect(JSON.parse(String(job?.policy_json))).toMatchObject({ maxRunsPerHour: 20, maxConcurrentRuns: 1 });
    expect(toastTitles()).toEqual([
      ['Playbook schedule saved', 'Tidy notes · Runs when text files change in the chosen folder.'],
    ]);
  });

  it('keeps the folder when the dialog is cancelled, and names a failing dialog', async () => {
    backend.commands.set('plugin:dialog|open', () => '/home/u/notes');
    screen.render(<PlaybookSchedules playbook={playbook} workspacePath={null} />);
    await screen.settle();
    screen.type('schedule-cadence', 'folder');
    screen.click('Choose folder');
    await screen.settle();
    backend.commands.set('plugin:dialog|open', () => null);
    screen.click('Choose folder');
    await screen.settle();
    expect(backend.callsOf('plugin:dialog|open').at(-1)).toMatchObject({ options: { defaultPath: '/home/u/notes' } });
    expect(screen.text).toContain('/home/u/notes');
    backend.commands.set('plugin:dialog|open', () => {
      throw new Error('No portal answered');
    });
    screen.click('Choose folder');
    await screen.settle();
    expect(screen.container.querySelector('[role="alert"]')?.textContent).toBe('No portal answered');
    expect(jobs()).toEqual([]);
  });

  it.each([
    ['without a folder', null, {}, 'Choose a folder to watch.'],
    ['without a file pattern', '/home/u/notes', { 'schedule-patterns': ' , ' }, 'Add at least one file pattern.'],
  ])('is refused %s and nothing is saved', async (_case, folder, fields, text) => {
    backend.commands.set('plugin:dialog|open', () => folder);
    screen.render(<PlaybookSchedules playbook={playbook} workspacePath={null} />);
    await screen.settle();
    screen.type('schedule-cadence', 'folder');
    screen.click('Choose folder');
    await screen.settle();
    for (const [name, value] of Object.entries(fields)) screen.type(name, value);
    screen.click('Add schedule');
    await screen.settle(50);
    expect(screen.container.querySelector('[role="alert"]')?.textContent).toBe(text);
    expect(jobs()).toEqual([]);
    expect(toastTitles()).toEqual([]);
  });
});
