// The start-up work that runs once the main shell is shown, in timed stages.

/** A piece of start-up work; named steps are timed and logged, failures do not stop the rest. */
export interface StartStep {
  name?: string;
  run(): unknown;
}

export type StageTiming =
  | { kind: 'frame' }
  | { kind: 'frame-then-delay'; delayMs: number }
  | { kind: 'idle'; delayMs: number; idleLimitMs: number };

export interface StartStage {
  timing: StageTiming;
  steps: StartStep[];
}

type Cancel = () => void;

/** The browser's ways of deferring work; tests hand in their own. */
export interface StageScheduler {
  frame(callback: () => void): Cancel;
  timeout(callback: () => void, ms: number): Cancel;
  /** Runs at the next idle period, but no later than `limitMs`. */
  idle(callback: () => void, limitMs: number): Cancel;
  now(): number;
}

export const browserScheduler: StageScheduler = {
  frame(callback) {
    const id = window.requestAnimationFrame(() => callback());
    return () => window.cancelAnimationFrame(id);
  },
  timeout(callback, ms) {
    const id = window.setTimeout(callback, ms);
    return () => window.clearTimeout(id);
  },
  idle(callback, limitMs) {
    if (typeof window.requestIdleCallback === 'function') {
      const id = window.requestIdleCallback(() => callback(), { timeout: limitMs });
      return () => window.cancelIdleCallback(id);
    }
    const id = window.setTimeout(callback, 0);
    return () => window.clearTimeout(id);
  },
  now: () => performance.now(),
};

/**
 * Schedules every stage; returns a function that clears pending timers and skips the steps not
 * begun yet.
 */
export function runStagedStart(
  stages: readonly StartStage[],
  scheduler: StageScheduler = browserScheduler,
): Cancel {
  let cancelled = false;
  const pending = new Set<Cancel>();

  const defer = (arm: (callback: () => void) => Cancel, then: () => void) => {
    let cancel: Cancel = () => {};
    cancel = arm(() => {
      pending.delete(cancel);
      if (!cancelled) then();
    });
    pending.add(cancel);
  };

  const runSteps = async (steps: readonly StartStep[]) => {
    for (const step of steps) {
      if (cancelled) return;
      await runStep(step, scheduler);
    }
  };

  for (const stage of stages) {
    const start = () => void runSteps(stage.steps);
    const timing = stage.timing;
    if (timing.kind === 'frame') {
      defer((cb) => scheduler.frame(cb), () => defer((cb) => scheduler.timeout(cb, 0), start));
    } else if (timing.kind === 'frame-then-delay') {
      defer((cb) => scheduler.frame(cb), () => defer((cb) => scheduler.timeout(cb, timing.delayMs), start));
    } else {
      defer(
        (cb) => scheduler.timeout(cb, timing.delayMs),
        () => defer((cb) => scheduler.idle(cb, timing.idleLimitMs), start),
      );
    }
  }

  return () => {
    cancelled = true;
    for (const cancel of pending) cancel();
    pending.clear();
  };
}

async function runStep(step: StartStep, scheduler: StageScheduler): Promise<void> {
  const began = scheduler.now();
  try {
    await step.run();
    if (step.name) {
      const ms = Math.round(scheduler.now() - began);
      console.info(`[startup] ${step.name} completed in ${ms}ms`);
    }
  } catch (error) {
    console.error(`[startup] ${step.name ?? 'step'} failed`, error);
  }
}
