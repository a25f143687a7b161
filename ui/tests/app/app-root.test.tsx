// The root of the interface, mounted as the page mounts it, over a fake backend whose database
// starts empty and is brought up by the legacy chain.
import { act, StrictMode } from 'react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { prepareLikeBackend } from '../support/app-db';
import { TestScreen } from '../support/dom';
import { type FakeBridge, installFakeBridge } from '../support/fake-bridge';

let backend: FakeBridge;
let screen: TestScreen;
let bootSplash: HTMLElement;

beforeAll(async () => {
  // The first load of the interface's modules is slow; later fresh loads reuse the compiled code.
  await import('../../src/app/App');
}, 60_000);

beforeEach(() => {
  backend = installFakeBridge();
  prepareLikeBackend(backend);
  bootSplash = document.createElement('div');
  bootSplash.id = 'boot-splash';
  document.body.append(bootSplash);
  screen = new TestScreen();
  for (const level of ['info', 'warn', 'error'] as const) {
    vi.spyOn(console, level).mockImplementation(() => undefined);
  }
});

afterEach(() => {
  screen.unmount();
  bootSplash.remove();
  vi.restoreAllMocks();
});

/** Mounts a root of a fresh module graph, in strict mode as the page does. */
async function mountApp() {
  vi.resetModules();
  const { App } = await import('../../src/app/App');
  const { useStartupStore } = await import('../../src/startup/startup-store');
  screen.render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
  return { useStartupStore };
}

function shownScreen(): string | null {
  if (screen.container.querySelector('[data-step]')) return 'onboarding';
  return screen.container.querySelector('[data-screen]')?.getAttribute('data-screen') ?? null;
}

async function settleUntil(what: string, done: () => boolean): Promise<void> {
  for (let round = 0; round < 400 && !done(); round += 1) await screen.settle();
  if (!done()) throw new Error(`Still waiting for ${what}; the screen shows ${screen.text}`);
}

/**
 * Lets a frame and then a 0 ms timer pass: the first stage of a staged start scheduled before
 * this call has then begun.
 */
async function passFirstStageTime(): Promise<void> {
  await act(
    () => new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))),
  );
}

/** The `enabled` values sent for background work, in order. */
function backgroundWork(): boolean[] {
  return backend.callsOf('sync_set_background_work_enabled').map((args) => args.enabled === true);
}

/** The values of a sequence without repeats in a row. */
function changes(values: boolean[]): boolean[] {
  return values.filter((value, index) => index === 0 || values[index - 1] !== value);
}

/** Where in the call log background work was first enabled, or -1. */
function firstEnabledAt(): number {
  return backend.calls.findIndex(
    (call) => call.cmd === 'sync_set_background_work_enabled' && call.args.enabled === true,
  );
}

function stepsCompleted(step: string): number {
  const lines = vi.mocked(console.info).mock.calls.map(([line]) => String(line));
  return lines.filter((line) => line.startsWith(`[startup] ${step} completed`)).length;
}

function markOnboardingComplete() {
  backend.sqlite.run(`CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);
    INSERT OR REPLACE INTO settings (key, value) VALUES ('onboarding_complete', 'true')`);
}

/** Walks the fresh path of the wizard to its end without adding a model. */
async function finishOnboarding() {
  const steps: [step: string, button: string][] = [
    ['welcome', 'Get Started'],
    ['model', 'Skip for now'],
    ['model', 'Continue'],
    ['extensions', 'Continue'],
    ['finish', "Let's Go"],
  ];
  for (const [step, button] of steps) {
    await settleUntil(`the ${step} step`, () =>
      Boolean(screen.container.querySelector(`[data-step="${step}"]`)),
    );
    screen.click(button);
  }
}

/** Makes `app_db_prepare` wait until the returned function is called. */
function holdDatabasePrepare(): () => void {
  const prepare = backend.commands.get('app_db_prepare')!;
  let release = () => {};
  const released = new Promise<void>((resolve) => (release = resolve));
  backend.commands.set('app_db_prepare', (args) => released.then(() => prepare(args)));
  return release;
}

