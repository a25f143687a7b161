// When the window syncs by itself: at start, remote checks on a back-off, a local backup once
// queued changes have settled, and when the window comes back online or into view.
import type { SyncTrigger } from './sync-store';
import type { QueuedChangeStatus } from './sync-backend';

const REMOTE_STEPS_MS = [5, 10, 20, 30].map((minutes) => minutes * 60_000);
const JITTER = 0.15;
const LOCAL_CHECK_MS = 30_000;
const SETTLED_MS = 120_000;
const OLDEST_WAIT_MS = 600_000;
const RETRY_AFTER_FAILURE_MS = 300_000;

export interface SchedulerDeps {
  sync(trigger: SyncTrigger): Promise<{ downloaded: number; needsChoice: boolean; failed: boolean }>;
  queuedStatus(): Promise<QueuedChangeStatus>;
  canSync(): boolean;
  hidden(): boolean;
  now(): number;
  random(): number;
  setTimer(run: () => void, ms: number): () => void;
  setRepeat(run: () => void, ms: number): () => void;
  onWindow(event: 'online' | 'focus' | 'visibilitychange', run: () => void): () => void;
}

/** The delay of a remote check at `step`, jittered by up to 15% either way, at least 1 s. */
export function remoteDelay(step: number, random: number): number {
  const base = REMOTE_STEPS_MS[Math.min(step, REMOTE_STEPS_MS.length - 1)] ?? 0;
  return Math.max(1000, Math.round(base * (1 + (random * 2 - 1) * JITTER)));
}

/** Whether pending changes call for a local backup now. */
export function localBackupDue(
  status: QueuedChangeStatus,
  firstSeenAt: number,
  now: number,
  notBefore: number,
): boolean {
  if (status.count === 0 || now < notBefore) return false;
  const newest = status.latestChangedAt ? Date.parse(status.latestChangedAt) : now;
  return now - newest >= SETTLED_MS || now - firstSeenAt >= OLDEST_WAIT_MS;
}

export function startSyncScheduler(deps: SchedulerDeps): () => void {
  let step = 0;
  let nextRemoteAt: number | null = null;
  let cancelRemote: (() => void) | null = null;
  let running = false;
  let firstSeenAt: number | null = null;
  let localNotBefore = 0;

  function planRemote(): void {
    cancelRemote?.();
    const delay = remoteDelay(step, deps.random());
    nextRemoteAt = deps.now() + delay;
    cancelRemote = deps.setTimer(remoteCheck, delay);
  }

  async function run(trigger: SyncTrigger): Promise<void> {
    if (running || !deps.canSync()) return;
    running = true;
    try {
      const outcome = await deps.sync(trigger);
      if (outcome.downloaded > 0 || outcome.needsChoice) step = 0;
      else if (trigger === 'remote') step += 1;
      if (trigger === 'local-backup') {
        firstSeenAt = null;
        if (outcome.failed) localNotBefore = deps.now() + RETRY_AFTER_FAILURE_MS;
      }
    } finally {
      running = false;
      planRemote();
    }
  }

  function remoteCheck(): void {
    cancelRemote = null;
    nextRemoteAt = null;
    // A hidden window or a device that cannot sync plans nothing; focus or going online resumes.
    if (deps.hidden() || !deps.canSync()) return;
    void run('remote');
  }

  async function localCheck(): Promise<void> {
    if (running || !deps.canSync()) return;
    const status = await deps.queuedStatus().catch(() => null);
    if (!status || status.count === 0) {
      firstSeenAt = null;
      return;
    }
    firstSeenAt ??= deps.now();
    if (localBackupDue(status, firstSeenAt, deps.now(), localNotBefore)) await run('local-backup');
  }

  function resume(trigger: 'online' | 'focus'): void {
    if (trigger === 'online') void run('online');
    else if (!deps.hidden() && (nextRemoteAt === null || deps.now() >= nextRemoteAt)) void run('focus');
    void localCheck();
  }

  const stops = [
    deps.setRepeat(() => void localCheck(), LOCAL_CHECK_MS),
    deps.onWindow('online', () => resume('online')),
    deps.onWindow('focus', () => resume('focus')),
    deps.onWindow('visibilitychange', () => {
      if (!deps.hidden()) resume('focus');
    }),
  ];
  void run('startup');
  return () => {
    cancelRemote?.();
    for (const stop of stops) stop();
  };
}
