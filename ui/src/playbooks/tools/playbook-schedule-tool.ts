// configure_playbook_schedule: the model's changes of playbook schedules, through the same
// records the Playbooks screen saves.
import { isJsonRecord } from '../../lib/json-record';
import { findPlaybook } from '../playbook-lookup';
import { hasInputErrors, validatePlaybookInputs } from '../playbook-prompts';
import { resolvePlaybookReference } from '../playbook-records';
import { INVALID_INPUTS_TEXT } from '../playbook-run';
import {
  listPlaybookSchedules,
  savePlaybookSchedule,
  showScheduleToast,
  type RunKind,
  type ScheduleTiming,
} from '../playbook-schedules';
import type { Playbook } from '../playbook-types';
import {
  deleteScheduledJob,
  DESTINATIONS_PROPERTY,
  destinationsInput,
  listScheduledJobDestinations,
  normalizePlaybookPayload,
  playbookScheduleSummary,
  readRouteContext,
  reloadTaskLists,
  resolveCallContext,
  type ScheduledJob,
  setScheduledJobEnabled,
} from '../../tasks';
import {
  answer,
  type AppTool,
  objectSchema,
  pretty,
  str,
  textProperty,
  TOOL,
  type ToolCall,
  type ToolCallResult,
  type ToolExecutionContext,
  type ToolInput,
} from '../../tools';
import { InputRefusal } from '../../lib/input-refusal';

const ACTIONS = ['create', 'update', 'delete', 'pause', 'resume'] as const;
const ACTION_TEXT = 'configure_playbook_schedule requires action=create|update|delete|pause|resume.';
const NOT_FOUND_TEXT = 'Could not find that Playbook schedule.';
const WEEKDAY_TEXT = 'weekday must be an integer from 0 to 6.';
const TIME_TEXT = 'Playbook schedules need time_of_day in HH:MM format.';
const WEEKLY_TEXT = 'Weekly Playbook schedules need weekday from 0 to 6.';
const TIME_OF_DAY = /^([01]\d|2[0-3]):[0-5]\d$/;
/** The daily and weekly cron expressions a playbook schedule is saved with: "M H * * D". */
const CADENCE_EXPRESSION = /^(\d{1,2}) (\d{1,2}) \* \* (\*|[0-6])$/;

const given = (input: ToolInput) => ({ id: str(input.playbook_id), name: str(input.playbook_name) });
const named = (input: ToolInput) => Boolean(str(input.playbook_id) || str(input.playbook_name));

/** The schedule an update, delete, pause or resume names by id, label or playbook. */
async function findSchedule(input: ToolInput, workspacePath: string | null): Promise<ScheduledJob> {
  const playbookId = named(input) ? (await findPlaybook(given(input), workspacePath)).id : undefined;
  const schedules = await listPlaybookSchedules(playbookId);
  const id = str(input.schedule_id)?.trim();
  if (id) {
    const schedule = schedules.find((job) => job.id === id);
    if (!schedule) throw new InputRefusal(NOT_FOUND_TEXT);
    return schedule;
  }
  const label = str(input.label)?.trim();
  const matches = label ? schedules.filter((job) => job.label.toLowerCase() === label.toLowerCase()) : playbookId ? schedules : [];
  if (matches.length > 1) {
    throw new InputRefusal(
      label
        ? `Multiple Playbook schedules share the label '${label}'. Use schedule_id instead.`
        : 'This Playbook has several schedules. Use schedule_id or label instead.',
    );
  }
  if (!matches[0]) throw new InputRefusal(NOT_FOUND_TEXT);
  return matches[0];
}

/** The cadence, weekday and time of a saved daily or weekly schedule. */
function currentTiming(job: ScheduledJob | null): { weekday: number | null; timeOfDay: string } | null {
  if (job?.trigger.kind !== 'cron') return null;
  const match = CADENCE_EXPRESSION.exec(job.trigger.expression.trim());
  if (!match) return null;
  const [, minute, hour, weekday] = match;
  return {
    weekday: weekday === '*' ? null : Number(weekday),
    timeOfDay: `${hour!.padStart(2, '0')}:${minute!.padStart(2, '0')}`,
  };
}

/** A given weekday; undefined when none was given, null when it was cleared. */
function weekdayInput(value: unknown): number | null | undefined {
  if (value === undefined || value === null) return value;
  if (typeof value !== 'number' || !Number.isInteger(value) || value < 0 || value > 6) throw new InputRefusal(WEEKDAY_TEXT);
  return value;
}

function timingOf(input: ToolInput, existing: ScheduledJob | null): ScheduleTiming {
  const current = currentTiming(existing);
  const givenWeekday = weekdayInput(input.weekday);
  const timeOfDay = typeof input.time_of_day === 'string' ? input.time_of_day.trim() : current?.timeOfDay;
  if (!timeOfDay || !TIME_OF_DAY.test(timeOfDay)) throw new InputRefusal(TIME_TEXT);
  const wasWeekly = current !== null && current.weekday !== null;
  const cadence = input.cadence === 'daily' || input.cadence === 'weekly' ? input.cadence : wasWeekly ? 'weekly' : 'daily';
  if (cadence === 'daily') return { cadence, timeOfDay };
  const weekday = givenWeekday === undefined ? (current?.weekday ?? null) : givenWeekday;
  if (weekday === null) throw new InputRefusal(WEEKLY_TEXT);
  return { cadence, timeOfDay, weekday };
}

