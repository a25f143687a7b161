// What the run-now dialog tells about a task before it starts an extra run.
import { describeDestination, type DestinationContext, type TaskDestination } from './destinations';
import { sourceLabel } from './live-sources';
import { normalizeTaskPayload } from './payload';
import { isPulseRefreshTask } from './runner';
import type { ScheduledJob } from './task-types';

export function whatHappensNext(job: ScheduledJob): string {
  if (isPulseRefreshTask(job)) {
    return "We'll refresh Davir right away and keep the result ready for the title bar, drawer, and mobile.";
  }
  const payload = normalizeTaskPayload(job.payload);
  switch (payload.taskType) {
    case 'prompt':
      return "We'll start a fresh run of this saved prompt right away and deliver the result using the task's saved destinations.";
    case 'reminder':
      if (payload.reminderMode === 'plain') {
        return "We'll create this reminder right away and deliver it using the task's saved destinations.";
      }
      if (payload.reminderMode === 'source') {
        return "We'll pull the latest context first, then write the reminder and deliver it using the task's saved destinations.";
      }
      return "We'll start this reminder run right away with its saved instructions and allowed tools, then deliver the result using the task's saved destinations.";
    case 'watcher':
      return "We'll check the saved source right away. If something changed, you'll get an update. If nothing changed, the run will still appear in recent activity.";
    case 'extension':
      return "We'll run the saved extension action right away. You can follow the result in Recent activity.";
  }
}

export function savedInstructions(job: ScheduledJob): string {
  const payload = normalizeTaskPayload(job.payload);
  switch (payload.taskType) {
    case 'prompt':
      return payload.prompt;
    case 'reminder':
      return [payload.message, payload.details].filter(Boolean).join('\n');
    case 'watcher':
      return (
        payload.watchInstructions ||
        `Watch ${sourceLabel({ serverId: payload.sourceServerId, toolName: payload.sourceToolName })} for changes.`
      );
    case 'extension':
      return [payload.commandTitle || 'Saved action', payload.extensionName ? `Handled by ${payload.extensionName}.` : '']
        .filter(Boolean)
        .join('\n');
  }
}

export function resultPlaces(
  job: ScheduledJob,
  destinations: readonly TaskDestination[],
  context: DestinationContext,
): string[] {
  if (isPulseRefreshTask(job)) return ['Davir'];
  return destinations
    .filter((entry) => entry.job_id === job.id && entry.enabled)
    .map((entry) => describeDestination(entry, context));
}

export function scheduleNote(job: ScheduledJob): string {
  return job.enabled
    ? "This extra run does not change the task's schedule."
    : 'This extra run does not resume the task. It stays paused afterward.';
}
