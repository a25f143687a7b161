// The window's runner of task dispatches: claims each runnable row once, runs it by its kind,
// stores and delivers the result, finishes the row and records the run on the task.
import { errorMessage, invoke } from '../lib/backend';
import { deliverScheduledJobArtifact, deliveryFailureText } from './deliveries';
import { listScheduledJobDestinations } from './destinations';
import {
  cancelScheduledJobDispatch,
  claimScheduledJobDispatch,
  completeScheduledJobDispatch,
  createScheduledJobDispatch,
  emitScheduledJobDispatchReady,
  listRunnableScheduledJobDispatches,
  recoverStaleScheduledJobDispatches,
} from './dispatches';
import { parseObject } from './json-values';
import { normalizePlaybookPayload, normalizeTaskPayload } from './payload';
import { isPulseRefresh } from './pulse-refresh';
import { getScheduledJob, recordScheduledJobRunResult } from './task-records';
import { scheduledPlaybooks } from './scheduled-playbooks-slot';
import { runPromptTask, runReminder, runWatcher, type KindOutcome, type KindServices } from './task-runs';
import {
  type DispatchStatus,
  type ExtensionPayload,
  type JsonObject,
  type ScheduledJob,
  type ScheduledJobArtifact,
  type ScheduledJobDispatch,
} from './task-types';
import { InputRefusal } from '../lib/input-refusal';

export const JOB_MISSING_TEXT = 'The scheduled job could not be loaded.';
export const PLAYBOOK_PAYLOAD_INVALID_TEXT = 'The scheduled playbook payload is invalid.';
export const NO_DESTINATIONS_TEXT = 'This scheduled job has no destinations configured.';
export const RETRY_UNAVAILABLE_TEXT = 'Retry is only available after a run finishes or is cancelled.';
export const CANCEL_UNAVAILABLE_TEXT = 'Only pending scheduled runs can be cancelled right now.';
export const NO_LONGER_PENDING_TEXT = 'That run was no longer pending, so it could not be cancelled.';

export const EXTENSION_ACTIONS_UNAVAILABLE_TEXT = 'Extension actions are not available right now.';

export interface RunnerServices extends KindServices {
  /** Runs a command of an installed extension; missing where extensions cannot run. */
  runExtensionCommand?(extensionId: string, command: string, args: unknown[]): Promise<unknown>;
  /** Makes Davir compute a fresh briefing; the runner's work for the Davir refresh task. */
  refreshPulse(): Promise<void>;
  /**
   * Reloads the lists that show tasks and runs; `conversationId` names the conversation a run
   * stored its result in, `playbooks` is set after a playbook run.
   */
  reload(lists: { conversationId: string | null; playbooks: boolean }): void;
  log: { warn(message: string, error?: unknown): void };
}

export interface RunOutcome {
  claimed: boolean;
  /** The conversation of the run's artifact; null when the run made none. */
  conversationId: string | null;
  refreshPlaybooks: boolean;
}

/** A task that the Davir refresh manages. */
export function isPulseRefreshTask(job: Pick<ScheduledJob, 'id' | 'resource_kind' | 'resource_id' | 'state'>): boolean {
  return isPulseRefresh({ id: job.id, resourceKind: job.resource_kind, resourceId: job.resource_id, state: job.state });
}

function unavailableText(job: ScheduledJob): string | null {
  return job.job_kind === 'prompt' || job.job_kind === 'playbook' ? null : `Unsupported scheduled job kind "${job.job_kind}".`;
}

async function runExtensionAction(
  services: RunnerServices,
  job: ScheduledJob,
  dispatch: ScheduledJobDispatch,
  payload: ExtensionPayload,
): Promise<KindOutcome> {
  if (!services.runExtensionCommand) throw new Error(EXTENSION_ACTIONS_UNAVAILABLE_TEXT);
  const trigger = dispatch.trigger_event_json ? parseObject(dispatch.trigger_event_json) : null;
  await services.runExtensionCommand(payload.extensionId, payload.command, [
    {
      source: 'automation',
      command: payload.command,
      task: { id: job.id, label: job.label, action: payload.commandTitle || job.label },
      trigger,
      scheduledFor: dispatch.scheduled_for,
      arguments: payload.arguments ?? null,
      workspacePath: payload.workspacePath,
    },
  ]);
  return { artifact: null, state: job.state };
}

function runKind(services: RunnerServices, job: ScheduledJob, dispatch: ScheduledJobDispatch): Promise<KindOutcome> {
  const stored = parseObject(dispatch.payload_json);
  const raw = Object.keys(stored).length ? stored : job.payload;
  if (job.job_kind === 'playbook') {
    const playbookPayload = normalizePlaybookPayload(raw);
    if (!playbookPayload.playbookId) throw new Error(PLAYBOOK_PAYLOAD_INVALID_TEXT);
    return scheduledPlaybooks().run(services, job, dispatch, playbookPayload);
  }
  const payload = normalizeTaskPayload(raw);
  switch (payload.taskType) {
    case 'prompt':
      return runPromptTask(services, job, dispatch, payload);
    case 'reminder':
      return runReminder(services, job, dispatch, payload);
    case 'watcher':
      return runWatcher(services, job, dispatch, payload);
    case 'extension':
      return runExtensionAction(services, job, dispatch, payload);
    default:
      throw new Error('The scheduled task payload is invalid.');
  }
}

