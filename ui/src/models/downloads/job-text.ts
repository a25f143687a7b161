// How a download job reads in the installer.
import type { DownloadJob } from './download-jobs';

const STATUS_WORDS: Record<DownloadJob['status'], string> = {
  pending: 'Queued',
  running: 'Downloading',
  paused: 'Paused',
  completed: 'Ready',
  failed: 'Failed',
  canceled: 'Canceled',
};

export function statusWord(job: DownloadJob): string {
  return STATUS_WORDS[job.status];
}

/** B, KB, MB with one decimal, GB with two. */
export function formatBytes(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  if (bytes < 1024 * 1024 * 1024) return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
  return `${(bytes / (1024 * 1024 * 1024)).toFixed(2)} GB`;
}

/** "{bytes} / {total}", or the current file, or nothing. */
export function progressText(job: DownloadJob): string {
  if (job.bytes !== undefined && job.totalBytes !== undefined) {
    return `${formatBytes(job.bytes)} / ${formatBytes(job.totalBytes)}`;
  }
  return job.currentFile ?? '';
}
