import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { runStagedStart, type StageScheduler, type StartStage } from '../../src/startup/staged-start';
import { buildStartupPlan } from '../../src/app/startup-plan';
import { reconnectMcpServers } from '../../src/tools/mcp/mcp-server-store';
import { refreshModelContextCatalog } from '../../src/models/budget/context-catalog';
import { restoreDirectSharing } from '../../src/remote-computers/start-up';
import { useSources } from '../../src/remote-computers/sources-store';

// A scheduler whose frames, timers and idle periods fire only when the test says so.
class ManualScheduler implements StageScheduler {
  time = 0;
  frames: (() => void)[] = [];
  timers: { at: number; callback: () => void }[] = [];
  idles: { limitMs: number; callback: () => void }[] = [];

  frame(callback: () => void) {
    this.frames.push(callback);
    return () => (this.frames = this.frames.filter((entry) => entry !== callback));
  }
  timeout(callback: () => void, ms: number) {
    const timer = { at: this.time + ms, callback };
    this.timers.push(timer);
    return () => (this.timers = this.timers.filter((entry) => entry !== timer));
  }
  idle(callback: () => void, limitMs: number) {
    const idle = { limitMs, callback };
    this.idles.push(idle);
    return () => (this.idles = this.idles.filter((entry) => entry !== idle));
  }
  now() {
    return this.time;
  }
  paintFrame() {
    for (const callback of this.frames.splice(0)) callback();
  }
  advance(ms: number) {
    this.time += ms;
    const due = this.timers.filter((timer) => timer.at <= this.time);
    this.timers = this.timers.filter((timer) => timer.at > this.time);
    for (const timer of due) timer.callback();
  }
  goIdle() {
    for (const idle of this.idles.splice(0)) idle.callback();
  }
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

let scheduler: ManualScheduler;
let ran: string[];
const step = (name: string, run: () => unknown = () => undefined) => ({
  name,
  run: () => {
    ran.push(name);
    return run();
  },
});

beforeEach(() => {
  scheduler = new ManualScheduler();
  ran = [];
  vi.spyOn(console, 'info').mockImplementation(() => undefined);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});

afterEach(() => vi.restoreAllMocks());

describe('the staged start', () => {
  it('runs each stage at its time and its steps in order', async () => {
    const stages: StartStage[] = [
      { timing: { kind: 'frame' }, steps: [step('enable-background-work'), step('load-conversations')] },
      { timing: { kind: 'frame-then-delay', delayMs: 120 }, steps: [step('apply-security-policies')] },
      { timing: { kind: 'idle', delayMs: 500, idleLimitMs: 2000 }, steps: [step('discover-skills')] },
    ];
    runStagedStart(stages, scheduler);
    expect(ran).toEqual([]);
    scheduler.paintFrame();
    scheduler.advance(0);
    await flush();
    expect(ran).toEqual(['enable-background-work', 'load-conversations']);
    scheduler.advance(119);
    await flush();
    expect(ran).toHaveLength(2);
    scheduler.advance(1);
    await flush();
    expect(ran.at(-1)).toBe('apply-security-policies');
    scheduler.advance(380);
    expect(scheduler.idles.map((idle) => idle.limitMs)).toEqual([2000]);
    scheduler.goIdle();
    await flush();
    expect(ran.at(-1)).toBe('discover-skills');
  });

  it('times each named step and goes on after a failing one', async () => {
    const failure = new Error('no backend');
    runStagedStart(
      [
        {
          timing: { kind: 'frame' },
          steps: [
            step('load-conversations', () => {
              scheduler.time += 7.4;
            }),
            step('sync-sender-policy', () => Promise.reject(failure)),
            step('apply-security-policies'),
          ],
        },
      ],
      scheduler,
    );
    scheduler.paintFrame();
    scheduler.advance(0);
    await flush();
    expect(ran).toEqual(['load-conversations', 'sync-sender-policy', 'apply-security-policies']);
    expect(console.info).toHaveBeenCalledWith('[startup] load-conversations completed in 7ms');
    expect(console.error).toHaveBeenCalledWith('[startup] sync-sender-policy failed', failure);
  });

  it('skips the stages not begun once cancelled and clears their timers', async () => {
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    const cancel = runStagedStart(
      [
        { timing: { kind: 'frame' }, steps: [step('first', () => held), step('second')] },
        { timing: { kind: 'idle', delayMs: 500, idleLimitMs: 2000 }, steps: [step('later')] },
      ],
      scheduler,
    );
    scheduler.paintFrame();
    scheduler.advance(0);
    await flush();
    cancel();
    release();
    await flush();
    expect(scheduler.timers).toEqual([]);
    scheduler.advance(1000);
    scheduler.goIdle();
    await flush();
    expect(ran).toEqual(['first']);
  });
});

describe('the start plan', () => {
  it('refreshes the model context catalog at idle time, 900 ms in', () => {
    const stage = buildStartupPlan().find((candidate) =>
      candidate.steps.some((entry) => entry.name === 'refresh-model-context-catalog'),
    );
    expect(stage?.timing).toEqual({ kind: 'idle', delayMs: 900, idleLimitMs: 2500 });
    expect(stage?.steps[0]?.run).toBe(refreshModelContextCatalog);
  });
});

describe('the agents in the start plan', () => {
  const stageOf = (name: string) =>
    buildStartupPlan().find((candidate) => candidate.steps.some((entry) => entry.name === name));

  it.each([
    { name: 'start-frontend-listeners', timing: { kind: 'frame-then-delay', delayMs: 120 } },
    { name: 'restore-bots', timing: { kind: 'idle', delayMs: 1600, idleLimitMs: 3500 } },
    { name: 'reconnect-channels', timing: { kind: 'idle', delayMs: 1600, idleLimitMs: 3500 } },
  ])('runs $name at its stage', ({ name, timing }) => {
    expect(stageOf(name)?.timing).toEqual(timing);
  });
});

describe('the MCP servers in the start plan', () => {
  it('reconnects the saved servers at idle time, 1600 ms in', () => {
    const stage = buildStartupPlan().find((candidate) =>
      candidate.steps.some((entry) => entry.name === 'reconnect-mcp-servers'),
    );
    expect(stage?.timing).toEqual({ kind: 'idle', delayMs: 1600, idleLimitMs: 3500 });
    expect(stage?.steps.find((entry) => entry.name === 'reconnect-mcp-servers')?.run).toBe(
      reconnectMcpServers,
    );
  });
});

describe('the remote computers in the start plan', () => {
  it('loads the sources, then restores direct sharing, between the sender policy and the security policies', async () => {
    const stage = buildStartupPlan().find((candidate) => candidate.steps.some((entry) => entry.name === 'load-sources'));
    expect(stage?.timing).toEqual({ kind: 'frame-then-delay', delayMs: 120 });
    const names = stage!.steps.map((entry) => entry.name);
    expect(names.slice(names.indexOf('sync-sender-policy'))).toEqual([
      'sync-sender-policy',
      'load-sources',
      'restore-direct-sharing',
      'apply-security-policies',
    ]);
    const loader = vi.fn(async () => undefined);
    useSources.setState({ loadSources: loader });
    await stage!.steps.find((entry) => entry.name === 'load-sources')!.run();
    expect(loader).toHaveBeenCalledOnce();
    expect(stage!.steps.find((entry) => entry.name === 'restore-direct-sharing')!.run).toBe(restoreDirectSharing);
  });
});