// The waits for a screen can add up to several seconds on a busy machine.
describe('the root of the interface', { timeout: 30_000 }, () => {
  it('keeps background work off in onboarding and hides the splash on the decision', async () => {
    const release = holdDatabasePrepare();
    await mountApp();
    await screen.settle();
    expect(shownScreen()).toBe('splash');
    expect(bootSplash.classList.contains('boot-splash-hidden')).toBe(false);
    expect(backgroundWork()).toContain(false);

    release();
    await settleUntil('onboarding', () => shownScreen() === 'onboarding');
    expect(bootSplash.classList.contains('boot-splash-hidden')).toBe(true);
    // One start, although strict mode mounts the root twice.
    expect(backend.callsOf('sync_set_database_ready')).toEqual([{ ready: false }, { ready: true }]);
    await passFirstStageTime();
    expect(backgroundWork()).not.toContain(true);

    await finishOnboarding();
    const finishedAt = backend.calls.length;
    await settleUntil('background work', () => backgroundWork().includes(true));
    expect(shownScreen()).toBe('main');
    expect(changes(backgroundWork())).toEqual([false, true]);
    expect(firstEnabledAt()).toBeGreaterThanOrEqual(finishedAt);
    expect(backend.sqlite.query("SELECT value FROM settings WHERE key = 'onboarding_complete'")).toEqual([
      { value: 'true' },
    ]);
  });

  it('turns background work off in onboarding and starts the stages again on return', async () => {
    markOnboardingComplete();
    const { useStartupStore } = await mountApp();
    await settleUntil('the staged start', () => stepsCompleted('load-conversations') === 1);
    expect(shownScreen()).toBe('main');
    expect(bootSplash.classList.contains('boot-splash-hidden')).toBe(true);

    backend.sqlite.run("DELETE FROM settings WHERE key = 'onboarding_complete'");
    act(() => useStartupStore.getState().restart());
    await settleUntil('onboarding', () => shownScreen() === 'onboarding');
    await passFirstStageTime();
    expect(changes(backgroundWork())).toEqual([false, true, false]);

    await finishOnboarding();
    await settleUntil('the staged start again', () => stepsCompleted('load-conversations') === 2);
    expect(shownScreen()).toBe('main');
    expect(changes(backgroundWork())).toEqual([false, true, false, true]);
    expect(stepsCompleted('enable-background-work')).toBe(2);
  });

  it('starts the task runner only once the start has made automation ready', async () => {
    markOnboardingComplete();
    const { useStartupStore } = await mountApp();
    await settleUntil('the main shell', () => shownScreen() === 'main');
    expect(useStartupStore.getState().automationReady).toBe(false);
    expect(backend.listenerCount('scheduled-jobs:dispatch-ready')).toBe(0);

    await settleUntil('automation', () => useStartupStore.getState().automationReady);
    await settleUntil('the runner', () => backend.listenerCount('scheduled-jobs:dispatch-ready') === 1);
  });

  it('keeps background work off on the error screen and starts it after "Try again"', async () => {
    const failure = 'Failed to open sqlite database /cfg/vesk-tarn.db: file is not a database';
    const prepare = backend.commands.get('app_db_prepare')!;
    backend.commands.set('app_db_prepare', () => {
      throw failure;
    });
    await mountApp();
    await settleUntil('the error screen', () => shownScreen() === 'startup-error');
    expect(screen.text).toContain("Vesk Tarn couldn't finish starting");
    expect(screen.text).toContain(failure);
    expect(bootSplash.classList.contains('boot-splash-hidden')).toBe(true);
    await passFirstStageTime();
    expect(backgroundWork()).not.toContain(true);

    backend.commands.set('app_db_prepare', prepare);
    markOnboardingComplete();
    screen.click('Try again');
    await settleUntil('the staged start', () => stepsCompleted('load-conversations') === 1);
    expect(shownScreen()).toBe('main');
    expect(changes(backgroundWork())).toEqual([false, true]);
    expect(backend.callsOf('sqlite_open')).toHaveLength(1);
  });
});
