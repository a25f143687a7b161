// The session task list: merging a list the model sends, approval marks, labels and summary.
import { createId } from './ids';

export const SESSION_TASK_STATUSES = [
  'pending',
  'in_progress',
  'waiting_on_approval',
  'waiting_on_user',
  'blocked',
  'failed',
  'completed',
] as const;

export type SessionTaskStatus = (typeof SESSION_TASK_STATUSES)[number];

export function isSessionTaskStatus(value: unknown): value is SessionTaskStatus {
  return (SESSION_TASK_STATUSES as readonly unknown[]).includes(value);
}

export interface SessionTask {
  id: string;
  title: string;
  status: SessionTaskStatus;
  detail: string | null;
}

/** One item of a list the model sends. */
export interface IncomingTask {
  id?: string;
  title: string;
  status: Exclude<SessionTaskStatus, 'waiting_on_approval'>;
  detail?: string | null;
}

const STATUS_LABELS: Partial<Record<string, string>> = {
  in_progress: 'Working',
  waiting_on_approval: 'Waiting for approval',
  waiting_on_user: 'Waiting on you',
  blocked: 'Blocked',
  completed: 'Done',
  failed: 'Failed',
};

export function taskStatusLabel(status: string): string {
  return STATUS_LABELS[status] ?? 'Pending';
}

const isWaiting = (status: SessionTaskStatus) =>
  status === 'waiting_on_approval' || status === 'waiting_on_user';
const keepsDetail = (status: SessionTaskStatus) =>
  isWaiting(status) || status === 'blocked' || status === 'failed';

function normalizedTitle(title: string): string {
  return title.trim().toLowerCase().replace(/\s+/g, ' ');
}

/**
 * Merges the model's new list into the current one. Items find their task by id, else by title;
 * a task waiting for approval keeps waiting; left-out tasks survive only while they wait, are
 * blocked or failed; one task at most stays in progress, preferring the newly started one.
 */
export function mergeTaskList(
  current: readonly SessionTask[],
  incoming: readonly IncomingTask[],
  newId: () => string = createId,
): SessionTask[] {
  const byId = new Map(current.map((task) => [task.id, task]));
  const byTitle = new Map<string, SessionTask[]>();
  for (const task of current) {
    const key = normalizedTitle(task.title);
    byTitle.set(key, [...(byTitle.get(key) ?? []), task]);
  }
  const matched = new Set<SessionTask>();
  const usedIds = new Set<string>();
  const wasActive = new Set<string>();
  const merged: SessionTask[] = [];

  for (const item of incoming) {
    const itemId = item.id?.trim() || undefined;
    let match = itemId !== undefined ? byId.get(itemId) : undefined;
    if (match && matched.has(match)) match = undefined;
    match ??= byTitle.get(normalizedTitle(item.title))?.find((task) => !matched.has(task));
    if (match) matched.add(match);

    let id = match && !usedIds.has(match.id) ? match.id : (itemId ?? newId());
    if (usedIds.has(id)) id = newId();
    usedIds.add(id);

    const status: SessionTaskStatus =
      match?.status === 'waiting_on_approval' ? 'waiting_on_approval' : item.status;
    const detail = item.detail?.trim() || (keepsDetail(status) ? (match?.detail ?? null) : null);
    if (match?.status === 'in_progress') wasActive.add(id);
    merged.push({ id, title: item.title.trim(), status, detail });
  }

  for (const task of current) {
    if (!matched.has(task) && keepsDetail(task.status)) merged.push(task);
  }

  const active = merged.filter((task) => task.status === 'in_progress');
  if (active.length > 1) {
    const fresh = active.filter((task) => !wasActive.has(task.id));
    const keep = (fresh.length > 0 ? fresh : active).at(-1);
    return merged.map((task) =>
      task.status === 'in_progress' && task !== keep ? { ...task, status: 'pending', detail: null } : task,
    );
  }
  return merged;
}

export type ApprovalOutcome =
  'allow' | 'allow_session' | 'always_allow' | 'always_allow_prefix' | 'bypass_all' | 'deny';

function replaceAt(tasks: readonly SessionTask[], index: number, task: SessionTask): SessionTask[] {
  return tasks.map((existing, i) => (i === index ? task : existing));
}

/** Marks the active task as waiting for the approval titled `title`. */
export function markWaitingOnApproval(tasks: readonly SessionTask[], title: string): SessionTask[] {
  const waiting = tasks.findIndex((task) => task.status === 'waiting_on_approval');
  if (waiting >= 0) return replaceAt(tasks, waiting, { ...(tasks[waiting] as SessionTask), detail: title });
  for (const status of ['in_progress', 'waiting_on_user', 'pending'] as const) {
    const index = tasks.findIndex((task) => task.status === status);
    if (index >= 0) {
      return replaceAt(tasks, index, {
        ...(tasks[index] as SessionTask),
        status: 'waiting_on_approval',
        detail: title,
      });
    }
  }
  return [...tasks];
}

/** Records the user's answer on the task that waits for it. */
export function markApprovalDecision(
  tasks: readonly SessionTask[],
  decision: ApprovalOutcome,
): SessionTask[] {
  const index = tasks.findIndex((task) => task.status === 'waiting_on_approval');
  if (index < 0) return [...tasks];
  const task = tasks[index] as SessionTask;
  return replaceAt(
    tasks,
    index,
    decision === 'deny'
      ? { ...task, status: 'blocked', detail: 'Approval denied' }
      : { ...task, status: 'in_progress', detail: null },
  );
}

export interface TaskCounts {
  total: number;
  active: number;
  waiting: number;
  pending: number;
  completed: number;
  needsAttention: number;
}

export function countTasks(tasks: readonly SessionTask[]): TaskCounts {
  const count = (predicate: (task: SessionTask) => boolean) => tasks.filter(predicate).length;
  return {
    total: tasks.length,
    active: count((task) => task.status === 'in_progress'),
    waiting: count((task) => isWaiting(task.status)),
    pending: count((task) => task.status === 'pending'),
    completed: count((task) => task.status === 'completed'),
    needsAttention: count((task) => task.status === 'blocked' || task.status === 'failed'),
  };
}

/** The chat header line; null for an empty list. */
export function taskSummary(tasks: readonly SessionTask[]): string | null {
  if (tasks.length === 0) return null;
  const counts = countTasks(tasks);
  const parts: string[] = [];
  if (counts.active > 0) parts.push(`${counts.active} active`);
  if (counts.waiting > 0) parts.push(`${counts.waiting} waiting`);
  if (counts.needsAttention > 0) parts.push(`${counts.needsAttention} needs attention`);
  if (parts.length === 0 && counts.pending > 0) parts.push(`${counts.pending} pending`);
  const done = `${counts.completed}/${counts.total} done`;
  return parts.length > 0 ? `${done} • ${parts.join(' • ')}` : done;
}
