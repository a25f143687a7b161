// What other folders use of tasks/: its front door.
export { screenTime } from './activity';
export { createScheduledJobArtifact, readArtifact } from './artifact';
export { startTriggerPolling, windowTriggerServices } from './connected-apps/window-triggers';
export {
  type DestinationInput,
  listScheduledJobDestinations,
  readRouteContext,
  replaceScheduledJobDestinationsIn,
  type TaskDestination,
  validateDestinations,
} from './destinations';
export { listRecentScheduledJobDispatches } from './dispatches';
export { eventContextText, joinLines } from './event-context';
export { extensionTaskDraft } from './extension-draft';
export { publishExtensionStarters } from './extension-starter-list';
export { type FolderFields, FolderTriggerFields } from './FolderTriggerFields';
export type { HistorySearchFreshness } from './history-index-refresh';
export { asObject, parseObject, stringList, text, textOrNull } from './json-values';
export { listMcpToolRefs } from './live-sources';
export { normalizePlaybookPayload } from './payload';
export { useReviewDraftStore } from './review-draft';
export { runScheduledTaskNow } from './runner';
export { useHistoryIndexRefresh, useScheduledJobRunner, useTaskNotificationClicks } from './runner-mount';
export { simpleScheduleExpression, triggerSummary } from './schedule';
export { provideScheduledPlaybooks, type ScheduledPlaybooks } from './scheduled-playbooks-slot';
export { DEFAULT_EXCLUDES, emptyDraft, folderPatterns, MARKDOWN_PATTERNS, type TaskDraft } from './task-draft';
export {
  deleteScheduledJob,
  getScheduledJob,
  listScheduledJobs,
  refreshScheduler,
  saveScheduledJob,
  saveScheduledJobIn,
  setScheduledJobEnabled,
} from './task-records';
export type { KindOutcome } from './task-runs';
export {
  type ChangeKind,
  type PlaybookPayload,
  PULSE_REFRESH_TASK_ID,
  type ScheduledJob,
  type ScheduledJobDispatch,
  type TaskTrigger,
} from './task-types';
export { useTasksStore } from './tasks-store';
export { TasksScreen } from './TasksScreen';
export { resolveCallContext } from './tools/call-context';
export { reloadTaskLists } from './tools/reload';
export { registerScheduleTools } from './tools/schedule-tools';
export { playbookScheduleSummary } from './tools/summaries';
export { DESTINATIONS_PROPERTY, destinationsInput } from './tools/tool-inputs';
export { CHANGE_KINDS, localTimeZone } from './trigger';
export { runUnattendedTurn, type TurnServices } from './unattended-turn';
export { pickWatchedFolder } from './watched-folder';
