// Extension jobs: the long work an extension reports while it runs, kept in memory per window.
import { ExtensionApiError, invalidArgument } from '../../../extension-records/errors';
import { clampNumber, isPlainObject } from '../../../extension-records/json-values';

export type JobState = 'running' | 'succeeded' | 'failed' | 'cancelled';

export interface ExtensionJob {
  id: string;
  extensionId: string;
  title: string;
  detail?: string;
  state: JobState;
  progress?: number;
  completedSteps?: number;
  totalSteps?: number;
  cancellable: boolean;
  cancelRequested: boolean;
  metadata?: Record<string, unknown>;
  result?: unknown;
  error?: { message: string; detail?: string; data?: unknown };
  startedAt: string;
  updatedAt: string;
  finishedAt?: string;
}

export const JOBS_CHANGED_EVENT = 'vesktarn:extension-jobs-changed';
const JOBS_PER_EXTENSION = 100;
const JOB_ID = /^[A-Za-z0-9][A-Za-z0-9._:-]{0,127}$/;
const STATES: readonly JobState[] = ['running', 'succeeded', 'failed', 'cancelled'];
const random = () => Math.random().toString(36).slice(2, 8).padEnd(6, '0');

function progressOf(value: unknown): number | undefined {
  if (value === undefined || value === null) return undefined;
  if (typeof value !== 'number' || !Number.isFinite(value) || value < 0 || value > 1) {
    throw invalidArgument('Extension job progress must be a number from 0 to 1.', { field: 'progress' });
  }
  return value;
}

function stepsOf(value: unknown, field: string): number | undefined {
  if (value === undefined || value === null) return undefined;
  if (typeof value !== 'number' || !Number.isFinite(value) || value < 0) {
    throw invalidArgument('Extension job steps must be non-negative numbers.', { field });
  }
  return Math.floor(value);
}

/** The fields a start or an update gives; null removes a field on update. */
function changes(input: Record<string, unknown>): Partial<ExtensionJob> & { removed: string[] } {
  const removed = Object.entries(input)
    .filter(([key, value]) => value === null && ['detail', 'progress', 'completedSteps', 'totalSteps', 'metadata'].includes(key))
    .map(([key]) => key);
  if (input.metadata !== undefined && input.metadata !== null && !isPlainObject(input.metadata)) {
    throw invalidArgument('Extension job metadata must be a JSON object.', { field: 'metadata' });
  }
  return {
    removed,
    ...(typeof input.title === 'string' && input.title.trim() !== '' ? { title: input.title.trim() } : {}),
    ...(typeof input.detail === 'string' ? { detail: input.detail } : {}),
    ...(progressOf(input.progress) !== undefined ? { progress: progressOf(input.progress) } : {}),
    ...(stepsOf(input.completedSteps, 'completedSteps') !== undefined ? { completedSteps: stepsOf(input.completedSteps, 'completedSteps') } : {}),
    ...(stepsOf(input.totalSteps, 'totalSteps') !== undefined ? { totalSteps: stepsOf(input.totalSteps, 'totalSteps') } : {}),
    ...(typeof input.cancellable === 'boolean' ? { cancellable: input.cancellable } : {}),
    ...(isPlainObject(input.metadata) ? { metadata: input.metadata } : {}),
  };
}

/** Completed steps never pass the total. */
function capped(job: ExtensionJob): ExtensionJob {
  if (job.totalSteps !== undefined && job.completedSteps !== undefined && job.completedSteps > job.totalSteps) {
    return { ...job, completedSteps: job.totalSteps };
  }
  return job;
}

export class ExtensionJobRegistry {
  private readonly jobs = new Map<string, ExtensionJob[]>();

  constructor(
    private readonly now: () => Date = () => new Date(),
    private readonly changed: (detail: { extensionId: string; jobId: string; action: string }) => void = (detail) => {
      if (typeof window !== 'undefined') window.dispatchEvent(new CustomEvent(JOBS_CHANGED_EVENT, { detail }));
    },
  ) {}

  start(extensionId: string, raw: unknown): ExtensionJob {
    const input = isPlainObject(raw) ? raw : {};
    const title = typeof input.title === 'string' ? input.title.trim() : '';
    if (title === '') throw invalidArgument('Extension jobs need a title.', { field: 'title' });
    if (input.id !== undefined && (typeof input.id !== 'string' || !JOB_ID.test(input.id))) {
      throw invalidArgument('Extension job IDs may only contain letters, numbers, dots, underscores, colons, and hyphens.', { field: 'id' });
    }
    const at = this.now();
    const id = typeof input.id === 'string' ? input.id : `job:${at.getTime()}:${random()}`;
    const list = this.jobs.get(extensionId) ?? [];
    if (list.some((job) => job.id === id && job.state === 'running')) {
      throw invalidArgument('An extension job with this ID is already running.', { field: 'id' });
    }
    const { removed: _removed, ...given } = changes(input);
    const job = capped({
      ...given,
      id,
      extensionId,
      title,
      state: 'running',
      cancellable: input.cancellable === true,
      cancelRequested: false,
      startedAt: at.toISOString(),
      updatedAt: at.toISOString(),
    });
    const next = [...list.filter((entry) => entry.id !== id), job];
    if (next.length > JOBS_PER_EXTENSION) {
      const oldest = next.findIndex((entry) => entry.state !== 'running');
      next.splice(oldest === -1 ? 0 : oldest, 1);
    }
    this.jobs.set(extensionId, next);
    this.changed({ extensionId, jobId: id, action: 'start' });
    return job;
  }

