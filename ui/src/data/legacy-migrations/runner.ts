// Brings a database of an older version up to the version the backend's own migrations start
// from, through the interface's session.
import type { SqlSession } from '../sql-session';
import { SQL_NOW } from '../time';
import { LEGACY_MIGRATIONS, type LegacyMigration } from './entries';
import { runRepairs } from './repairs';
import { runScript, withTolerantColumnAdditions } from './schema-helpers';

export const MIGRATIONS_TABLE_SQL = `CREATE TABLE IF NOT EXISTS _migrations (
  version INTEGER PRIMARY KEY,
  applied_at TEXT NOT NULL DEFAULT (${SQL_NOW})
)`;

export async function currentMigrationVersion(session: SqlSession): Promise<number> {
  const rows = await session.select<{ version: number | null }>(
    'SELECT MAX(version) AS version FROM _migrations',
  );
  return Number(rows[0]?.version ?? 0);
}

async function applyEntry(session: SqlSession, entry: LegacyMigration): Promise<void> {
  const apply = () =>
    session.transaction(async (tx) => {
      const db = withTolerantColumnAdditions(tx);
      if (typeof entry.run === 'string') await runScript(db, entry.run);
      else await entry.run(db);
      await tx.execute(`INSERT INTO _migrations (version, applied_at) VALUES ($1, ${SQL_NOW})`, [
        entry.version,
      ]);
    });
  if (!entry.foreignKeysOff) return apply();
  await session.execute('PRAGMA foreign_keys=OFF');
  try {
    await apply();
  } finally {
    await session.execute('PRAGMA foreign_keys=ON');
  }
}

/** Runs the repairs, then every entry above the recorded version, each in its own transaction. */
export async function runLegacyMigrations(
  session: SqlSession,
  migrations: readonly LegacyMigration[] = LEGACY_MIGRATIONS,
): Promise<void> {
  await session.execute(MIGRATIONS_TABLE_SQL);
  const current = await currentMigrationVersion(session);
  await runRepairs(session, current);
  for (const entry of migrations) {
    if (entry.version > current) await applyEntry(session, entry);
  }
}
