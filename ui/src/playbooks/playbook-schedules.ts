// Playbook schedules: scheduled tasks of job kind `playbook` that name one playbook.
import { showToast } from '../lib/toasts';
import { getAppDb } from '../data/app-db';
import { listChannelRows, listRouteRows } from '../data/channel-rows';
import {
  CHANGE_KINDS,
  type ChangeKind,
  type DestinationInput,
  listMcpToolRefs,
  listScheduledJobs,
  localTimeZone,
  normalizePlaybookPayload,
  type PlaybookPayload,
  refreshScheduler,
  replaceScheduledJobDestinationsIn,
  saveScheduledJobIn,
  type ScheduledJob,
  simpleScheduleExpression,
  type TaskDestination,
  type TaskTrigger,
  triggerSummary,
  validateDestinations,
} from '../tasks';
import { getPlaybookModelOverride, normalizePlaybookModelOverride } from './execution-target';
import type { Playbook } from './playbook-types';

export const DEFAULT_SCHEDULE_TIME = '09:00';
export const MIN_FOLDER_WAIT_MS = 250;
export const NO_SCHEDULE_MODEL_TEXT = 'Choose a provider and model before scheduling a Playbook.';

export type RunKind = 'run' | 'dry_run';

export type ScheduleChange = 'saved' | 'updated' | 'deleted' | 'paused' | 'resumed';

/** The toast of a schedule change; a save names the playbook and what its schedule does. */
export function showScheduleToast(change: ScheduleChange, saved?: { playbook: Pick<Playbook, 'name'>; job: ScheduledJob }) {
  showToast(`Playbook schedule ${change}`, saved ? `${saved.playbook.name} · ${triggerSummary(saved.job.trigger)}` : null);
}

export type ScheduleTiming =
  | { cadence: 'daily'; timeOfDay?: string }
  | { cadence: 'weekly'; timeOfDay?: string; weekday: number | null | undefined }
  | {
      cadence: 'folder';
      folderPath: string;
      include: readonly string[];
      exclude?: readonly string[];
      changeKinds?: readonly ChangeKind[];
      debounceMs?: number;
      quietPeriodMs?: number;
    };

const WEEKDAYS = ['Sunday', 'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday'];

const waitOf = (value: number | undefined, fallback: number) =>
  Math.max(MIN_FOLDER_WAIT_MS, Number.isFinite(value) ? (value as number) : fallback);

/** The trigger of a schedule; throws the text of what is wrong with it. */
export function scheduleTrigger(timing: ScheduleTiming): TaskTrigger {
  if (timing.cadence === 'folder') {
    const folderPath = timing.folderPath.trim();
    if (!folderPath) throw new Error('Choose a folder to watch.');
    const include = timing.include.map((pattern) => pattern.trim()).filter(Boolean);
    if (!include.length) throw new Error('Add at least one file pattern.');
    const changeKinds = timing.changeKinds ? [...timing.changeKinds] : [...CHANGE_KINDS];
    if (!changeKinds.length) throw new Error('Choose at least one change type.');
    return {
      kind: 'folder.changed',
      folderPath,
      include,
      exclude: (timing.exclude ?? []).map((pattern) => pattern.trim()).filter(Boolean),
      changeKinds,
      debounceMs: waitOf(timing.debounceMs, 1500),
      quietPeriodMs: waitOf(timing.quietPeriodMs, 10_000),
    };
  }
  const time = timing.timeOfDay ?? DEFAULT_SCHEDULE_TIME;
  if (timing.cadence === 'daily') {
    return { kind: 'cron', expression: simpleScheduleExpression({ time }), timezone: localTimeZone() };
  }
  if (timing.weekday === null || timing.weekday === undefined) throw new Error('Weekly schedules require a weekday.');
  return {
    kind: 'cron',
    expression: simpleScheduleExpression({ time, weekday: timing.weekday }),
    timezone: localTimeZone(),
  };
}

export function scheduleSummary(timing: ScheduleTiming, trigger: TaskTrigger): string {
  if (timing.cadence === 'daily') return `Daily at ${(timing.timeOfDay ?? DEFAULT_SCHEDULE_TIME).trim()}`;
  if (timing.cadence === 'weekly') {
    return `Every ${WEEKDAYS[timing.weekday ?? 0]} at ${(timing.timeOfDay ?? DEFAULT_SCHEDULE_TIME).trim()}`;
  }
  return triggerSummary(trigger).replace(/\.$/, '');
}

