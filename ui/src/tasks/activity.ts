// How the task screen words tasks and their runs: times, statuses and run rows.
import { screenTime } from '../lib/screen-time';
import { readArtifact } from './artifact';
import { parseObject } from './json-values';
import type { ScheduledJob, ScheduledJobDispatch } from './task-types';

export { screenTime };

export function taskStatus(job: ScheduledJob): string {
  if (job.last_error) return 'Needs attention';
  return job.enabled ? 'Active' : 'Paused';
}

/** The tasks whose label contains the search text, without case. */
export function filterTasks(tasks: readonly ScheduledJob[], search: string): ScheduledJob[] {
  const needle = search.trim().toLowerCase();
  return needle ? tasks.filter((task) => task.label.toLowerCase().includes(needle)) : [...tasks];
}

const BADGES = {
  pending: 'Queued',
  running: 'Running',
  failed: 'Failed',
  cancelled: 'Skipped',
  completed: 'Done',
} as const;

export interface ActivityRow {
  id: string;
  when: string;
  badge: string;
  summary: string | null;
  /** What the failure means for the user, and its own words. */
  error: { title: string; text: string; reason: string } | null;
}

function runSummary(dispatch: ScheduledJobDispatch): string | null {
  if (dispatch.summary?.trim()) return dispatch.summary;
  const artifact = readArtifact(dispatch.result_json);
  if (artifact?.summary) return artifact.summary;
  const event = parseObject(dispatch.trigger_event_json);
  if (event.kind === 'folder.changed') {
    const changes = Array.isArray(event.changes) ? event.changes.length : 0;
    return changes === 1 ? '1 file changed.' : `${changes} files changed.`;
  }
  if (dispatch.status === 'completed' && parseObject(dispatch.payload_json).taskType === 'watcher') {
    return 'No new updates since the last check.';
  }
  return null;
}

export function runErrorText(error: string): { title: string; text: string } {
  const lower = error.toLowerCase();
  if (lower.includes('folder is unavailable')) {
    return {
      title: 'Folder needs attention',
      text: 'Choose the folder again or pause this task until the folder is available.',
    };
  }
  if (['unknown provider for model', 'unknown model', 'model not found'].some((part) => lower.includes(part))) {
    return {
      title: 'Task could not run',
      text: 'The selected model is not available. Choose a different model or provider, then try again.',
    };
  }
  return { title: 'Task could not run', text: 'Something went wrong while running this task. Try again in a moment.' };
}

export function activityRow(dispatch: ScheduledJobDispatch): ActivityRow {
  const when =
    dispatch.status === 'running'
      ? `Running since ${screenTime(dispatch.claimed_at)}`
      : dispatch.status === 'pending'
        ? `Queued for ${screenTime(dispatch.scheduled_for)}`
        : `Finished ${screenTime(dispatch.completed_at ?? dispatch.scheduled_for)}`;
  return {
    id: dispatch.id,
    when,
    badge: BADGES[dispatch.status] ?? dispatch.status,
    summary: runSummary(dispatch),
    error:
      dispatch.error && dispatch.status === 'failed'
        ? { ...runErrorText(dispatch.error), reason: dispatch.error }
        : null,
  };
}