const runKindOf = (input: ToolInput, existing: ScheduledJob | null): RunKind =>
  input.run_kind === 'run' || input.run_kind === 'dry_run'
    ? input.run_kind
    : existing
      ? normalizePlaybookPayload(existing.payload).runKind
      : 'run';

class InvalidInputs extends Error {
  constructor(readonly detail: ReturnType<typeof validatePlaybookInputs>) {
    super(INVALID_INPUTS_TEXT);
  }
}

async function saveSchedule(input: ToolInput, existing: ScheduledJob | null, context: ToolExecutionContext) {
  const call = await resolveCallContext(context);
  const own = existing ? normalizePlaybookPayload(existing.payload) : null;
  const playbook: Playbook | null = existing
    ? await resolvePlaybookReference(own!.playbookId!, own!.workspacePath ?? call.workspacePath)
    : await findPlaybook(given(input), str(input.workspace_path)?.trim() ?? call.workspacePath);
  if (!playbook) throw new InputRefusal(NOT_FOUND_TEXT);
  const runKind = runKindOf(input, existing);
  const timing = timingOf(input, existing);
  if (input.input_values !== undefined && !isJsonRecord(input.input_values)) {
    throw new InputRefusal('input_values must be an object.');
  }
  const values = isJsonRecord(input.input_values) ? input.input_values : (own?.inputValues ?? {});
  const validated = validatePlaybookInputs(playbook.manifest.inputs, values);
  if (hasInputErrors(validated)) throw new InvalidInputs(validated);
  const destinations =
    destinationsInput(input.destinations) ??
    (existing
      ? (await listScheduledJobDestinations(existing.id)).map(({ id, kind, config, enabled }) => ({ id, kind, config, enabled }))
      : undefined);
  const saved = await savePlaybookSchedule({
    existing,
    playbook,
    label: existing ? str(input.new_label)?.trim() || existing.label : str(input.label)?.trim(),
    runKind,
    timing,
    workspacePath: str(input.workspace_path)?.trim() || own?.workspacePath || playbook.workspace_path || call.workspacePath,
    given: { providerId: str(input.provider_id)?.trim(), model: str(input.model)?.trim() },
    fallback: { providerId: call.providerId, model: call.model },
    inputValues: validated.values,
    ...(destinations ? { destinations } : {}),
  });
  showScheduleToast(existing ? 'updated' : 'saved', { playbook, job: saved.job });
  return playbookScheduleSummary(saved.job, saved.destinations, playbook, await readRouteContext());
}

async function configureSchedule(call: ToolCall, context: ToolExecutionContext): Promise<ToolCallResult> {
  const { input } = call;
  const action = ACTIONS.find((entry) => entry === input.action);
  if (!action) return answer(call, ACTION_TEXT, true);
  const workspacePath = str(input.workspace_path)?.trim() ?? (await resolveCallContext(context)).workspacePath;
  const existing = action === 'create' ? null : await findSchedule(input, workspacePath);
  if (existing && action === 'delete') {
    await deleteScheduledJob(existing.id);
    reloadTaskLists();
    showScheduleToast('deleted');
    return answer(call, pretty({ id: existing.id, label: existing.label, deleted: true }));
  }
  if (existing && (action === 'pause' || action === 'resume')) {
    const saved = await setScheduledJobEnabled(existing.id, action === 'resume');
    reloadTaskLists();
    showScheduleToast(action === 'resume' ? 'resumed' : 'paused');
    return answer(call, pretty({ id: saved.id, label: saved.label, enabled: saved.enabled }));
  }
  try {
    const schedule = await saveSchedule(input, existing, context);
    reloadTaskLists();
    return answer(call, pretty({ schedule, saved: true }));
  } catch (error) {
    if (!(error instanceof InvalidInputs)) throw error;
    const { errorsByKey, missingRequiredKeys } = error.detail;
    return answer(
      call,
      pretty({ error: error.message, errors_by_key: errorsByKey, missing_required_keys: missingRequiredKeys }),
      true,
    );
  }
}

export const PLAYBOOK_SCHEDULE_TOOLS: Record<string, AppTool> = {
  [TOOL.configure_playbook_schedule]: {
    schema: {
      description:
        'Creates, updates, deletes, pauses or resumes a daily or weekly schedule of a playbook. Existing schedules are found by schedule_id, label or playbook.',
      input_schema: objectSchema(
        {
          action: { type: 'string', enum: [...ACTIONS] },
          schedule_id: textProperty('Id of an existing schedule.'),
          label: textProperty('Label of a new schedule, or of the existing schedule to change.'),
          new_label: textProperty('New label on update.'),
          playbook_id: textProperty('Id of the playbook ("builtin:…" for a built-in).'),
          playbook_name: textProperty('Name of the playbook, when no id is given.'),
          run_kind: { type: 'string', enum: ['run', 'dry_run'], description: 'Default run.' },
          cadence: { type: 'string', enum: ['daily', 'weekly'], description: 'Default daily.' },
          weekday: { type: ['integer', 'null'], description: 'Day of a weekly schedule, 0 (Sunday) to 6.' },
          time_of_day: textProperty('Local time of the run, HH:MM in 24-hour format.'),
          workspace_path: textProperty('Workspace the run works in.'),
          provider_id: textProperty('Provider of the model that runs the playbook.'),
          model: textProperty('Model that runs the playbook.'),
          input_values: { type: 'object', description: "Values of the playbook's inputs by key." },
          destinations: DESTINATIONS_PROPERTY,
        },
        ['action'],
      ),
    },
    run: configureSchedule,
  },
};
