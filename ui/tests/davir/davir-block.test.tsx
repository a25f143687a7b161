// The Davir block and the refresh task on the task screen, over SQLite with the backend's tables.
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setSetting } from '../../src/data/settings';
import { setPulseEnabledPreference } from '../../src/davir/availability';
import { DavirBlock } from '../../src/davir/DavirBlock';
import { davirDb } from '../../src/davir/tables';
import { useProvidersStore } from '../../src/models/providers/providers-store';
import { createScheduledJobDispatch } from '../../src/tasks/dispatches';
import { TasksScreen } from '../../src/tasks/TasksScreen';
import { providerRecord } from '../support/provider-records';
import { TestScreen } from '../support/dom';
import { useTasksBackend } from '../support/tasks-db';

const backend = useTasksBackend();
let screen: TestScreen;

beforeEach(async () => {
  await davirDb();
  for (const table of ['pulse_snapshots', 'pulse_actions', 'pulse_item_states']) backend.sqlite.run(`DELETE FROM ${table}`);
  useProvidersStore.setState({ providers: [providerRecord({ id: 'pp', name: 'Pulse provider' })] });
  screen = new TestScreen();
});
afterEach(() => screen.unmount());

const cardTitles = () => [...screen.container.querySelectorAll('.davir-card__title')].map((title) => title.textContent);

describe('the Davir block', () => {
  it('says how to turn Davir on while it is off', async () => {
    await setSetting('pulse_enabled', false);
    screen.render(<DavirBlock onOpen={() => undefined} />);
    await screen.settle();
    expect(screen.text).toContain('Davir is off. Turn it on in General settings.');
  });

  it('shows a failed run as a card and hides it when dismissed', async () => {
    await setPulseEnabledPreference(true);
    await setSetting('model_assignments', { pulse: { providerId: 'pp', model: 'pulse-model' } });
    await createScheduledJobDispatch({
      jobId: 'system:pulse-refresh',
      label: 'Inbox digest',
      jobKind: 'prompt',
      scheduledFor: new Date().toISOString(),
      status: 'failed',
      completedAt: new Date().toISOString(),
      error: 'The inbox could not be read.',
    });
    const opened: string[] = [];
    screen.render(<DavirBlock onOpen={(card) => opened.push(card.action.kind)} />);
    await screen.settle(100);
    expect(cardTitles()).toEqual(['Inbox digest needs attention']);
    expect(screen.text).toContain('The inbox could not be read.');
    screen.click('Open tasks');
    expect(opened).toEqual(['open_tasks']);
    screen.click('Dismiss');
    await screen.settle(50);
    expect(cardTitles()).toEqual([]);
    expect(screen.text).toContain('Hidden from Davir.');
    expect(screen.text).toContain('Your workspace is quiet');
  });
});

describe('the range picker', () => {
  it('shows the briefing of the chosen range', async () => {
    await setPulseEnabledPreference(true);
    await setSetting('model_assignments', { pulse: { providerId: 'pp', model: 'pulse-model' } });
    const threeDaysAgo = new Date(Date.now() - 3 * 24 * 3_600_000).toISOString();
    backend.sqlite.query(`INSERT INTO conversations (id, title, created_at, updated_at) VALUES ('c1', 'Garden plan', $1, $1)`, [
      threeDaysAgo,
    ]);
    backend.sqlite.query(
      `INSERT INTO messages (id, conversation_id, role, content, sequence, created_at) VALUES ('m1', 'c1', 'user', 'Plant roses', 1, $1)`,
      [threeDaysAgo],
    );
    screen.render(<DavirBlock onOpen={() => undefined} />);
    await screen.settle(100);
    expect(cardTitles()).toEqual(['Nothing urgent is waiting']);
    screen.type('davir-range', 'week');
    await screen.settle(100);
    expect(cardTitles()).toEqual(['Continue Garden plan']);
    expect(screen.text).toContain('1 active thread in view');
    screen.type('davir-range', 'today');
    await screen.settle(100);
    expect(cardTitles()).toEqual(['Nothing urgent is waiting']);
  });
});

describe('the refresh task on the task screen', () => {
  it('is managed by Davir: no edit and no delete', async () => {
    await setPulseEnabledPreference(true);
    screen.render(<TasksScreen />);
    await screen.settle();
    const row = screen.container.querySelector('.task-row')!;
    expect(row.textContent).toContain('Refresh Davir');
    expect([...row.querySelectorAll('button')].map((button) => button.textContent)).not.toContain('Delete');
    act(() => screen.container.querySelector<HTMLButtonElement>('.task-row__main')!.click());
    await screen.settle();
    expect(screen.text).toContain('Managed by Davir');
    expect(screen.text).toContain(
      'Davir refreshes every 30 minutes while enabled. Change the model or turn it off from General settings.',
    );
    expect(screen.text).toContain('Managed in General settings');
    expect(() => screen.button('Edit')).toThrow();
  });
});