export interface ScheduledJobRunner {
  /** Runs every runnable dispatch not already running here; first recovers cut-off claims when asked. */
  scan(options?: { recoverStale?: boolean }): Promise<void>;
  runDispatch(dispatch: ScheduledJobDispatch): Promise<RunOutcome>;
  /** Resolves once every run started so far has ended. */
  idle(): Promise<void>;
}

export function createScheduledJobRunner(services: RunnerServices): ScheduledJobRunner {
  const inFlight = new Map<string, Promise<RunOutcome>>();

  async function finish(
    dispatch: ScheduledJobDispatch,
    status: DispatchStatus,
    error: string | null,
    state: JsonObject | undefined,
    artifact: ScheduledJobArtifact | null = null,
  ): Promise<void> {
    // The artifact is stored with the run's end: one write instead of one before the deliveries.
    await completeScheduledJobDispatch({ id: dispatch.id, status, error, result: artifact });
    await recordScheduledJobRunResult({
      id: dispatch.job_id,
      error,
      ...(state ? { state } : {}),
      originKind: dispatch.origin_kind || 'scheduled',
    });
  }

  async function runDispatch(dispatch: ScheduledJobDispatch): Promise<RunOutcome> {
    let claimed: boolean;
    try {
      claimed = await claimScheduledJobDispatch(dispatch.id);
    } catch {
      claimed = false;
    }
    if (!claimed) return { claimed: false, conversationId: null, refreshPlaybooks: false };
    let conversationId: string | null = null;
    let refreshPlaybooks = false;
    let artifact: ScheduledJobArtifact | null = null;
    try {
      const job = await getScheduledJob(dispatch.job_id);
      if (!job) {
        await completeScheduledJobDispatch({ id: dispatch.id, status: 'failed', error: JOB_MISSING_TEXT });
        return { claimed: true, conversationId, refreshPlaybooks };
      }
      const unavailable = unavailableText(job);
      if (unavailable) {
        await finish(dispatch, 'failed', unavailable, undefined);
        return { claimed: true, conversationId, refreshPlaybooks };
      }
      if (isPulseRefreshTask(job)) {
        await services.refreshPulse();
        await finish(dispatch, 'completed', null, { ...job.state, lastPulseRefreshAt: new Date().toISOString() });
        return { claimed: true, conversationId, refreshPlaybooks };
      }
      const outcome = await runKind(services, job, dispatch);
      refreshPlaybooks = outcome.refreshPlaybooks === true;
      artifact = outcome.artifact;
      if (artifact) {
        conversationId = artifact.conversation_id;
        const destinations = await listScheduledJobDestinations(job.id);
        const failure = destinations.length
          ? deliveryFailureText(await deliverScheduledJobArtifact(artifact, dispatch.id, destinations))
          : NO_DESTINATIONS_TEXT;
        if (failure !== null) {
          await finish(dispatch, 'failed', failure, outcome.state, artifact);
          return { claimed: true, conversationId, refreshPlaybooks };
        }
      }
      await finish(dispatch, 'completed', null, outcome.state, artifact);
    } catch (error) {
      await finish(dispatch, 'failed', errorMessage(error), undefined, artifact).catch((cause: unknown) =>
        services.log.warn('[scheduler] could not finish a failed run', cause),
      );
    }
    return { claimed: true, conversationId, refreshPlaybooks };
  }

  function start(dispatch: ScheduledJobDispatch): void {
    if (inFlight.has(dispatch.id)) return;
    const run = runDispatch(dispatch)
      .then((outcome) => {
        if (outcome.claimed) {
          services.reload({ conversationId: outcome.conversationId, playbooks: outcome.refreshPlaybooks });
        }
        return outcome;
      })
      .finally(() => inFlight.delete(dispatch.id));
    inFlight.set(dispatch.id, run);
  }

  return {
    async scan({ recoverStale = false } = {}) {
      if (recoverStale) await recoverStaleScheduledJobDispatches();
      for (const dispatch of await listRunnableScheduledJobDispatches()) start(dispatch);
    },
    runDispatch,
    async idle() {
      while (inFlight.size) await Promise.allSettled([...inFlight.values()]);
    },
  };
}

/** Run now: the backend makes a manual dispatch and announces it. */
export async function runScheduledTaskNow(job: Pick<ScheduledJob, 'id'>): Promise<void> {
  await invoke('scheduled_job_dispatch_now', { jobId: job.id });
}

/** A new dispatch for a finished run, announced to the runners. */
export async function retryScheduledJobDispatch(dispatch: ScheduledJobDispatch): Promise<ScheduledJobDispatch> {
  if (dispatch.status === 'pending' || dispatch.status === 'running') throw new InputRefusal(RETRY_UNAVAILABLE_TEXT);
  const retry = await createScheduledJobDispatch({
    jobId: dispatch.job_id,
    label: dispatch.label,
    jobKind: dispatch.job_kind,
    resourceKind: dispatch.resource_kind,
    resourceId: dispatch.resource_id,
    payload: parseObject(dispatch.payload_json),
    originKind: 'retry',
    scheduledFor: new Date().toISOString(),
  });
  await emitScheduledJobDispatchReady(retry.id);
  return retry;
}

export async function cancelPendingRun(dispatch: ScheduledJobDispatch, reason: string): Promise<void> {
  if (dispatch.status !== 'pending') throw new InputRefusal(CANCEL_UNAVAILABLE_TEXT);
  if (!(await cancelScheduledJobDispatch(dispatch.id, reason))) throw new InputRefusal(NO_LONGER_PENDING_TEXT);
}
