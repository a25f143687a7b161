import { beforeEach, describe, expect, it } from 'vitest';
import { freshModules, prepareLikeBackend } from '../support/app-db';
import { type FakeBridge, installFakeBridge } from '../support/fake-bridge';

let backend: FakeBridge;

beforeEach(() => {
  backend = installFakeBridge();
});

const commandOrder = () =>
  backend.calls
    .map((call) => (call.cmd === 'sqlite_execute' && String(call.args.sql).startsWith('PRAGMA') ? call.args.sql : call.cmd))
    .filter((step) => step !== 'sqlite_select' && step !== 'sqlite_execute');

describe('opening the application database', () => {
  it('prepares, opens "app-db" with foreign keys on, and shares one open among callers', async () => {
    const { appDb } = await freshModules();
    const [first, second] = await Promise.all([appDb.getAppDb(), appDb.getAppDb()]);
    expect(first).toBe(second);
    expect(await appDb.getAppDb()).toBe(first);
    expect(commandOrder()).toEqual(['app_db_prepare', 'sqlite_open', 'PRAGMA foreign_keys=ON']);
    expect(backend.callsOf('app_db_prepare')).toEqual([{ allowNewerMigrationVersion: false }]);
    expect(backend.callsOf('sqlite_open')).toEqual([
      { path: 'sqlite:vesk-tarn.db', staleSessionReplacementKey: 'app-db' },
    ]);
  });

  it('runs the legacy migrations when asked and prepares again', async () => {
    prepareLikeBackend(backend);
    const { appDb } = await freshModules();
    await appDb.getAppDb();
    const order = commandOrder();
    expect(order.slice(0, 3)).toEqual(['app_db_prepare', 'sqlite_open', 'PRAGMA foreign_keys=ON']);
    expect(order.at(-1)).toBe('app_db_prepare');
    expect(backend.callsOf('app_db_prepare')).toHaveLength(2);
    expect(backend.sqlite.query('SELECT MAX(version) AS v FROM _migrations')).toEqual([{ v: 68 }]);
  });

  it('fails when the backend still asks for legacy migrations afterwards, and closes the session', async () => {
    backend.commands.set('app_db_prepare', () => ({
      currentVersion: 40,
      legacyMigrationsRequired: true,
      freshBaselineApplied: false,
      appliedMigrations: [],
    }));
    const { appDb } = await freshModules();
    await expect(appDb.getAppDb()).rejects.toThrow(appDb.NOT_UPGRADED_ERROR);
    expect(backend.callsOf('sqlite_close')).toHaveLength(1);
  });

  it('opens again on the next call after a failed open', async () => {
    backend.commands.set('app_db_prepare', () => {
      throw 'Failed to open sqlite database: file is not a database';
    });
    const { appDb } = await freshModules();
    await expect(appDb.getAppDb()).rejects.toBe('Failed to open sqlite database: file is not a database');
    prepareLikeBackend(backend);
    await expect(appDb.getAppDb()).resolves.toBeDefined();
    expect(backend.callsOf('app_db_prepare').length).toBeGreaterThanOrEqual(3);
  });
});