export const runKindLabel = (runKind: RunKind) => (runKind === 'dry_run' ? 'Restricted Run' : 'Unattended Run');

export function defaultScheduleLabel(runKind: RunKind, timing: ScheduleTiming, trigger: TaskTrigger): string {
  return `${runKindLabel(runKind)} · ${scheduleSummary(timing, trigger)}`;
}

export interface PlaybookScheduleDraft {
  /** The schedule being edited; absent for a new one. */
  existing?: ScheduledJob | null;
  playbook: Pick<Playbook, 'id' | 'provider_id' | 'model'>;
  label?: string | null;
  runKind: RunKind;
  timing: ScheduleTiming;
  workspacePath: string | null;
  /** A provider and model named for this schedule; they win over every other. */
  given?: { providerId?: string | null; model?: string | null } | null;
  /** The current chat's provider and model, for a new schedule of a playbook without an override. */
  fallback?: { providerId?: string | null; model?: string | null } | null;
  inputValues: Readonly<Record<string, string>>;
  destinations?: DestinationInput[];
  enabled?: boolean;
}

/** The given model, else the edited schedule's own, else the playbook's override, else the chat's. */
function scheduleModel(draft: PlaybookScheduleDraft): { providerId: string; model: string } {
  const own = draft.existing ? normalizePlaybookPayload(draft.existing.payload) : null;
  const target =
    normalizePlaybookModelOverride(draft.given?.providerId, draft.given?.model) ??
    (own ? normalizePlaybookModelOverride(own.providerId, own.model) : null) ??
    getPlaybookModelOverride(draft.playbook) ??
    normalizePlaybookModelOverride(draft.fallback?.providerId, draft.fallback?.model);
  if (!target) throw new Error(NO_SCHEDULE_MODEL_TEXT);
  return target;
}

/** Saves the schedule with its destinations (the in-app inbox when none are given). */
export async function savePlaybookSchedule(
  draft: PlaybookScheduleDraft,
): Promise<{ job: ScheduledJob; destinations: TaskDestination[] }> {
  const trigger = scheduleTrigger(draft.timing);
  const { providerId, model } = scheduleModel(draft);
  const payload: PlaybookPayload = normalizePlaybookPayload({
    playbookId: draft.playbook.id,
    runKind: draft.runKind,
    workspacePath: draft.workspacePath,
    providerId,
    model,
    inputValues: draft.inputValues,
  });
  const destinations = draft.destinations ?? [{ kind: 'in_app' }];
  const [routes, channels, mcpTools] = await Promise.all([
    listRouteRows(),
    listChannelRows(),
    listMcpToolRefs().catch(() => undefined),
  ]);
  const context = { routes, channels, mcpTools };
  validateDestinations(destinations, context);
  const folder = trigger.kind === 'folder.changed';
  const db = await getAppDb();
  const saved = await db.transaction(async (tx) => {
    const job = await saveScheduledJobIn(tx, {
      ...(draft.existing ? { id: draft.existing.id } : {}),
      label: draft.label?.trim() || defaultScheduleLabel(draft.runKind, draft.timing, trigger),
      jobKind: 'playbook',
      resourceKind: 'playbook',
      resourceId: draft.playbook.id,
      trigger,
      payload,
      policy: folder ? { maxRunsPerHour: 20, maxConcurrentRuns: 1 } : { maxConcurrentRuns: 1 },
      state: draft.existing?.state ?? {},
      enabled: draft.enabled ?? draft.existing?.enabled ?? true,
    });
    return { job, destinations: await replaceScheduledJobDestinationsIn(tx, job.id, destinations, context) };
  });
  refreshScheduler();
  return saved;
}

/** A scheduled job shown as a playbook schedule: it names a playbook and has a daily, weekly or folder trigger. */
export function isPlaybookSchedule(job: ScheduledJob): boolean {
  if (job.job_kind !== 'playbook' || !normalizePlaybookPayload(job.payload).playbookId) return false;
  if (job.trigger.kind === 'folder.changed') return true;
  if (job.trigger.kind !== 'cron') return false;
  return /^\d{1,2} \d{1,2} \* \* (\*|[0-6])$/.test(job.trigger.expression.trim());
}

/** The playbook schedules, all or of one playbook. */
export async function listPlaybookSchedules(playbookId?: string): Promise<ScheduledJob[]> {
  const jobs = await listScheduledJobs({
    jobKind: 'playbook',
    resourceKind: 'playbook',
    ...(playbookId ? { resourceId: playbookId } : {}),
  });
  return jobs.filter(isPlaybookSchedule);
}
