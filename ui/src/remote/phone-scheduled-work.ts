// Scheduled work as a phone sees it: the tasks of its visible agents' workspaces (and those of no
// workspace), most urgent first, with their recent runs.
import { type ScheduledJob, type ScheduledJobDispatch, triggerSummary } from '../tasks';

const RECENT_DISPATCHES = 60;

function workspaceOf(job: ScheduledJob): string | null {
  const path = (job.payload as { workspacePath?: unknown }).workspacePath;
  return typeof path === 'string' && path.trim() !== '' ? path : null;
}

function taskTypeOf(job: ScheduledJob): string {
  if (job.job_kind === 'playbook') return 'playbook';
  const type = (job.payload as { taskType?: unknown }).taskType;
  return typeof type === 'string' ? type : 'prompt';
}

const dispatchSummary = (dispatch: ScheduledJobDispatch) => ({
  id: dispatch.id,
  jobId: dispatch.job_id,
  label: dispatch.label,
  status: dispatch.status,
  scheduledFor: dispatch.scheduled_for,
  completedAt: dispatch.completed_at,
  error: dispatch.error,
  summary: dispatch.summary,
});

/** The jobs a phone may see; none while it sees no agent. */
export function phoneJobs(jobs: readonly ScheduledJob[], agentWorkspaces: readonly (string | null)[]): ScheduledJob[] {
  if (agentWorkspaces.length === 0) return [];
  const allowed = new Set(agentWorkspaces.filter((path): path is string => Boolean(path)));
  return jobs.filter((job) => {
    const path = workspaceOf(job);
    return path === null || allowed.has(path);
  });
}

export function scheduledWorkSnapshot(
  jobs: readonly ScheduledJob[],
  dispatches: readonly ScheduledJobDispatch[],
  now: Date = new Date(),
) {
  const recent = dispatches.slice(0, RECENT_DISPATCHES);
  const latest = new Map<string, ScheduledJobDispatch>();
  for (const dispatch of dispatches) if (!latest.has(dispatch.job_id)) latest.set(dispatch.job_id, dispatch);
  const group = (job: ScheduledJob) => {
    const last = latest.get(job.id);
    if (last?.status === 'running') return 0;
    if (last?.status === 'failed' || job.last_error) return 1;
    if (job.enabled && job.next_run_at) return 2;
    if (!job.enabled) return 3;
    return 4;
  };
  const when = (job: ScheduledJob) => job.next_run_at ?? latest.get(job.id)?.scheduled_for ?? job.updated_at;
  const sorted = [...jobs].sort(
    (a, b) => group(a) - group(b) || when(a).localeCompare(when(b)) || a.label.localeCompare(b.label),
  );
  const listed = new Set(sorted.map((job) => job.id));
  return {
    jobs: sorted.map((job) => {
      const last = latest.get(job.id);
      return {
        id: job.id,
        label: job.label,
        taskType: taskTypeOf(job),
        enabled: job.enabled,
        triggerLabel: triggerSummary(job.trigger),
        nextRunAt: job.next_run_at,
        lastRunAt: job.last_run_at,
        lastError: job.last_error,
        updatedAt: job.updated_at,
        latestDispatch: last ? dispatchSummary(last) : null,
      };
    }),
    recentDispatches: recent.filter((dispatch) => listed.has(dispatch.job_id)).map(dispatchSummary),
    generatedAt: now.toISOString(),
  };
}
