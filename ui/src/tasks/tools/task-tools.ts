// list_scheduled_tasks and configure_scheduled_task: the model's view and changes of saved
// prompt tasks, reminders and watchers, through the task records the task screen uses.
import { listScheduledJobDestinations, readRouteContext, type DestinationInput } from '../destinations';
import { BUILTIN_SOURCE_SERVER, BUILTIN_WEB_FETCH } from '../live-sources';
import { normalizePlaybookPayload, normalizeTaskPayload } from '../payload';
import { saveScheduledTask } from '../save-task';
import { scheduledPlaybooks } from '../scheduled-playbooks-slot';
import { deleteScheduledJob, getScheduledJob, listScheduledJobs, setScheduledJobEnabled } from '../task-records';
import type { ScheduledJob, TaskPayload, TaskTrigger } from '../task-types';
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
import { resolveCallContext, type CallContext } from './call-context';
import { announceTaskChange } from './reload';
import { playbookScheduleSummary, taskSummary, taskTypeOf } from './summaries';
import { cronTrigger, DESTINATIONS_PROPERTY, destinationsInput, flag, labelFromText, onceTrigger } from './tool-inputs';
import { InputRefusal } from '../../lib/input-refusal';

type ToolTaskType = 'prompt' | 'reminder' | 'watcher';
const TASK_TYPES: readonly ToolTaskType[] = ['prompt', 'reminder', 'watcher'];
const ACTIONS = ['create', 'update', 'delete', 'pause', 'resume'] as const;
const DEFAULT_WATCH_INSTRUCTIONS = 'Summarize only what changed.';

const toolTasks = async () =>
  (await listScheduledJobs({ jobKind: 'prompt', resourceKind: 'task' })).filter((job) =>
    TASK_TYPES.includes(taskTypeOf(job) as ToolTaskType),
  );

/** The task an update, delete, pause or resume names by id or label. */
async function findTask(input: ToolInput, type: ToolTaskType | undefined): Promise<ScheduledJob> {
  const id = str(input.task_id)?.trim();
  if (id) {
    const job = await getScheduledJob(id);
    if (!job || job.job_kind !== 'prompt' || job.resource_kind !== 'task') {
      throw new InputRefusal('Could not find that scheduled task.');
    }
    if (type && taskTypeOf(job) !== type) throw new InputRefusal(`Task ${id} is not a ${type} task.`);
    return job;
  }
  const label = str(input.label)?.trim().toLowerCase();
  const matches = label
    ? (await toolTasks()).filter(
        (job) => job.label.toLowerCase() === label && (!type || taskTypeOf(job) === type),
      )
    : [];
  if (matches.length > 1) {
    throw new InputRefusal(`Multiple scheduled tasks share the label '${str(input.label)!.trim()}'. Use task_id instead.`);
  }
  if (!matches[0]) throw new InputRefusal('Could not find that scheduled task.');
  return matches[0];
}

function triggerOf(input: ToolInput, current: TaskTrigger | null): TaskTrigger {
  const cron = str(input.cron_expression);
  const runAt = str(input.run_at);
  const given = input.trigger_kind === 'cron' || input.trigger_kind === 'once' ? input.trigger_kind : undefined;
  const kind = given ?? (cron ? 'cron' : runAt ? 'once' : current?.kind);
  if (kind === 'cron') {
    const expression = cron ?? (current?.kind === 'cron' ? current.expression : undefined);
    if (!expression) throw new InputRefusal('Provide cron_expression for repeating schedules.');
    return cronTrigger(expression);
  }
  if (kind === 'once') {
    const time = runAt ?? (current?.kind === 'once' ? current.runAt : undefined);
    if (!time) throw new InputRefusal('Provide run_at for one-time schedules.');
    return onceTrigger(time);
  }
  if (current) return current;
  throw new InputRefusal('Provide trigger_kind plus run_at or cron_expression.');
}

const textInput = (input: ToolInput, key: string) =>
  typeof input[key] === 'string' ? (input[key] as string).trim() : undefined;
const argumentsInput = (value: unknown) =>
  value && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : undefined;

interface Shared {
  workspacePath: string | null;
  providerId: string;
  model: string;
}

