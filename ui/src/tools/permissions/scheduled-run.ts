// A schedule tool call that saves a task which later runs on its own, unattended: a prompt task,
// reminder or watcher of `configure_scheduled_task`, or a Playbook schedule. A prompt task, an
// agent reminder and a Playbook run allow every tool they call, as the user. The card shows what
// the task will do; its rule key is made of the whole call, so a saved choice covers that task only.
import { canonicalJson } from '../../lib/canonical-json';
import { sha256Hex } from '../../lib/hash';
import type { ToolCall } from '../types';
import { type CallCard, cardDetail, type DetailPart } from './card-detail';

export const SCHEDULED_RUN_RULE_PREFIX = 'integrations.scheduled_run.';

const TITLE = 'Schedule a task that runs as you';
const RUNS_TOOLS =
  'Saves a task that runs on its own at the times shown, as you: every tool it calls runs without asking, and its answer goes where shown.';
const RUNS_ALONE = 'Saves a task that runs on its own at the times shown and sends what it finds where shown.';
const WEEKDAYS = ['Sunday', 'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday'];

// The fields that name a saved task or schedule, or only its label: an update giving no other
// field changes nothing the task does.
const TASK_NAMES = ['action', 'task_id', 'label', 'new_label', 'task_type'];
const PLAYBOOK_NAMES = ['action', 'schedule_id', 'label', 'new_label', 'playbook_id', 'playbook_name'];

type Input = ToolCall['input'];

const text = (value: unknown): string | null =>
  typeof value === 'string' && value.trim() !== '' ? value.trim() : null;

const record = (value: unknown): Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : {};

/** A create, or an update that sets more than names. */
function setsRun(input: Input, names: readonly string[]): boolean {
  if (input.action === 'create') return true;
  return input.action === 'update' && Object.keys(input).some((key) => !names.includes(key) && input[key] !== undefined);
}

/** The given workspace, "none" when cleared; a create without one works in the chat's. */
function workspaceOf(input: Input, create: boolean, chatWorkspace: string | undefined): string | null {
  if (input.workspace_path === null) return 'none';
  return text(input.workspace_path) ?? (create ? (chatWorkspace ?? null) : null);
}

function destinationOf(entry: Record<string, unknown>): string | null {
  const config = record(entry.config);
  if (entry.kind === 'channel') return `chat route ${text(config.presetId) ?? text(config.targetId) ?? '(none)'}`;
  if (entry.kind === 'mcp_tool') return `MCP tool ${text(config.serverId) ?? '?'}/${text(config.toolName) ?? '?'}`;
  if (entry.kind === 'desktop_notification') return 'desktop notification';
  return null;
}

/** Where results go: the inbox always, then each destination turned on; as saved on an update without a list. */
function destinationsOf(input: Input, create: boolean): string | null {
  if (!Array.isArray(input.destinations)) return create ? 'inbox' : null;
  const others = input.destinations
    .map(record)
    .filter((entry) => entry.enabled !== false)
    .flatMap((entry) => destinationOf(entry) ?? []);
  return ['inbox', ...others].join(', ');
}

function sourceOf(serverId: unknown, toolName: unknown, args: unknown): string | null {
  const server = text(serverId);
  const tool = text(toolName);
  if (server === null && tool === null) return null;
  const given = record(args);
  return `${server ?? '?'}/${tool ?? '?'}${Object.keys(given).length > 0 ? ` ${canonicalJson(given)}` : ''}`;
}

function cardOf(kind: string, input: Input, workspace: string | null, runsTools: boolean, detail: string | null): CallCard {
  return {
    ruleKey: SCHEDULED_RUN_RULE_PREFIX + sha256Hex(canonicalJson({ kind, input, workspace })),
    title: TITLE,
    description: runsTools ? RUNS_TOOLS : RUNS_ALONE,
    detail,
  };
}

const SWITCHES: [key: string, name: string][] = [
  ['allow_shell_access', 'shell commands'],
  ['allow_web_access', 'web pages'],
  ['allow_web_search', 'web search'],
];

