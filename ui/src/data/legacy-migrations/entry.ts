import type { SqlRunner } from '../sql-session';

/** One legacy migration: a script (statements separated by ";") or a named step. */
export interface LegacyMigration {
  version: number;
  run: string | ((db: SqlRunner) => Promise<void>);
  /** Runs between "PRAGMA foreign_keys=OFF" and "PRAGMA foreign_keys=ON". */
  foreignKeysOff?: boolean;
}