function promptPayload(input: ToolInput, current: TaskPayload | null, shared: Shared): TaskPayload {
  const was = current?.taskType === 'prompt' ? current : null;
  const prompt = textInput(input, 'prompt') ?? was?.prompt ?? '';
  if (!prompt) throw new InputRefusal('Prompt tasks need a non-empty prompt.');
  return {
    taskType: 'prompt',
    prompt,
    ...shared,
    allowShellAccess: flag(input.allow_shell_access) ?? was?.allowShellAccess ?? false,
    allowWebAccess: flag(input.allow_web_access) ?? was?.allowWebAccess ?? false,
    allowWebSearch: flag(input.allow_web_search) ?? was?.allowWebSearch ?? false,
    dataProtectionEnabled: flag(input.data_protection_enabled) ?? was?.dataProtectionEnabled ?? false,
  };
}

/** Both ids given, and a built-in source is the web fetch; connected tools are checked on save. */
function checkSourceIds(serverId: string, toolName: string, text: string): void {
  if (!serverId || !toolName) throw new InputRefusal(text);
  if (serverId === BUILTIN_SOURCE_SERVER && toolName !== BUILTIN_WEB_FETCH) {
    throw new InputRefusal(`Unsupported built-in source tool "${toolName}".`);
  }
}

function reminderPayload(input: ToolInput, current: TaskPayload | null, shared: Shared): TaskPayload {
  const was = current?.taskType === 'reminder' ? current : null;
  const message = textInput(input, 'message') ?? was?.message ?? '';
  if (!message) throw new InputRefusal('Reminders need a non-empty message.');
  const clearContext = input.clear_connected_context === true;
  const clearAgent = input.clear_agent_instructions === true;
  const serverId = clearContext ? '' : textInput(input, 'context_source_server_id') ?? was?.contextSourceServerId ?? '';
  const toolName = clearContext ? '' : textInput(input, 'context_source_tool_name') ?? was?.contextSourceToolName ?? '';
  const agentInstructions = clearAgent ? '' : textInput(input, 'agent_instructions') ?? was?.agentInstructions ?? '';
  const currentMode = was?.reminderMode ?? 'plain';
  const clearedCurrent = (clearAgent && currentMode === 'agent') || (clearContext && currentMode === 'source');
  const given = ['plain', 'source', 'agent'].find((mode) => mode === input.reminder_mode) as
    | 'plain' | 'source' | 'agent' | undefined;
  const mode =
    given ?? (agentInstructions ? 'agent' : serverId && toolName ? 'source' : clearedCurrent ? 'plain' : currentMode);
  if (mode === 'source') {
    checkSourceIds(serverId, toolName, 'Reminder context needs both context_source_server_id and context_source_tool_name.');
  }
  const agent = mode === 'agent';
  const wasAgent = was?.reminderMode === 'agent';
  return {
    taskType: 'reminder',
    reminderMode: mode,
    message,
    details: textInput(input, 'details') ?? was?.details ?? '',
    ...shared,
    dataProtectionEnabled: flag(input.data_protection_enabled) ?? was?.dataProtectionEnabled ?? false,
    contextSourceServerId: serverId,
    contextSourceToolName: toolName,
    contextSourceArguments: clearContext
      ? {}
      : argumentsInput(input.context_source_arguments) ?? was?.contextSourceArguments ?? {},
    contextInstructions: clearContext ? '' : textInput(input, 'context_instructions') ?? was?.contextInstructions ?? '',
    agentInstructions,
    allowShellAccess: agent && (flag(input.allow_shell_access) ?? (wasAgent ? was.allowShellAccess : false)),
    allowWebAccess: agent && (flag(input.allow_web_access) ?? (wasAgent ? was.allowWebAccess : true)),
    allowWebSearch: agent && (flag(input.allow_web_search) ?? (wasAgent ? was.allowWebSearch : true)),
  };
}

function watcherPayload(input: ToolInput, current: TaskPayload | null, shared: Shared): TaskPayload {
  const was = current?.taskType === 'watcher' ? current : null;
  const serverId = textInput(input, 'source_server_id') ?? was?.sourceServerId ?? '';
  const toolName = textInput(input, 'source_tool_name') ?? was?.sourceToolName ?? '';
  checkSourceIds(serverId, toolName, 'Watchers need source_server_id and source_tool_name.');
  return {
    taskType: 'watcher',
    ...shared,
    dataProtectionEnabled: flag(input.data_protection_enabled) ?? was?.dataProtectionEnabled ?? false,
    sourceServerId: serverId,
    sourceToolName: toolName,
    sourceArguments: argumentsInput(input.source_arguments) ?? was?.sourceArguments ?? {},
    watchInstructions: textInput(input, 'watch_instructions') || was?.watchInstructions || DEFAULT_WATCH_INSTRUCTIONS,
  };
}

