// The model's tools over task runs: list them, read one with its deliveries, retry or cancel one.
import { listDeliveryAttempts, type DeliveryAttempt } from '../delivery-attempts';
import { getScheduledJobDispatch, listRecentScheduledJobDispatches } from '../dispatches';
import { parseObject } from '../json-values';
import { cancelPendingRun, retryScheduledJobDispatch } from '../runner';
import type { DispatchStatus, JobKind } from '../task-types';
import {
  answer,
  type AppTool,
  num,
  objectSchema,
  pretty,
  str,
  textProperty,
  TOOL,
  type ToolCall,
  type ToolCallResult,
} from '../../tools';
import { reloadTaskLists } from './reload';
import { runSummary } from './summaries';

const STATUSES: readonly DispatchStatus[] = ['pending', 'running', 'completed', 'failed', 'cancelled'];
const JOB_KINDS: readonly JobKind[] = ['prompt', 'playbook'];
const CANCEL_REASON = 'Cancelled from chat.';

const deliverySummary = (attempt: DeliveryAttempt) => ({
  ...attempt,
  response_json: attempt.response_json ? parseObject(attempt.response_json) : null,
});

/** The limit floored and kept within 1..200; 25 when not given. */
export function runListLimit(value: unknown): number {
  const given = num(value);
  return given === undefined ? 25 : Math.min(200, Math.max(1, Math.floor(given)));
}

async function listRuns(call: ToolCall): Promise<ToolCallResult> {
  const { input } = call;
  const limit = runListLimit(input.limit);
  const status = STATUSES.find((entry) => entry === input.status);
  const jobKind = JOB_KINDS.find((entry) => entry === input.job_kind);
  const read = await listRecentScheduledJobDispatches({
    ...(jobKind ? { jobKind } : {}),
    ...(str(input.resource_kind) ? { resourceKind: str(input.resource_kind) } : {}),
    ...(str(input.resource_id) ? { resourceId: str(input.resource_id) } : {}),
    limit: status ? Math.max(4 * limit, 100) : limit,
  });
  const runs = (status ? read.filter((run) => run.status === status) : read).slice(0, limit);
  return answer(call, pretty({ count: runs.length, runs: runs.map(runSummary) }));
}

const notFound = (id: string) => `Scheduled run ${id} not found.`;

async function getRun(call: ToolCall): Promise<ToolCallResult> {
  const id = str(call.input.dispatch_id);
  if (!id) return answer(call, 'get_scheduled_run requires dispatch_id.', true);
  const run = await getScheduledJobDispatch(id);
  if (!run) return answer(call, notFound(id), true);
  const deliveries = await listDeliveryAttempts(id);
  return answer(call, pretty({ run: runSummary(run), deliveries: deliveries.map(deliverySummary) }));
}

async function listDeliveries(call: ToolCall): Promise<ToolCallResult> {
  const id = str(call.input.dispatch_id);
  if (!id) return answer(call, 'list_scheduled_run_deliveries requires dispatch_id.', true);
  const deliveries = await listDeliveryAttempts(id, str(call.input.destination_id));
  return answer(call, pretty(deliveries.map(deliverySummary)));
}

async function configureRun(call: ToolCall): Promise<ToolCallResult> {
  const id = str(call.input.dispatch_id);
  const action = call.input.action;
  if (!id || (action !== 'retry' && action !== 'cancel')) {
    return answer(call, 'configure_scheduled_run requires action=retry|cancel and dispatch_id.', true);
  }
  const run = await getScheduledJobDispatch(id);
  if (!run) return answer(call, notFound(id), true);
  if (action === 'cancel') {
    await cancelPendingRun(run, CANCEL_REASON);
    reloadTaskLists();
    return answer(call, pretty({ id, status: 'cancelled', cancelled: true }));
  }
  const retry = await retryScheduledJobDispatch(run);
  reloadTaskLists();
  return answer(call, pretty({ original_dispatch_id: id, retry_dispatch_id: retry.id, retry_queued: true }));
}

const dispatchId = textProperty('Id of the scheduled run.');

export const RUN_TOOLS: Record<string, AppTool> = {
  [TOOL.list_scheduled_runs]: {
    schema: {
      description: 'Lists recent runs of scheduled tasks and Playbook schedules, newest first.',
      input_schema: objectSchema({
        limit: { type: 'integer', description: 'How many runs, 1 to 200 (default 25).' },
        status: { type: 'string', enum: [...STATUSES] },
        job_kind: { type: 'string', enum: [...JOB_KINDS] },
        resource_kind: textProperty('Only runs of this resource kind.'),
        resource_id: textProperty('Only runs of this resource.'),
      }),
    },
    run: listRuns,
  },
  [TOOL.get_scheduled_run]: {
    schema: {
      description: 'Shows one scheduled run with its deliveries.',
      input_schema: objectSchema({ dispatch_id: dispatchId }, ['dispatch_id']),
    },
    run: getRun,
  },
  [TOOL.list_scheduled_run_deliveries]: {
    schema: {
      description: 'Lists where one scheduled run was delivered and how each delivery went.',
      input_schema: objectSchema(
        { dispatch_id: dispatchId, destination_id: textProperty('Only this destination.') },
        ['dispatch_id'],
      ),
    },
    run: listDeliveries,
  },
  [TOOL.configure_scheduled_run]: {
    schema: {
      description: 'Retries a finished scheduled run or cancels a pending one.',
      input_schema: objectSchema(
        { action: { type: 'string', enum: ['retry', 'cancel'] }, dispatch_id: dispatchId },
        ['action', 'dispatch_id'],
      ),
    },
    run: configureRun,
  },
};
