// The task that refreshes Davir every 30 minutes; Davir manages it, the user cannot edit it.
import {
  getScheduledJob,
  localTimeZone,
  PULSE_REFRESH_TASK_ID,
  saveScheduledJob,
  type ScheduledJob,
  setScheduledJobEnabled,
} from '../tasks';

export const REFRESH_LABEL = 'Refresh Davir';
export const REFRESH_CRON = '*/30 * * * *';

export const getPulseRefreshTask = () => getScheduledJob(PULSE_REFRESH_TASK_ID);

/** Creates the refresh task, or brings it back to its form, enabled. */
export async function ensurePulseRefreshTask(): Promise<ScheduledJob> {
  const current = await getPulseRefreshTask();
  return saveScheduledJob({
    id: PULSE_REFRESH_TASK_ID,
    label: REFRESH_LABEL,
    jobKind: 'prompt',
    resourceKind: 'pulse',
    resourceId: 'refresh',
    trigger: { kind: 'cron', expression: REFRESH_CRON, timezone: localTimeZone() },
    payload: {
      taskType: 'reminder',
      reminderMode: 'plain',
      message: 'Refresh Davir',
      details: 'Keeps your Davir brief ready every 30 minutes.',
      workspacePath: null,
      providerId: '',
      model: '',
      allowShellAccess: false,
      allowWebAccess: false,
      allowWebSearch: false,
      dataProtectionEnabled: false,
    },
    state: { ...(current?.state ?? {}), managedBy: 'pulse', locked: true },
    enabled: true,
  });
}

export async function pausePulseRefreshTask(): Promise<void> {
  const current = await getPulseRefreshTask();
  if (current?.enabled) await setScheduledJobEnabled(current.id, false);
}
