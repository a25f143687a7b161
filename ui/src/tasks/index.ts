// What other folders use of tasks/: its front door.
export { TasksScreen } from './TasksScreen';
export { screenTime } from './activity';
export { startTriggerPolling, windowTriggerServices } from './connected-apps/window-triggers';
export { readArtifact } from './artifact';
export { extensionTaskDraft } from './extension-draft';
export { publishExtensionStarters } from './extension-starter-list';
export { listRecentScheduledJobDispatches } from './dispatches';
export type { HistorySearchFreshness } from './history-index-refresh';
export { asObject, parseObject, text } from './json-values';
export { useReviewDraftStore } from './review-draft';
export { runScheduledTaskNow } from './runner';
export {
  useHistoryIndexRefresh,
  useScheduledJobRunner,
  useTaskNotificationClicks,
} from './runner-mount';
export { triggerSummary } from './schedule';
export { emptyDraft, type TaskDraft } from './task-draft';
export {
  getScheduledJob,
  listScheduledJobs,
  saveScheduledJob,
  setScheduledJobEnabled,
} from './task-records';
export { PULSE_REFRESH_TASK_ID, type ScheduledJob, type ScheduledJobDispatch } from './task-types';
export { useTasksStore } from './tasks-store';
export { registerScheduleTools } from './tools/schedule-tools';
export { localTimeZone } from './trigger';
