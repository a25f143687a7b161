// The Inbox lists the runs saved to it, newest first, with the failure of a run that failed later.
import { describe, expect, it } from 'vitest';
import { listInboxEntries } from '../../src/inbox/inbox-entries';
import { createScheduledJobArtifact } from '../../src/tasks/artifact';
import { deliverScheduledJobArtifact } from '../../src/tasks/deliveries';
import { replaceScheduledJobDestinations, type DestinationInput } from '../../src/tasks/destinations';
import { createScheduledJobDispatch } from '../../src/tasks/dispatches';
import { saveScheduledJob } from '../../src/tasks/task-records';
import { useTasksBackend } from '../support/tasks-db';

const backend = useTasksBackend();

async function run(
  label: string,
  body: string,
  destinations: DestinationInput[],
  conversationId: string,
  notificationBody?: string,
) {
  backend.sqlite.run(`INSERT INTO conversations (id, title) VALUES ('${conversationId}', 'Task: ${label}')`);
  const task = await saveScheduledJob({ label, jobKind: 'prompt', trigger: { kind: 'manual' }, payload: { prompt: 'x' } });
  const stored = await replaceScheduledJobDestinations(task.id, destinations);
  const scheduledFor = '2026-05-01T09:00:00.000Z';
  const artifact = createScheduledJobArtifact({
    body,
    notificationBody,
    conversationId,
    conversationTitle: `Task: ${label}`,
    providerId: 'p',
    model: 'm',
    jobLabel: label,
    scheduledFor,
  });
  const dispatch = await createScheduledJobDispatch({ jobId: task.id, label, jobKind: 'prompt', scheduledFor, result: artifact });
  await deliverScheduledJobArtifact(artifact, dispatch.id, stored);
  return dispatch.id;
}

describe('the Inbox', () => {
  it('lists every saved run newest first, opening its conversation', async () => {
    await run('Build report', 'The build is green.', [], 'conv-build');
    await run(
      'Walk',
      '## Reminder\nTake a walk',
      [{ kind: 'desktop_notification', enabled: false }],
      'conv-walk',
      'Take a walk',
    );
    const entries = await listInboxEntries();
    expect(entries.map(({ conversationId, title, summary, failure }) => ({ conversationId, title, summary, failure }))).toEqual([
      { conversationId: 'conv-walk', title: 'Walk', summary: 'Take a walk', failure: null },
      { conversationId: 'conv-build', title: 'Build report', summary: 'The build is green.', failure: null },
    ]);
  });

  it('shows why another destination failed, and drops runs whose conversation was deleted', async () => {
    const failed = await run('Ops', 'Done.', [{ kind: 'channel', config: { presetId: 'gone' } }], 'conv-ops');
    const failure = async () => (await listInboxEntries()).map((entry) => entry.failure);
    expect(await failure()).toEqual(['The remote route "gone" is not currently configured.']);

    // The run failed as a whole: its own error says it all.
    backend.sqlite.run(
      `UPDATE scheduled_job_dispatches SET status = 'failed', error = 'The run failed.' WHERE id = '${failed}'`,
    );
    expect(await failure()).toEqual(['The run failed.']);

    await run('Old', 'Gone.', [], 'conv-old');
    backend.sqlite.run(`DELETE FROM conversations WHERE id = 'conv-old'`);
    expect(await failure()).toEqual(['The run failed.']);
  });

  it('shows a chat text the outbox gave up on after the run completed', async () => {
    backend.sqlite.run(
      `INSERT INTO channels (id, name, platform, created_at) VALUES ('c1', 'Work bot', 'telegram', '2026-01-01')`,
    );
    backend.sqlite.run(
      `INSERT INTO channel_presets (id, name, channel_id, platform, address, created_at)
       VALUES ('r1', 'Ops chat', 'c1', 'telegram', 'tg:42', '2026-01-01')`,
    );
    const dispatch = await run('Ops', 'Done.', [{ kind: 'channel', config: { presetId: 'r1' } }], 'conv-ops');
    backend.sqlite.run(`UPDATE scheduled_job_dispatches SET status = 'completed' WHERE id = '${dispatch}'`);
    expect((await listInboxEntries())[0]?.failure).toBeNull();
    backend.sqlite.run(
      `UPDATE scheduled_job_delivery_attempts SET status = 'failed', error = 'Bad Request: chat not found'
       WHERE destination_kind = 'channel'`,
    );
    expect((await listInboxEntries())[0]?.failure).toBe('Bad Request: chat not found');
  });
});
