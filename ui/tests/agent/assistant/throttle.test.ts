// The live answer's publishing rhythm.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Throttle } from '../../../src/agent/assistant/throttle';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('the publishing throttle', () => {
  it('runs the first change at once and later ones at most once per interval', () => {
    const runs: number[] = [];
    const throttle = new Throttle(
      () => runs.push(Date.now()),
      50,
      () => Date.now(),
    );
    const start = Date.now();
    throttle.schedule();
    expect(runs).toEqual([start]);
    for (let step = 0; step < 10; step++) {
      vi.advanceTimersByTime(10);
      throttle.schedule();
    }
    expect(runs.map((at) => at - start)).toEqual([0, 50, 100]);
  });

  it('runs now on demand, and never after it was stopped', () => {
    let runs = 0;
    const throttle = new Throttle(
      () => (runs += 1),
      50,
      () => Date.now(),
    );
    throttle.schedule();
    throttle.schedule();
    throttle.now();
    expect(runs).toBe(2);
    throttle.schedule();
    throttle.stop();
    vi.advanceTimersByTime(100);
    throttle.now();
    expect(runs).toBe(2);
  });
});