  update(extensionId: string, id: unknown, raw: unknown): ExtensionJob {
    const job = this.find(extensionId, id);
    if (job.state !== 'running') throw invalidArgument('Only running extension jobs can be updated.', { field: 'id' });
    const { removed, ...given } = changes(isPlainObject(raw) ? raw : {});
    const next: Record<string, unknown> = { ...job, ...given };
    for (const key of removed) delete next[key];
    return this.replace(capped(next as unknown as ExtensionJob), 'update');
  }

  finish(extensionId: string, id: unknown, raw: unknown): ExtensionJob {
    const job = this.find(extensionId, id);
    const input = isPlainObject(raw) ? raw : {};
    return this.replace(
      {
        ...job,
        state: 'succeeded',
        progress: 1,
        ...(job.totalSteps !== undefined ? { completedSteps: job.totalSteps } : {}),
        ...(typeof input.detail === 'string' ? { detail: input.detail } : {}),
        ...(input.result !== undefined ? { result: input.result } : {}),
        finishedAt: this.now().toISOString(),
      },
      'finish',
    );
  }

  fail(extensionId: string, id: unknown, raw: unknown): ExtensionJob {
    const job = this.find(extensionId, id);
    const input = typeof raw === 'string' ? { message: raw } : isPlainObject(raw) ? raw : {};
    const message = typeof input.message === 'string' && input.message.trim() !== '' ? input.message : 'Extension job failed.';
    return this.replace(
      {
        ...job,
        state: 'failed',
        error: {
          message,
          ...(typeof input.detail === 'string' ? { detail: input.detail } : {}),
          ...(input.data !== undefined ? { data: input.data } : {}),
        },
        finishedAt: this.now().toISOString(),
      },
      'fail',
    );
  }

  /** A running job is cancelled with the reason; a finished one only keeps the request. */
  cancel(extensionId: string, id: unknown, raw: unknown): ExtensionJob {
    const job = this.find(extensionId, id);
    const input = typeof raw === 'string' ? { reason: raw } : isPlainObject(raw) ? raw : {};
    const reason = typeof input.reason === 'string' && input.reason.trim() !== '' ? input.reason : 'Extension job was cancelled.';
    if (job.state !== 'running') return this.replace({ ...job, cancelRequested: true }, 'cancel');
    return this.replace(
      { ...job, state: 'cancelled', cancelRequested: true, error: { message: reason }, finishedAt: this.now().toISOString() },
      'cancel',
    );
  }

  get(extensionId: string, id: unknown): ExtensionJob | null {
    return (this.jobs.get(extensionId) ?? []).find((job) => job.id === id) ?? null;
  }

  /** Newest update first, filtered by state. */
  list(extensionId: string, raw: unknown): ExtensionJob[] {
    const input = isPlainObject(raw) ? raw : {};
    const states = Array.isArray(input.states) ? STATES.filter((state) => (input.states as unknown[]).includes(state)) : null;
    const limit = clampNumber(input.limit, 1, 100, 25);
    return [...(this.jobs.get(extensionId) ?? [])]
      .filter((job) => !states || states.includes(job.state))
      .sort((a, b) => b.updatedAt.localeCompare(a.updatedAt))
      .slice(0, limit);
  }

  isCancellationRequested(extensionId: string, id: unknown): boolean {
    return this.find(extensionId, id).cancelRequested;
  }

  /** Cancels every running job of the extension with `reason` (its runtime stopped). */
  cancelRunning(extensionId: string, reason: string): void {
    for (const job of this.jobs.get(extensionId) ?? []) {
      if (job.state === 'running') this.cancel(extensionId, job.id, { reason });
    }
  }

  /** Forgets the extension's jobs (it was removed). */
  clear(extensionId: string): void {
    this.jobs.delete(extensionId);
  }

  private find(extensionId: string, id: unknown): ExtensionJob {
    const job = this.get(extensionId, id);
    if (!job) throw new ExtensionApiError('NOT_FOUND', 'That extension job does not exist.', { id: typeof id === 'string' ? id : null });
    return job;
  }

  private replace(job: ExtensionJob, action: string): ExtensionJob {
    const updated = { ...job, updatedAt: this.now().toISOString() };
    const list = this.jobs.get(job.extensionId) ?? [];
    this.jobs.set(
      job.extensionId,
      list.map((entry) => (entry.id === job.id ? updated : entry)),
    );
    this.changed({ extensionId: job.extensionId, jobId: job.id, action });
    return updated;
  }
}

/** The window's job registry, shared by every extension. */
export const extensionJobs = new ExtensionJobRegistry();
