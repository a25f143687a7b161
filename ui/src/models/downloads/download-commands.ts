// The backend's model download commands and their progress event.
export const MODEL_DOWNLOAD_EVENT = 'model-download:progress';

import type { LocalRuntime } from '../providers/provider-types';

export type { LocalRuntime };

export type DownloadStatus = 'pending' | 'running' | 'paused' | 'completed' | 'failed' | 'canceled';

/** One progress report of a download job; absent fields keep what the job had. */
export interface DownloadProgressEvent {
  jobId: string;
  status: Exclude<DownloadStatus, 'pending'>;
  pct?: number;
  bytes?: number;
  totalBytes?: number;
  currentFile?: string;
  message?: string;
  error?: string;
}

export interface StartDownloadInput {
  jobId: string;
  providerType: LocalRuntime;
  baseUrl: string;
  modelId: string;
}

declare module '../../lib/commands' {
  interface BackendCommands {
    start_model_download: { args: { input: StartDownloadInput }; result: void };
    pause_model_download: { args: { jobId: string }; result: void };
    resume_model_download: { args: { jobId: string }; result: void };
    cancel_model_download: { args: { jobId: string }; result: void };
    pull_local_ai_model: { args: { model: string }; result: void };
  }
}