const PAYLOADS = { prompt: promptPayload, reminder: reminderPayload, watcher: watcherPayload };

function createdLabel(input: ToolInput, type: ToolTaskType): string {
  const given = str(input.label)?.trim();
  if (given) return given;
  if (type === 'prompt') return labelFromText(input.prompt, 'Scheduled task');
  if (type === 'reminder') return labelFromText(input.message, 'Reminder');
  const tool = str(input.source_tool_name)?.trim();
  return tool ? `Watch ${tool}` : 'Watch for changes';
}

function workspaceOf(input: ToolInput, current: TaskPayload | null, context: CallContext): string | null {
  if (input.workspace_path === null) return null;
  const given = str(input.workspace_path)?.trim();
  if (given) return given;
  if (current && current.workspacePath) return current.workspacePath;
  return context.workspacePath;
}

async function saveTask(input: ToolInput, existing: ScheduledJob | null, context: CallContext) {
  const given = TASK_TYPES.find((type) => type === input.task_type);
  const currentType = existing ? (taskTypeOf(existing) as ToolTaskType) : undefined;
  if (!existing && !given) throw new InputRefusal('configure_scheduled_task needs task_type for create.');
  if (existing && given && given !== currentType) {
    throw new InputRefusal('Scheduled tasks cannot change type. Create a new task instead.');
  }
  const type = (currentType ?? given)!;
  const current = existing ? normalizeTaskPayload(existing.payload) : null;
  const trigger = triggerOf(input, existing?.trigger ?? null);
  const shared: Shared = {
    workspacePath: workspaceOf(input, current, context),
    providerId: str(input.provider_id)?.trim() ?? '',
    model: str(input.model)?.trim() ?? '',
  };
  const payload = PAYLOADS[type](input, current, shared);
  const label = existing ? str(input.new_label)?.trim() || existing.label : createdLabel(input, type);
  const currentDestinations: DestinationInput[] = existing
    ? (await listScheduledJobDestinations(existing.id)).map(({ id, kind, config, enabled }) => ({ id, kind, config, enabled }))
    : [];
  const destinations = destinationsInput(input.destinations) ?? currentDestinations;
  const fallback = context.providerId && context.model ? { providerId: context.providerId, model: context.model } : null;
  return saveScheduledTask({ label, trigger, payload, destinations }, existing, fallback);
}

async function configureTask(call: ToolCall, context: ToolExecutionContext): Promise<ToolCallResult> {
  const { input } = call;
  const action = ACTIONS.find((entry) => entry === input.action);
  if (!action) return answer(call, 'configure_scheduled_task requires action=create|update|delete|pause|resume.', true);
  const type = TASK_TYPES.find((entry) => entry === input.task_type);
  // An update finds its task whatever the type, so that a type change gets its own refusal.
  const existing = action === 'create' ? null : await findTask(input, action === 'update' ? undefined : type);
  if (existing && action === 'delete') {
    await deleteScheduledJob(existing.id);
    announceTaskChange('Task deleted', existing);
    return answer(call, pretty({ id: existing.id, label: existing.label, task_type: taskTypeOf(existing), deleted: true }));
  }
  if (existing && (action === 'pause' || action === 'resume')) {
    const saved = await setScheduledJobEnabled(existing.id, action === 'resume');
    announceTaskChange(action === 'resume' ? 'Task resumed' : 'Task paused', saved);
    return answer(call, pretty({ id: saved.id, label: saved.label, task_type: taskTypeOf(saved), enabled: saved.enabled }));
  }
  const { job, destinations } = await saveTask(input, existing, await resolveCallContext(context));
  announceTaskChange(existing ? 'Task updated' : 'Task saved', job);
  return answer(call, pretty({ task: taskSummary(job, destinations, await readRouteContext()), saved: true }));
}

