// The schedule form of a playbook against SQLite with the backend's tables: a folder-triggered
// schedule is made with the folder fields of the task editor, and a bad one saves nothing.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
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
});
afterEach(() => screen.unmount());

const jobs = () => backend.sqlite.query('SELECT label, trigger_kind, trigger_json, policy_json FROM scheduled_jobs');

describe('a folder-triggered playbook schedule', () => {
  it('is saved from the folder, patterns, changes and settle time', async () => {
    screen.render(<PlaybookSchedules playbook={playbook} workspacePath={null} />);
    await screen.settle();
    screen.type('schedule-cadence', 'folder');
    expect(screen.container.querySelector('[name="schedule-time"]')).toBeNull();
    screen.type('schedule-folder', ' /home/u/notes ');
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
    expect(screen.text).toContain('Playbook schedule saved');
  });

  it.each([
    ['without a folder', { 'schedule-folder': '  ' }, 'Choose a folder to watch.'],
    ['without a file pattern', { 'schedule-folder': '/home/u/notes', 'schedule-patterns': ' , ' }, 'Add at least one file pattern.'],
  ])('is refused %s and nothing is saved', async (_case, fields, text) => {
    screen.render(<PlaybookSchedules playbook={playbook} workspacePath={null} />);
    await screen.settle();
    screen.type('schedule-cadence', 'folder');
    for (const [name, value] of Object.entries(fields)) screen.type(name, value);
    screen.click('Add schedule');
    await screen.settle(50);
    expect(screen.container.querySelector('[role="alert"]')?.textContent).toBe(text);
    expect(jobs()).toEqual([]);
  });
});
