// The Inbox lists the runs saved to it, newest first, with the failure of a run that failed later.
import { describe, expect, it } from 'vitest';
import { listInboxEntries } from '../../src/inbox/inbox-entries';
import { createScheduledJobArtifact } from '../../src/tasks/artifact';
import { deliverScheduledJobArtifact } from '../../src/tasks/deliveries';
import { replaceScheduledJobDestinations, type DestinationInput } from '../../src/tasks/destinations';
import { createScheduledJobDispatch, updateScheduledJobDispatchResult } from '../../src/tasks/dispatches';
import { saveScheduledJob } from '../../src/tasks/task-records';
import { useTasksBackend } from '../support/tasks-db';

const backend = useTasksBackend();

async function run(label: string, body: string, destinations: DestinationInput[], conversationId: string) {
  backend.sqlite.run(`INSERT INTO conversations (id, title) VALUES ('${conversationId}', 'Task: ${label}')`);
  const task = await saveScheduledJob({ label, jobKind: 'prompt', trigger: { kind: 'manual' }, payload: { prompt: 'x' } });
  const stored = await replaceScheduledJobDestinations(task.id, destinations);
  const dispatch = await createScheduledJobDispatch({
    jobId: task.id,
    label,
    jobKind: 'prompt',
    scheduledFor: '2026-05-01T09:00:00.000Z',
  });
  const artifact = createScheduledJobArtifact({
    body,
    conversationId,
    conversationTitle: `Task: ${label}`,
    providerId: 'p',
    model: 'm',
    jobLabel: label,
    scheduledFor: dispatch.scheduled_for,
  });
  await updateScheduledJobDispatchResult(dispatch.id, artifact);
  await deliverScheduledJobArtifact(artifact, dispatch.id, stored);
  return dispatch.id;
}

describe('the Inbox', () => {
  it('lists every saved run newest first, opening its conversation', async () => {
    await run('Build report', 'The build is green.', [], 'conv-build');
    await run('Walk', '## Reminder\nTake a walk', [{ kind: 'desktop_notification', enabled: false }], 'conv-walk');
    const entries = await listInboxEntries();
    expect(entries.map(({ conversationId, title, summary, failure }) => ({ conversationId, title, summary, failure }))).toEqual([
      { conversationId: 'conv-walk', title: 'Walk', summary: 'Reminder', failure: null },
      { conversationId: 'conv-build', title: 'Build report', summary: 'The build is green.', failure: null },
    ]);
  });

  it('shows why a saved run failed afterwards, and drops runs whose conversation was deleted', async () => {
    const failed = await run('Ops', 'Done.', [{ kind: 'channel', config: { presetId: 'gone' } }], 'conv-ops');
    backend.sqlite.run(
      `UPDATE scheduled_job_dispatches SET status = 'failed', error = 'Remote route destinations need a route.'
       WHERE id = '${failed}'`,
    );
    await run('Old', 'Gone.', [], 'conv-old');
    backend.sqlite.run(`DELETE FROM conversations WHERE id = 'conv-old'`);
    const entries = await listInboxEntries();
    expect(entries).toHaveLength(1);
    expect(entries[0]).toMatchObject({ conversationId: 'conv-ops', failure: 'Remote route destinations need a route.' });
  });
});
