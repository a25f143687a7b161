// Each test of the file runs in UTC with the date frozen at `now`, as schedules read them.
import { afterEach, beforeEach, vi } from 'vitest';

export function useFixedClock(now: string) {
  const originalZone = process.env.TZ;
  beforeEach(() => {
    process.env.TZ = 'UTC';
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date(now));
  });
  afterEach(() => {
    vi.useRealTimers();
    process.env.TZ = originalZone;
  });
}
