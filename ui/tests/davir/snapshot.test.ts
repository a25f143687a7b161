// Davir's snapshot over the real tables: when it refuses, when it recomputes, that one refresh
// runs at a time, that a failed run becomes a card, and the refresh task the runner runs.
import { beforeEach, describe, expect, it } from 'vitest';
import { setSetting } from '../../src/data/settings';
import { setPulseEnabledPreference } from '../../src/davir/availability';
import { getPulseRefreshTask } from '../../src/davir/refresh-task';
import { getPulseSnapshot, type DavirServices } from '../../src/davir/snapshot';
import { davirDb } from '../../src/davir/tables';
import { handlePulseAction } from '../../src/davir/user-action-handler';
import { createModelRequestStarter } from '../../src/models/tasks/request-tracker';
import { createScheduledJobDispatch, getScheduledJobDispatch } from '../../src/tasks/dispatches';
import { createScheduledJobRunner } from '../../src/tasks/runner';
import { saveScheduledJob } from '../../src/tasks/task-records';
import { getAppDb } from '../../src/data/app-db';
import { providerRecord } from '../support/provider-records';
import { done, ScriptedAdapter, text, type ScriptedResponse } from '../support/scripted-adapter';
import { useTasksBackend } from '../support/tasks-db';

const backend = useTasksBackend();
const provider = providerRecord({ id: 'pp', name: 'Pulse provider', type: 'anthropic' });
let adapter: ScriptedAdapter;
let clock: Date;

async function services(responses: ScriptedResponse[]): Promise<DavirServices> {
  adapter = new ScriptedAdapter(responses);
  const db = await getAppDb();
  return {
    modelDeps: {
      createAdapter: () => adapter,
      startModelRequest: createModelRequestStarter({ sql: async () => db, log: () => undefined }),
    },
    now: () => clock,
  };
}

const tagged = (value: unknown) => [text(`<pulse_json>${JSON.stringify(value)}</pulse_json>`), done()];
const request = (forceRefresh = false) => ({ providers: [provider], forceRefresh });
const storedSnapshots = () => backend.sqlite.query('SELECT id FROM pulse_snapshots').length;

beforeEach(async () => {
  clock = new Date();
  await davirDb();
  for (const table of ['pulse_snapshots', 'pulse_actions', 'pulse_item_states']) backend.sqlite.run(`DELETE FROM ${table}`);
  await setPulseEnabledPreference(true);
  await setSetting('model_assignments', { pulse: { providerId: 'pp', model: 'pulse-model' } });
});

describe('getting a snapshot', () => {
  it('is refused while Davir is off or has no usable model', async () => {
    const davir = await services([]);
    await setSetting('model_assignments', {});
    await expect(getPulseSnapshot(request(), davir)).rejects.toThrow(
      'Choose a Davir model in General settings before refreshing Davir.',
    );
    await setSetting('model_assignments', { pulse: { providerId: 'pp', model: 'pulse-model' } });
    await expect(
      getPulseSnapshot({ providers: [{ ...provider, hidden: true }] }, davir),
    ).rejects.toThrow('Choose a Davir model in General settings before refreshing Davir.');
    await setPulseEnabledPreference(false);
    await expect(getPulseSnapshot(request(), davir)).rejects.toThrow('Davir is off. Turn it on in General settings.');
    expect(adapter.requests).toHaveLength(0);
  });

  it('two refreshes at once share one computation and store one snapshot', async () => {
    const davir = await services([tagged({ headline: 'All calm here' })]);
    const [first, second] = await Promise.all([getPulseSnapshot(request(true), davir), getPulseSnapshot(request(true), davir)]);
    expect(second).toEqual(first);
    expect(first).toMatchObject({ headline: 'All calm here', model: { used: true, providerName: 'Pulse provider', model: 'pulse-model' } });
    expect(adapter.requests).toHaveLength(1);
    expect(storedSnapshots()).toBe(1);
    // Within ten minutes the stored snapshot comes back without asking the model.
    clock = new Date(clock.getTime() + 9 * 60_000);
    expect((await getPulseSnapshot(request(), davir)).id).toBe(first.id);
    expect(adapter.requests).toHaveLength(1);
  });

  it('a failed run becomes a card, and a rewording that changes actions is refused', async () => {
    const job = await saveScheduledJob({
      label: 'Inbox digest',
      jobKind: 'prompt',
      resourceKind: 'task',
      trigger: { kind: 'cron', expression: '0 8 * * *', timezone: 'UTC' },
      payload: { taskType: 'prompt', prompt: 'x', providerId: 'pp', model: 'm' },
    });
    await createScheduledJobDispatch({
      jobId: job.id,
      label: 'Inbox digest',
      jobKind: 'prompt',
      payload: { taskType: 'prompt', providerId: 'pp' },
      scheduledFor: clock.toISOString(),
      status: 'failed',
      completedAt: clock.toISOString(),
      error: 'The provider answered 500.',
    });
    const cardId = `dispatch-failure:${job.id}:failed`;
    const davir = await services([tagged({ cardUpdates: [{ id: cardId, actionLabel: 'Ignore', action: 'open_pulse' }] })]);
    const snapshot = await getPulseSnapshot(request(true), davir);
    expect(snapshot.model).toMatchObject({ used: false, fallbackReason: 'Davir could not read the model briefing.' });
    expect(snapshot.cards[0]).toMatchObject({
      id: cardId,
      title: 'Inbox digest needs attention',
      body: 'The provider answered 500.',
      actionLabel: 'Open tasks',
      freshness: 'new',
    });
    expect(storedSnapshots()).toBe(1);

    const dismissed = await handlePulseAction({ cardId, action: 'dismissed' }, new Date(clock.getTime() + 1000));
    expect(dismissed).toMatchObject({ ok: true, cardId, message: 'Hidden from Davir.' });
    expect(dismissed.snapshot?.cards.map((card) => card.id)).not.toContain(cardId);
  });

  it('a model that fails keeps the previous snapshot', async () => {
    const davir = await services([tagged({}), [{ type: 'error', message: 'boom' }]]);
    const first = await getPulseSnapshot(request(true), davir);
    const again = await getPulseSnapshot(request(true), davir);
    expect(again.id).toBe(first.id);
    expect(storedSnapshots()).toBe(1);
  });
});

