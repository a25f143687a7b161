// The task screen's starter library against SQLite with the backend's tables.
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Conversation } from '../../src/data/conversations';
import { useConversationsStore } from '../../src/data/conversations-store';
import { useProvidersStore } from '../../src/models/providers/providers-store';
import { publishExtensionStarters, TASK_STARTERS_CHANGED_EVENT } from '../../src/tasks/extension-starter-list';
import { TasksScreen } from '../../src/tasks/TasksScreen';
import { recordWith } from '../extensions/runtime-support';
import { TestScreen } from '../support/dom';
import { testProvider } from '../support/session-turn-deps';
import { useTasksBackend } from '../support/tasks-db';

const backend = useTasksBackend();
let screen: TestScreen;

beforeEach(() => {
  act(() => {
    useProvidersStore.setState({ providers: [testProvider('p1')] });
    useConversationsStore.setState({
      conversations: [{ id: 'c1', workspacePath: '/home/u/project' } as Conversation],
      activeConversationId: 'c1',
    });
  });
  screen = new TestScreen();
});
afterEach(() => screen.unmount());

const starterNames = () =>
  [...screen.container.querySelectorAll('.task-library__starter strong')].map((name) => name.textContent);
const field = (name: string) => screen.container.querySelector<HTMLInputElement>(`[name="${name}"]`)?.value;

describe('the starter library', () => {
  it('opens without tasks, workspace starters first, and saves a chosen starter as a new task', async () => {
    screen.render(<TasksScreen />);
    await screen.settle();
    expect(screen.text).toContain('Start from scratch');
    expect(starterNames().slice(0, 6)).toEqual([
      'Morning Brief',
      'Standup Prep',
      'Inbox Follow-Up Nudge',
      'End-of-Day Shutdown',
      'Weekly Review',
      'Meeting Reminder',
    ]);
    expect(screen.text).toContain('Right before a meeting, pull together the people, context, and questions you should walk in with.');

    const chosenAt = Date.now();
    screen.click('Meeting Brief');
    expect(screen.container.querySelector('.task-library')).toBeNull();
    expect(field('task-name')).toBe('Meeting Brief');
    screen.type('task-provider', 'p1');
    screen.type('task-model', 'm1');
    screen.click('Continue');
    screen.click('Continue');
    screen.click('Save');
    await screen.settle(50);
    expect(screen.text).toContain('Task saved');

    const [row] = backend.sqlite.query(`SELECT trigger_kind, run_at, payload_json FROM scheduled_jobs WHERE label = 'Meeting Brief'`);
    expect(row?.trigger_kind).toBe('once');
    const runAt = Date.parse(String(row?.run_at));
    expect(runAt).toBeGreaterThan(chosenAt + 29 * 60_000 - 1);
    expect(runAt).toBeLessThanOrEqual(chosenAt + 30 * 60_000);
    expect(JSON.parse(String(row?.payload_json))).toMatchObject({
      taskType: 'reminder',
      reminderMode: 'agent',
      message: 'Meeting brief',
      workspacePath: '/home/u/project',
      allowShellAccess: false,
      allowWebAccess: true,
      allowWebSearch: true,
    });
  });

  it('starts an empty task from scratch and is browsed again from the header', async () => {
    screen.render(<TasksScreen />);
    await screen.settle();
    screen.click('Start from scratch');
    expect(screen.container.querySelector('.task-library')).toBeNull();
    expect(field('task-name')).toBe('');
    expect(field('task-workspace')).toBe('/home/u/project');
    screen.click('Cancel');
    expect(screen.container.querySelector('.task-library')).toBeNull();
    screen.click('Browse Library');
    expect(starterNames()).toHaveLength(20);
  });

  it('shows the extension starters first and follows their changes while open', async () => {
    const heard = vi.fn();
    window.addEventListener(TASK_STARTERS_CHANGED_EVENT, heard);
    const notes = (tasks: object[]) => recordWith({ 'tasks.provide': 'granted' }, { contributes: { tasks } });
    screen.render(<TasksScreen />);
    await screen.settle();
    act(() => publishExtensionStarters([notes([{ id: 'tidy', name: 'Tidy notes', prompt: 'Tidy.', recommendedForWorkspace: false }])]));
    // With a workspace the workspace starters lead, the extension's before the built-in ones.
    expect(starterNames()).toContain('Tidy notes');
    expect(starterNames().indexOf('Tidy notes')).toBe(starterNames().indexOf('Meeting Reminder') - 1);
    act(() => publishExtensionStarters([notes([{ id: 'tidy', name: 'Tidy notes', prompt: 'Tidy.', recommendedForWorkspace: false }])]));
    expect(heard).toHaveBeenCalledTimes(1);
    act(() => publishExtensionStarters([notes([{ id: 'sweep', name: 'Sweep inbox', prompt: 'Sweep.' }])]));
    expect(starterNames()[0]).toBe('Sweep inbox');
    expect(starterNames()).not.toContain('Tidy notes');
    act(() => publishExtensionStarters([]));
    expect(starterNames()).toHaveLength(20);
    expect(heard).toHaveBeenCalledTimes(3);
    window.removeEventListener(TASK_STARTERS_CHANGED_EVENT, heard);
  });
});
