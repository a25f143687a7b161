// The timed chat-history index refresh: when a check runs, waits and refreshes.
import { describe, expect, it } from 'vitest';
import {
  activityDelay,
  historyIndexNeedsRefresh,
  refreshGapLeft,
  startHistoryIndexRefresh,
  type HistoryRefreshServices,
  type HistorySearchFreshness,
} from '../../src/tasks/history-index-refresh';

const NOW = Date.parse('2026-05-01T12:00:00.000Z');
const minutes = (n: number) => n * 60_000;

describe('when the index needs a refresh', () => {
  const base: HistorySearchFreshness = { installed: true, totalConversations: 9, pendingConversations: 1, lastIndexedAt: null };
  it.each([
    [base, true],
    [{ ...base, installed: false }, false],
    [{ ...base, pendingConversations: 0 }, false],
    [{ ...base, lastIndexedAt: new Date(NOW - minutes(15)).toISOString() }, true],
    [{ ...base, lastIndexedAt: new Date(NOW - minutes(14)).toISOString() }, false],
  ])('%j → %s', (freshness, due) => {
    expect(historyIndexNeedsRefresh(freshness, NOW)).toBe(due);
  });

  it('puts a check off until key presses in the visible window are 2 minutes old', () => {
    expect(activityDelay(true, NOW - 30_000, NOW)).toBe(90_000);
    expect(activityDelay(false, NOW - 30_000, NOW)).toBe(0);
    expect(activityDelay(true, NOW - minutes(3), NOW)).toBe(0);
  });

  it('lets a refresh started 10 minutes ago block the next for 20 more', () => {
    expect(refreshGapLeft(NOW - minutes(10), NOW)).toBe(minutes(20));
    expect(refreshGapLeft(null, NOW)).toBe(0);
  });
});

describe('the timed checks', () => {
  function harness(freshness: HistorySearchFreshness | undefined) {
    let now = NOW;
    const timers: { at: number; work: () => void }[] = [];
    const updates: number[] = [];
    const services: HistoryRefreshServices = {
      now: () => now,
      enabled: () => true,
      visible: () => false,
      lastActivityAt: () => null,
      setTimer(work, ms) {
        const timer = { at: now + ms, work };
        timers.push(timer);
        return () => timers.splice(timers.indexOf(timer), 1);
      },
      whenIdle: (work) => work(),
      freshness: async () => freshness,
      update: async () => updates.push(now),
      log: () => undefined,
    };
    const advance = async (ms: number) => {
      const end = now + ms;
      for (;;) {
        timers.sort((a, b) => a.at - b.at);
        const next = timers[0];
        if (!next || next.at > end) break;
        timers.shift();
        now = next.at;
        next.work();
        await Promise.resolve();
        await Promise.resolve();
      }
      now = end;
    };
    return { services, advance, updates };
  }

  it('checks 90 s after start, then every 15 minutes, refreshing at most once per 30 minutes', async () => {
    const run = harness({ installed: true, totalConversations: 1, pendingConversations: 1, lastIndexedAt: null });
    const stop = startHistoryIndexRefresh(run.services);
    await run.advance(89_000);
    expect(run.updates).toEqual([]);
    await run.advance(1_000);
    expect(run.updates).toEqual([NOW + 90_000]);
    await run.advance(minutes(15));
    expect(run.updates).toHaveLength(1);
    await run.advance(minutes(15));
    expect(run.updates).toEqual([NOW + 90_000, NOW + 90_000 + minutes(30)]);
    stop();
  });

  it('skips quietly while the backend has no chat-history search', async () => {
    const run = harness(undefined);
    let asked = 0;
    const freshness = run.services.freshness;
    run.services.freshness = () => {
      asked += 1;
      return freshness();
    };
    const stop = startHistoryIndexRefresh(run.services);
    await run.advance(minutes(60));
    expect(asked).toBeGreaterThan(1);
    expect(run.updates).toEqual([]);
    stop();
  });
});
