// The application database: prepared by the backend, then opened once per window as "app-db".
import { invoke } from '../lib/backend';
import { runLegacyMigrations } from './legacy-migrations/runner';
import { openSqlSession, SqlSession } from './sql-session';
import { StatementGate } from './statement-gate';

export const APP_DB_PATH = 'sqlite:vesk-tarn.db';
export const APP_DB_REPLACEMENT_KEY = 'app-db';
export const NOT_UPGRADED_ERROR =
  'The database could not be upgraded to the migration baseline of the backend.';

export interface AppDbPrepareResult {
  currentVersion: number;
  legacyMigrationsRequired: boolean;
  freshBaselineApplied: boolean;
  appliedMigrations: number[];
}

/** The gate every statement of the application database passes; the sync transport pauses it. */
export const appDbGate = new StatementGate();

function prepareAppDb(): Promise<AppDbPrepareResult> {
  return invoke('app_db_prepare', { allowNewerMigrationVersion: false });
}

async function openAppDb(): Promise<SqlSession> {
  const prepared = await prepareAppDb();
  const session = await openSqlSession(APP_DB_PATH, APP_DB_REPLACEMENT_KEY, appDbGate);
  try {
    await session.execute('PRAGMA foreign_keys=ON');
    if (!prepared.legacyMigrationsRequired) return session;
    await runLegacyMigrations(session);
    const again = await prepareAppDb();
    if (again.legacyMigrationsRequired) throw new Error(NOT_UPGRADED_ERROR);
    return session;
  } catch (error) {
    await session.close().catch(() => undefined);
    throw error;
  }
}

let opening: Promise<SqlSession> | null = null;

/**
 * The open session, shared by every caller; a running open is joined, a failed one is retried
 * by the next call.
 */
export function getAppDb(): Promise<SqlSession> {
  if (!opening) {
    const attempt = openAppDb();
    opening = attempt;
    attempt.catch(() => {
      if (opening === attempt) opening = null;
    });
  }
  return opening;
}

declare module '../lib/commands' {
  interface BackendCommands {
    app_db_prepare: { args: { allowNewerMigrationVersion: boolean }; result: AppDbPrepareResult };
  }
}
