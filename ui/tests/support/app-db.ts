// Opens the application database of a fake backend the way the start does, on a fresh module
// graph so every test gets its own opener.
import { vi } from 'vitest';
import type { FakeBridge } from './fake-bridge';

/** Answers `app_db_prepare` like a backend that left the file to the legacy chain until 68. */
export function prepareLikeBackend(backend: FakeBridge): void {
  backend.commands.set('app_db_prepare', () => {
    const db = backend.sqlite.database();
    const hasTable = db.exec("SELECT 1 FROM sqlite_master WHERE name = '_migrations'").length > 0;
    const version = hasTable
      ? Number(db.exec('SELECT MAX(version) FROM _migrations')[0]?.values[0]?.[0] ?? 0)
      : 0;
    return {
      currentVersion: version,
      legacyMigrationsRequired: version < 68,
      freshBaselineApplied: false,
      appliedMigrations: [],
    };
  });
}

export async function freshModules() {
  vi.resetModules();
  return {
    appDb: await import('../../src/data/app-db'),
    settings: await import('../../src/data/settings'),
  };
}
