// The download jobs the interface tracks: started, steered and followed through the backend, and
// kept across restarts (without their progress) so a stopped download can be resumed.
import { create } from 'zustand';
import { errorMessage, invoke, listen } from '../../lib/backend';
import {
  MODEL_DOWNLOAD_EVENT,
  type DownloadProgressEvent,
  type DownloadStatus,
  type LocalRuntime,
} from './download-commands';

export const DOWNLOADS_STORAGE_KEY = 'vesktarn.model-downloads';

export interface DownloadRequest {
  providerId: string;
  providerType: LocalRuntime;
  baseUrl: string;
  modelId: string;
}

export interface DownloadJob extends DownloadRequest {
  id: string;
  status: DownloadStatus;
  error?: string;
  createdAt: string;
  pct?: number;
  bytes?: number;
  totalBytes?: number;
  currentFile?: string;
  message?: string;
}

interface StoredJobs {
  version: 1;
  jobs: Omit<DownloadJob, 'pct' | 'bytes' | 'totalBytes' | 'currentFile' | 'message'>[];
}

/** The model as the duplicate check compares it: hub addresses and trailing "/" do not count. */
export function modelKey(request: Pick<DownloadRequest, 'providerType' | 'modelId'>): string {
  if (request.providerType === 'ollama') return request.modelId;
  return request.modelId
    .trim()
    .replace(/^https?:\/\/[^/]+\//i, '')
    .replace(/\/+$/, '');
}

export function duplicateMessage(modelId: string): string {
  return `${modelId} is already downloading for this provider. Pause, resume, or cancel the existing job instead.`;
}

/** The jobs kept by an earlier run; what was under way comes back paused. */
export function loadStoredJobs(): DownloadJob[] {
  try {
    const stored = JSON.parse(localStorage.getItem(DOWNLOADS_STORAGE_KEY) ?? 'null') as StoredJobs | null;
    if (!stored || stored.version !== 1 || !Array.isArray(stored.jobs)) return [];
    // Nothing runs after a restart: what was under way waits to be resumed.
    return stored.jobs.map((job) => (isActive(job as DownloadJob) ? { ...job, status: 'paused' } : job));
  } catch {
    return [];
  }
}

function saveJobs(jobs: DownloadJob[]): void {
  const stored: StoredJobs = {
    version: 1,
    jobs: jobs.map(({ pct: _p, bytes: _b, totalBytes: _t, currentFile: _c, message: _m, ...rest }) => rest),
  };
  localStorage.setItem(DOWNLOADS_STORAGE_KEY, JSON.stringify(stored));
}

interface DownloadJobsState {
  jobs: DownloadJob[];
  enqueue: (request: DownloadRequest) => Promise<DownloadJob>;
  pause: (id: string) => Promise<void>;
  resume: (id: string) => Promise<void>;
  retry: (id: string) => Promise<void>;
  cancel: (id: string) => Promise<void>;
  dismiss: (id: string) => void;
  applyProgress: (event: DownloadProgressEvent) => void;
}

export const useDownloadJobs = create<DownloadJobsState>((set, get) => {
  const update = (id: string, change: Partial<DownloadJob>) => {
    set((state) => ({ jobs: state.jobs.map((job) => (job.id === id ? { ...job, ...change } : job)) }));
    saveJobs(get().jobs);
  };
  const find = (id: string) => get().jobs.find((job) => job.id === id);
  const assertNoDuplicate = (request: DownloadRequest, except?: string) => {
    const key = modelKey(request);
    const clash = get().jobs.find(
      (job) =>
        job.id !== except &&
        isActive(job) &&
        job.providerId === request.providerId &&
        modelKey(job) === key,
    );
    if (clash) throw new Error(duplicateMessage(request.modelId));
  };
  const start = async (job: DownloadJob) => {
    try {
      await invoke('start_model_download', {
        input: { jobId: job.id, providerType: job.providerType, baseUrl: job.baseUrl, modelId: job.modelId },
      });
      if (find(job.id)?.status === 'pending') update(job.id, { status: 'running' });
    } catch (error) {
      update(job.id, { status: 'failed', error: errorMessage(error) });
    }
  };
  return {
    jobs: loadStoredJobs(),
    async enqueue(request) {
      assertNoDuplicate(request);
      const job: DownloadJob = {
        ...request,
        id: crypto.randomUUID(),
        status: 'pending',
        createdAt: new Date().toISOString(),
      };
      set((state) => ({ jobs: [...state.jobs, job] }));
      saveJobs(get().jobs);
      await start(job);
      return find(job.id) ?? job;
    },
    async pause(id) {
      await invoke('pause_model_download', { jobId: id });
      if (find(id)?.status === 'running') update(id, { status: 'paused' });
    },
    async resume(id) {
      const job = find(id);
      if (!job) return;
      if (job.status === 'paused') {
        try {
          await invoke('resume_model_download', { jobId: id });
          update(id, { status: 'running' });
          return;
        } catch {
          // The backend no longer knows the job (an app restart, an ended pull): start it anew.
        }
      }
      assertNoDuplicate(job, id);
      update(id, { status: 'pending', error: undefined });
      await start({ ...job, status: 'pending' });
    },
    async retry(id) {
      const job = find(id);
      if (!job) return;
      assertNoDuplicate(job, id);
      const fresh = { pct: undefined, bytes: undefined, totalBytes: undefined, currentFile: undefined, message: undefined };
      update(id, { ...fresh, status: 'pending', error: undefined });
      await start({ ...job, ...fresh, status: 'pending' });
    },
    async cancel(id) {
      await invoke('cancel_model_download', { jobId: id }).catch(() => undefined);
      get().dismiss(id);
    },
    dismiss(id) {
      set((state) => ({ jobs: state.jobs.filter((job) => job.id !== id) }));
      saveJobs(get().jobs);
    },
    applyProgress(event) {
      const job = find(event.jobId);
      if (!job) return;
      const change: Partial<DownloadJob> = { status: event.status };
      for (const key of ['pct', 'bytes', 'totalBytes', 'currentFile', 'message', 'error'] as const) {
        if (event[key] !== undefined) (change as Record<string, unknown>)[key] = event[key];
      }
      // A paused transfer that holds still reports nothing; a late running report keeps it paused.
      if (job.status === 'paused' && event.status === 'running') delete change.status;
      update(event.jobId, change);
    },
  };
});

let connected: Promise<unknown> | undefined;

/** Follows the backend's progress events; once per page. */
export function followDownloadProgress(): Promise<unknown> {
  connected ??= listen<DownloadProgressEvent>(MODEL_DOWNLOAD_EVENT, (event) =>
    useDownloadJobs.getState().applyProgress(event),
  ).catch((error) => {
    connected = undefined;
    throw error;
  });
  return connected;
}

export function isActive(job: DownloadJob): boolean {
  return job.status === 'pending' || job.status === 'running' || job.status === 'paused';
}
