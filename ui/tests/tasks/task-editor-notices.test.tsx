// The task editor's folder dialog, its save failure notice and the empty live source picker.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { act } from 'react';
import { TasksScreen } from '../../src/tasks/TasksScreen';
import { LiveSourcePicker } from '../../src/tasks/LiveSourcePicker';
import { emptyDraft } from '../../src/tasks/task-draft';
import { useProvidersStore } from '../../src/models/providers/providers-store';
import { useTasksBackend } from '../support/tasks-db';
import { TestScreen } from '../support/dom';
import { testProvider } from '../support/session-turn-deps';

const backend = useTasksBackend();
let screen: TestScreen;

beforeEach(() => {
  screen = new TestScreen();
});
afterEach(() => screen.unmount());

async function openFolderTrigger() {
  screen.render(<TasksScreen />);
  await screen.settle();
  screen.click('Start from scratch');
  screen.type('task-name', 'Notes watch');
  screen.type('task-prompt', 'Summarise the new notes.');
  act(() => useProvidersStore.setState({ providers: [testProvider('p1')] }));
  screen.type('task-provider', 'p1');
  screen.type('task-model', 'm1');
  screen.click('Continue');
  screen.click('Folder changes');
}

describe('the task editor', () => {
  it('takes the watched folder from the system folder dialog', async () => {
    backend.commands.set('plugin:dialog|open', () => '/home/me/notes');
    await openFolderTrigger();
    screen.click('Choose folder');
    await screen.settle();
    expect(backend.callsOf('plugin:dialog|open').at(-1)).toMatchObject({ options: { directory: true, multiple: false } });
    expect(screen.text).toContain('/home/me/notes');
    screen.click('Continue');
    screen.click('Save');
    await screen.settle(50);
    expect(screen.text).toContain('Task saved');
    const [saved] = backend.sqlite.query(`SELECT trigger_kind, trigger_json FROM scheduled_jobs WHERE label = 'Notes watch'`);
    expect(saved?.trigger_kind).toBe('folder.changed');
    expect(JSON.parse(String(saved?.trigger_json))).toMatchObject({ folderPath: '/home/me/notes' });
  });

  it('keeps the folder when the dialog is cancelled, and names a failing dialog', async () => {
    backend.commands.set('plugin:dialog|open', () => null);
    await openFolderTrigger();
    screen.click('Choose folder');
    await screen.settle();
    expect(screen.text).not.toContain('/home');
    backend.commands.set('plugin:dialog|open', () => {
      throw new Error('No portal answered');
    });
    screen.click('Choose folder');
    await screen.settle();
    expect(screen.text).toContain("Couldn't choose folder");
    expect(screen.text).toContain('No portal answered');
  });

  it('shows a failed check as "Couldn\'t save task" with the check', async () => {
    screen.render(<TasksScreen />);
    await screen.settle();
    screen.click('Start from scratch');
    screen.click('Send a reminder');
    screen.click('Continue');
    screen.click('Manually');
    screen.click('Continue');
    screen.click('Save');
    await screen.settle();
    expect(screen.container.querySelector('.tasks-screen__notice')?.textContent).toContain(
      "Couldn't save task Give your task a name.",
    );
  });

  it('says so when no live source is available', () => {
    screen.render(<LiveSourcePicker draft={{ ...emptyDraft(null), taskType: 'watcher' }} options={[]} patch={() => undefined} />);
    expect(screen.text).toContain('No live data sources are available yet.');
  });
});