/** The access switches on after the call; an update leaves the ones it does not give as saved. */
function switchesOf(input: Input, create: boolean, agentReminder: boolean): string | null {
  const on = SWITCHES.filter(([key]) => {
    const given = input[key];
    if (typeof given === 'boolean') return given;
    // An agent reminder looks things up on the web unless told otherwise.
    return create && agentReminder && key !== 'allow_shell_access';
  }).map(([, name]) => name);
  if (create) return on.length > 0 ? on.join(', ') : null;
  if (on.length === SWITCHES.length) return on.join(', ');
  return on.length > 0 ? `${on.join(', ')}, others as saved` : 'as saved';
}

/** A reminder that runs an agent; an update that does not say is taken as one. */
function isAgentReminder(input: Input, create: boolean): boolean {
  if (input.reminder_mode !== undefined) return input.reminder_mode === 'agent';
  return !create || text(input.agent_instructions) !== null;
}

function whenOfTask(input: Input): string | null {
  const cron = text(input.cron_expression);
  const runAt = text(input.run_at);
  const kind = input.trigger_kind ?? (cron ? 'cron' : runAt ? 'once' : null);
  if (kind === 'cron') return `cron ${cron ?? '(saved)'}`;
  if (kind === 'once') return `once at ${runAt ?? '(saved)'}`;
  return null;
}

/** `configure_scheduled_task`: a create or update of a prompt task, reminder or watcher. */
export function scheduledTaskCard(input: Input, chatWorkspace: string | undefined): CallCard | null {
  if (!setsRun(input, TASK_NAMES)) return null;
  const create = input.action === 'create';
  const type = input.task_type;
  const agentReminder = type === 'reminder' && isAgentReminder(input, create);
  // A prompt task, an agent reminder, or a task of a type an update does not name.
  const runsTools = type === 'prompt' || agentReminder || (!create && type === undefined);
  const line =
    type === 'watcher'
      ? text(input.watch_instructions)
      : (text(input.prompt) ?? text(input.message) ?? (create ? null : '(saved prompt)'));
  const workspace = workspaceOf(input, create, chatWorkspace);
  const parts: DetailPart[] = [
    ['agent', text(input.agent_instructions)],
    ['source', sourceOf(input.source_server_id, input.source_tool_name, input.source_arguments)],
    ['source', sourceOf(input.context_source_server_id, input.context_source_tool_name, input.context_source_arguments)],
    ['allows', runsTools ? switchesOf(input, create, agentReminder) : null],
    ['workspace', workspace],
    ['when', whenOfTask(input)],
    ['to', destinationsOf(input, create)],
    ['task', create ? null : (text(input.task_id) ?? text(input.label))],
  ];
  return cardOf('scheduled_task', input, workspace, runsTools, cardDetail(line, parts));
}

function whenOfPlaybook(input: Input, create: boolean): string | null {
  const time = text(input.time_of_day);
  const weekday = typeof input.weekday === 'number' ? WEEKDAYS[input.weekday] : undefined;
  const cadence = input.cadence === 'daily' || input.cadence === 'weekly' ? input.cadence : create ? 'daily' : null;
  if (!create && cadence === null && time === null && weekday === undefined) return null;
  return [cadence ?? '(saved cadence)', weekday && `on ${weekday}`, `at ${time ?? '(saved time)'}`]
    .filter(Boolean)
    .join(' ');
}

/** `configure_playbook_schedule`: a create or update of a Playbook schedule; a run allows every tool. */
export function playbookScheduleCard(input: Input): CallCard | null {
  if (!setsRun(input, PLAYBOOK_NAMES)) return null;
  const create = input.action === 'create';
  const kind = input.run_kind === 'dry_run' ? 'dry run' : input.run_kind === 'run' || create ? 'run' : null;
  const values = record(input.input_values);
  const workspace = workspaceOf(input, false, undefined);
  const parts: DetailPart[] = [
    ['kind', kind],
    ['inputs', Object.keys(values).length > 0 ? canonicalJson(values) : null],
    ['workspace', workspace],
    ['when', whenOfPlaybook(input, create)],
    ['to', destinationsOf(input, create)],
    ['schedule', create ? null : (text(input.schedule_id) ?? text(input.label))],
  ];
  const playbook = text(input.playbook_name) ?? text(input.playbook_id) ?? (create ? null : '(saved playbook)');
  return cardOf('playbook_schedule', input, workspace, kind !== 'dry run', cardDetail(playbook, parts));
}