async function listTasks(call: ToolCall): Promise<ToolCallResult> {
  const { input } = call;
  const scope = input.scope === 'tasks' || input.scope === 'playbook_schedules' ? input.scope : 'all';
  const enabled = flag(input.enabled);
  const type = TASK_TYPES.find((entry) => entry === input.task_type);
  const [jobs, destinations, routes] = await Promise.all([
    listScheduledJobs(),
    listScheduledJobDestinations(),
    readRouteContext(),
  ]);
  const passes = (job: ScheduledJob) => enabled === undefined || job.enabled === enabled;
  const tasks = jobs.filter(
    (job) =>
      job.job_kind === 'prompt' &&
      TASK_TYPES.includes(taskTypeOf(job) as ToolTaskType) &&
      passes(job) &&
      (!type || taskTypeOf(job) === type),
  );
  const playbookSchedules = scheduledPlaybooks();
  const schedules = (await playbookSchedules.list()).filter(passes);
  const playbooks = new Map(
    await Promise.all(
      schedules.map(async (job) => {
        const payload = normalizePlaybookPayload(job.payload);
        return [job.id, await playbookSchedules.resolve(payload.playbookId ?? '', payload.workspacePath)] as const;
      }),
    ),
  );
  return answer(
    call,
    pretty({
      counts: { tasks: tasks.length, playbook_schedules: schedules.length },
      ...(scope !== 'playbook_schedules' ? { tasks: tasks.map((job) => taskSummary(job, destinations, routes)) } : {}),
      ...(scope !== 'tasks'
        ? { playbook_schedules: schedules.map((job) => playbookScheduleSummary(job, destinations, playbooks.get(job.id) ?? null, routes)) }
        : {}),
    }),
  );
}

const flagProperty = (description: string) => ({ type: 'boolean', description });
const objectProperty = (description: string) => ({ type: 'object', description });

export const TASK_TOOLS: Record<string, AppTool> = {
  [TOOL.list_scheduled_tasks]: {
    schema: {
      description: 'Lists saved scheduled tasks (prompts, reminders, watchers) and Playbook schedules.',
      input_schema: objectSchema({
        scope: { type: 'string', enum: ['all', 'tasks', 'playbook_schedules'] },
        enabled: flagProperty('Only enabled (true) or paused (false) tasks.'),
        task_type: { type: 'string', enum: [...TASK_TYPES] },
      }),
    },
    run: listTasks,
  },
  [TOOL.configure_scheduled_task]: {
    schema: {
      description:
        'Creates, updates, deletes, pauses or resumes a scheduled prompt task, reminder or watcher. Existing tasks are found by task_id or label.',
      input_schema: objectSchema(
        {
          action: { type: 'string', enum: [...ACTIONS] },
          task_id: textProperty('Id of an existing task.'),
          label: textProperty('Label of a new task, or of the existing task to change.'),
          new_label: textProperty('New label on update.'),
          task_type: { type: 'string', enum: [...TASK_TYPES] },
          trigger_kind: { type: 'string', enum: ['once', 'cron'] },
          run_at: textProperty('When a one-time task runs (ISO 8601).'),
          cron_expression: textProperty('Five-field cron expression of a repeating task.'),
          workspace_path: { type: ['string', 'null'], description: 'Workspace of the task; null clears it.' },
          provider_id: textProperty('Provider of the model that runs the task.'),
          model: textProperty('Model that runs the task.'),
          prompt: textProperty('What a prompt task asks the model.'),
          allow_shell_access: flagProperty('Let the task run commands.'),
          allow_web_access: flagProperty('Let the task open web pages.'),
          allow_web_search: flagProperty('Let the task search the web.'),
          data_protection_enabled: flagProperty('Protect personal data in the run.'),
          message: textProperty('Message of a reminder.'),
          details: textProperty('Details of a reminder.'),
          reminder_mode: { type: 'string', enum: ['plain', 'source', 'agent'] },
          clear_connected_context: flagProperty("Drop the reminder's live source and its instructions."),
          clear_agent_instructions: flagProperty("Drop the reminder's agent instructions."),
          context_source_server_id: textProperty('Server of the live source a reminder reads.'),
          context_source_tool_name: textProperty('Tool of the live source a reminder reads.'),
          context_source_arguments: objectProperty('Arguments of that tool.'),
          context_instructions: textProperty('How the reminder uses its live source.'),
          agent_instructions: textProperty('What an agent reminder does before reminding.'),
          source_server_id: textProperty('Server of the source a watcher watches.'),
          source_tool_name: textProperty('Tool of the source a watcher watches.'),
          source_arguments: objectProperty('Arguments of that tool.'),
          watch_instructions: textProperty('What the watcher reports about changes.'),
          destinations: DESTINATIONS_PROPERTY,
        },
        ['action'],
      ),
    },
    run: configureTask,
  },
};
