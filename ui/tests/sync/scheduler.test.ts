// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { localBackupDue, remoteDelay, startSyncScheduler, type SchedulerDeps } from '../../src/sync/scheduler';

describe('the sync scheduler', () => {
  it('backs off remote checks from 5 to 30 minutes with jitter', () => {
    expect([0, 1, 2, 3, 9].map((step) => remoteDelay(step, 0.5))).toEqual([300_000, 600_000, 1_200_000, 1_800_000, 1_800_000]);
    expect(remoteDelay(0, 0)).toBe(255_000);
    expect(remoteDelay(0, 1)).toBe(345_000);
  });

  it('backs up local changes once they settled or waited long', () => {
    const now = Date.parse('2026-12-01T00:10:00Z');
    const status = (latest: string) => ({ count: 2, earliestChangedAt: latest, latestChangedAt: latest });
    expect(localBackupDue(status('2026-12-01T00:09:00Z'), now, now, 0)).toBe(false);
    expect(localBackupDue(status('2026-12-01T00:08:00Z'), now, now, 0)).toBe(true);
    expect(localBackupDue(status('2026-12-01T00:09:59Z'), now - 600_000, now, 0)).toBe(true);
    expect(localBackupDue(status('2026-12-01T00:08:00Z'), now, now, now + 1)).toBe(false);
    expect(localBackupDue({ count: 0, earliestChangedAt: null, latestChangedAt: null }, 0, now, 0)).toBe(false);
  });

  it('syncs at start, steps the remote checks on and returns to the first after a download', async () => {
    const delays: number[] = [];
    const timers: (() => void)[] = [];
    let downloaded = 0;
    const triggers: string[] = [];
    const deps: SchedulerDeps = {
      sync: async (trigger) => {
        triggers.push(trigger);
        return { downloaded, needsChoice: false, failed: false };
      },
      queuedStatus: async () => ({ count: 0, earliestChangedAt: null, latestChangedAt: null }),
      canSync: () => true,
      hidden: () => false,
      now: () => 0,
      random: () => 0.5,
      setTimer: (run, ms) => {
        delays.push(ms);
        timers.push(run);
        return () => undefined;
      },
      setRepeat: () => () => undefined,
      onWindow: () => () => undefined,
    };
    const stop = startSyncScheduler(deps);
    const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
    await settle();
    for (const next of [0, 1]) {
      if (next === 1) downloaded = 3;
      timers.at(-1)!();
      await settle();
    }
    stop();
    expect(triggers).toEqual(['startup', 'remote', 'remote']);
    expect(delays).toEqual([300_000, 600_000, 300_000]);
  });
});
