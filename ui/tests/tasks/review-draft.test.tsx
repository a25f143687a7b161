// A reminder the agent opens for review lands in the task editor, filled and unsaved.
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { TasksScreen } from '../../src/tasks/TasksScreen';
import { registerScheduleTools } from '../../src/tasks/tools/schedule-tools';
import { ToolRegistry } from '../../src/tools/tool-registry';
import { TestScreen } from '../support/dom';
import { useScheduledPlaybooks } from '../support/scheduled-playbooks';
import { useTasksBackend } from '../support/tasks-db';

const backend = useTasksBackend();
useScheduledPlaybooks();
let screen: TestScreen;

beforeEach(() => {
  screen = new TestScreen();
});
afterEach(() => screen.unmount());

describe('a reminder draft from the reminder tool', () => {
  it('opens in the task editor, filled, without saving anything', async () => {
    const registry = new ToolRegistry();
    registerScheduleTools(registry);
    screen.render(<TasksScreen />);
    await screen.settle();
    const tool = registry.get('configure_reminder')!;
    await act(async () => {
      await tool.execute({ id: 'c1', name: 'configure_reminder', input: { mode: 'review', message: 'Water the plants' } }, {});
    });
    await screen.settle();
    expect(screen.container.querySelector<HTMLInputElement>('[name="task-name"]')?.value).toBe('Water the plants');
    expect(backend.sqlite.query("SELECT id FROM scheduled_jobs WHERE label = 'Water the plants'")).toEqual([]);
  });
});
