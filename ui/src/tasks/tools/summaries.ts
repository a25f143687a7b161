// Tasks, runs and deliveries in the shapes the schedule tools answer.
import { describeDestination, type DestinationContext, type TaskDestination } from '../destinations';
import { parseObject } from '../json-values';
import { sourceLabel } from '../live-sources';
import { triggerSummary } from '../schedule';
import { normalizePlaybookPayload } from '../payload';
import type { ScheduledJob, ScheduledJobDispatch, TaskPayload } from '../task-types';
import type { ScheduledPlaybook } from '../scheduled-playbooks-slot';

export const taskTypeOf = (job: ScheduledJob) =>
  'taskType' in job.payload ? job.payload.taskType : null;

function payloadFields(payload: TaskPayload) {
  switch (payload.taskType) {
    case 'prompt':
      return {
        prompt: payload.prompt,
        workspace_path: payload.workspacePath,
        provider_id: payload.providerId,
        model: payload.model,
        allow_shell_access: payload.allowShellAccess,
        allow_web_access: payload.allowWebAccess,
        allow_web_search: payload.allowWebSearch,
        data_protection_enabled: payload.dataProtectionEnabled,
      };
    case 'reminder': {
      const hasSource = Boolean(payload.contextSourceServerId && payload.contextSourceToolName);
      return {
        reminder_mode: payload.reminderMode,
        message: payload.message,
        details: payload.details,
        workspace_path: payload.workspacePath,
        provider_id: payload.providerId,
        model: payload.model,
        has_connected_context: payload.reminderMode !== 'plain',
        has_live_context: payload.reminderMode === 'source' && hasSource,
        context_source_server_id: payload.contextSourceServerId,
        context_source_tool_name: payload.contextSourceToolName,
        context_source_label: hasSource
          ? sourceLabel({ serverId: payload.contextSourceServerId, toolName: payload.contextSourceToolName })
          : '',
        context_source_arguments: payload.contextSourceArguments,
        context_instructions: payload.contextInstructions,
        agent_instructions: payload.agentInstructions,
      };
    }
    default:
      return {};
  }
}

/** The task; `routes` names its route destinations. */
export function taskSummary(
  job: ScheduledJob,
  destinations: readonly TaskDestination[],
  routes: DestinationContext,
) {
  return {
    id: job.id,
    label: job.label,
    task_type: taskTypeOf(job),
    enabled: job.enabled,
    trigger: job.trigger,
    trigger_summary: triggerSummary(job.trigger),
    state: job.state,
    destinations: destinations
      .filter((entry) => entry.job_id === job.id)
      .map((entry) => ({
        id: entry.id,
        kind: entry.kind,
        enabled: entry.enabled,
        position: entry.position,
        description: describeDestination(entry, routes),
        config: entry.config,
      })),
    last_run_at: job.last_run_at,
    next_run_at: job.next_run_at,
    last_error: job.last_error,
    created_at: job.created_at,
    updated_at: job.updated_at,
    ...('taskType' in job.payload ? payloadFields(job.payload) : {}),
  };
}

const HIDDEN_VALUE = '[hidden]';

/** A playbook schedule with its playbook (null when it is gone); secret input values stay hidden. */
export function playbookScheduleSummary(
  job: ScheduledJob,
  destinations: readonly TaskDestination[],
  playbook: ScheduledPlaybook | null,
  routes: DestinationContext,
) {
  const { task_type: _none, ...common } = taskSummary(job, destinations, routes);
  const payload = normalizePlaybookPayload(job.payload);
  const secret = new Set(playbook?.manifest.inputs.filter((input) => input.type === 'secret').map((input) => input.key));
  const inputValues = Object.fromEntries(
    Object.entries(payload.inputValues).map(([key, value]) => [key, secret.has(key) && value ? HIDDEN_VALUE : value]),
  );
  return {
    ...common,
    run_kind: payload.runKind,
    playbook: playbook ? { id: playbook.id, name: playbook.name } : null,
    playbook_id: payload.playbookId,
    workspace_path: payload.workspacePath,
    provider_id: payload.providerId,
    model: payload.model,
    input_values: inputValues,
  };
}

const parsedOrNull = (textValue: string | null) => (textValue ? parseObject(textValue) : null);

export function runSummary(dispatch: ScheduledJobDispatch) {
  const taskType = dispatch.job_kind === 'prompt' ? parseObject(dispatch.payload_json).taskType : undefined;
  return {
    id: dispatch.id,
    job_id: dispatch.job_id,
    label: dispatch.label,
    job_kind: dispatch.job_kind,
    resource_kind: dispatch.resource_kind,
    resource_id: dispatch.resource_id,
    ...(typeof taskType === 'string' ? { task_type: taskType } : {}),
    scheduled_for: dispatch.scheduled_for,
    status: dispatch.status,
    attempt_count: dispatch.attempt_count,
    claimed_at: dispatch.claimed_at,
    completed_at: dispatch.completed_at,
    error: dispatch.error,
    result: parsedOrNull(dispatch.result_json),
    created_at: dispatch.created_at,
    updated_at: dispatch.updated_at,
  };
}