describe('the range of a snapshot', () => {
  it('counts the chats of its range, and a stored snapshot answers only its own range', async () => {
    const davir = await services([tagged({}), tagged({}), tagged({}), [{ type: 'error', message: 'boom' }]]);
    const threeDaysAgo = new Date(clock.getTime() - 3 * 24 * 3_600_000).toISOString();
    backend.sqlite.query(
      `INSERT INTO conversations (id, title, created_at, updated_at) VALUES ('c1', 'Garden plan', $1, $1)`,
      [threeDaysAgo],
    );
    backend.sqlite.query(
      `INSERT INTO messages (id, conversation_id, role, content, sequence, created_at) VALUES ('m1', 'c1', 'user', 'Plant roses', 1, $1)`,
      [threeDaysAgo],
    );
    const titles = (snapshot: { cards: { title: string }[] }) => snapshot.cards.map((card) => card.title);

    const lastCheck = await getPulseSnapshot(request(), davir);
    expect(lastCheck).toMatchObject({ range: 'since_last_check', headline: 'Your workspace is quiet' });
    expect(titles(lastCheck)).toEqual(['Nothing urgent is waiting']);
    const tick = () => (clock = new Date(clock.getTime() + 1_000));
    tick();
    const week = await getPulseSnapshot({ ...request(), range: 'week' }, davir);
    expect(week).toMatchObject({ range: 'week', headline: '1 active thread in view' });
    expect(titles(week)).toEqual(['Continue Garden plan']);
    expect(week.stats.activeChats).toBe(1);
    // Back to the first range: the fresh week snapshot is not taken for it.
    tick();
    const again = await getPulseSnapshot(request(), davir);
    expect(again.range).toBe('since_last_check');
    expect(titles(again)).toEqual(['Nothing urgent is waiting']);
    // Without the model, the previous snapshot stands only for its own range.
    tick();
    const today = await getPulseSnapshot({ ...request(), range: 'today' }, davir);
    expect(today).toMatchObject({ range: 'today', model: { used: false } });
    expect(storedSnapshots()).toBe(4);
  });
});

describe('the refresh task', () => {
  it('is made when Davir is turned on, paused when it is turned off, and run by the runner', async () => {
    const task = await getPulseRefreshTask();
    expect(task).toMatchObject({
      id: 'system:pulse-refresh',
      label: 'Refresh Davir',
      job_kind: 'prompt',
      resource_kind: 'pulse',
      resource_id: 'refresh',
      enabled: true,
      trigger: { kind: 'cron', expression: '*/30 * * * *' },
      state: { managedBy: 'pulse', locked: true },
      payload: { taskType: 'reminder', message: 'Refresh Davir', details: 'Keeps your Davir brief ready every 30 minutes.' },
    });
    const davir = await services([tagged({})]);
    const runner = createScheduledJobRunner({
      providers: () => [provider],
      runTurn: () => Promise.reject(new Error('no turn expected')),
      mcpTools: async () => [],
      fetchSource: async () => '',
      refreshPulse: async () => {
        await getPulseSnapshot(request(true), davir);
      },
      reload: () => undefined,
      log: { warn: () => undefined },
    });
    const run = await createScheduledJobDispatch({
      jobId: 'system:pulse-refresh',
      label: 'Refresh Davir',
      jobKind: 'prompt',
      resourceKind: 'pulse',
      resourceId: 'refresh',
      scheduledFor: new Date(Date.now() - 1000).toISOString(),
    });
    await runner.scan();
    await runner.idle();
    expect(await getScheduledJobDispatch(run.id)).toMatchObject({ status: 'completed', error: null });
    expect((await getPulseRefreshTask())?.state).toMatchObject({ managedBy: 'pulse', locked: true, lastPulseRefreshAt: expect.any(String) });
    expect(storedSnapshots()).toBe(1);
    await setPulseEnabledPreference(false);
    expect((await getPulseRefreshTask())?.enabled).toBe(false);
  });
});
