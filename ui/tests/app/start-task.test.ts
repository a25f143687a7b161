import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { prepareLikeBackend } from '../support/app-db';
import { type FakeBridge, installFakeBridge } from '../support/fake-bridge';

let backend: FakeBridge;

async function startModules() {
  vi.resetModules();
  return {
    start: await import('../../src/app/start-task'),
    startup: await import('../../src/startup/startup-store'),
    settings: await import('../../src/data/settings'),
  };
}

beforeEach(() => {
  backend = installFakeBridge();
  prepareLikeBackend(backend);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});

afterEach(() => vi.restoreAllMocks());

const never = () => false;

describe('one start attempt', () => {
  it('shows onboarding for an empty database, marking the database ready around the open', async () => {
    const { start, startup } = await startModules();
    await start.runStartAttempt(0, never);
    expect(startup.useStartupStore.getState()).toMatchObject({ showOnboarding: true, startupError: null });
    const steps = backend.calls
      .map((call) => (call.cmd === 'sync_set_database_ready' ? `ready=${call.args.ready}` : call.cmd))
      .filter((step) => step.startsWith('ready') || step === 'app_db_prepare' || step === 'sqlite_open');
    expect(steps[0]).toBe('ready=false');
    expect(steps.slice(1, 3)).toEqual(['app_db_prepare', 'sqlite_open']);
    expect(steps.at(-1)).toBe('ready=true');
  });

  it.each([
    ['onboarding was completed', "INSERT INTO settings (key, value) VALUES ('onboarding_complete', 'true')"],
    [
      'a provider exists',
      "INSERT INTO providers (id, name, type, api_key, base_url) VALUES ('p', 'OpenAI', 'openai', 'sk-legacy-key-1234', 'https://api')",
    ],
  ])('goes to the main shell when %s', async (_, row) => {
    const first = await startModules();
    await first.start.runStartAttempt(0, never);
    backend.sqlite.run(row);
    const { start, startup } = await startModules();
    await start.runStartAttempt(0, never);
    expect(startup.useStartupStore.getState()).toMatchObject({ showOnboarding: false, startupError: null });
  });

  it('moves a provider key found in the table into the keychain', async () => {
    const first = await startModules();
    await first.start.runStartAttempt(0, never);
    backend.sqlite.run(
      "INSERT INTO providers (id, name, type, api_key, base_url) VALUES ('p', 'OpenAI', 'openai', 'sk-legacy-key-1234', 'https://api')",
    );
    await (await startModules()).start.runStartAttempt(0, never);
    expect(backend.secrets.get('providers/p')).toBe('sk-legacy-key-1234');
    expect(backend.sqlite.query("SELECT api_key FROM providers WHERE id = 'p'")).toEqual([{ api_key: null }]);
  });

  it('ends on the error screen with the backend text, and a retry starts over and reopens', async () => {
    const prepare = backend.commands.get('app_db_prepare')!;
    backend.commands.set('app_db_prepare', () => {
      throw 'Failed to open sqlite database /cfg/vesk-tarn.db: file is not a database';
    });
    const { start, startup } = await startModules();
    await start.runStartAttempt(0, never);
    expect(startup.useStartupStore.getState()).toMatchObject({
      startupError: 'Failed to open sqlite database /cfg/vesk-tarn.db: file is not a database',
      showOnboarding: false,
    });
    expect(console.error).toHaveBeenCalledWith(
      '[app] failed to initialize',
      'Failed to open sqlite database /cfg/vesk-tarn.db: file is not a database',
    );

    backend.commands.set('app_db_prepare', prepare);
    startup.useStartupStore.getState().restart();
    const state = startup.useStartupStore.getState();
    expect(state).toMatchObject({ startupAttempt: 1, startupError: null, showOnboarding: null });
    await start.runStartAttempt(state.startupAttempt, never);
    expect(startup.useStartupStore.getState()).toMatchObject({ showOnboarding: true, startupError: null });
    expect(backend.callsOf('sqlite_open')).toHaveLength(1);
  });

  it('drops the result of a superseded attempt', async () => {
    const { start, startup } = await startModules();
    await start.runStartAttempt(0, () => true);
    expect(startup.useStartupStore.getState().showOnboarding).toBeNull();
  });

  it('starts even when the readiness calls fail', async () => {
    backend.commands.delete('sync_set_database_ready');
    const { start, startup } = await startModules();
    await start.runStartAttempt(0, never);
    expect(startup.useStartupStore.getState()).toMatchObject({ showOnboarding: true, startupError: null });
  });
});

describe('the start task cache', () => {
  it('reuses the task of an attempt and forgets attempts older than the previous one', async () => {
    const { start } = await startModules();
    const create = vi.fn(() => Promise.resolve(true));
    const first = start.startTaskFor(0, create);
    expect(start.startTaskFor(0, create)).toBe(first);
    start.startTaskFor(1, create);
    start.startTaskFor(2, create);
    start.startTaskFor(0, create);
    expect(create).toHaveBeenCalledTimes(4);
  });
});
