// Davir's own tables: snapshots, the user's actions on cards and the first and last sighting of
// each card. The interface creates them on first use, once per database it opens.
import { getAppDb } from '../data/app-db';
import type { SqlRunner } from '../data/sql-session';

const STATEMENTS = [
  `CREATE TABLE IF NOT EXISTS pulse_snapshots (
     id TEXT PRIMARY KEY, range TEXT NOT NULL, snapshot_json TEXT NOT NULL, created_at TEXT NOT NULL)`,
  'CREATE INDEX IF NOT EXISTS idx_pulse_snapshots_created ON pulse_snapshots(created_at DESC)',
  `CREATE TABLE IF NOT EXISTS pulse_actions (
     id TEXT PRIMARY KEY, target_id TEXT NOT NULL, action TEXT NOT NULL, payload_json TEXT,
     created_at TEXT NOT NULL)`,
  'CREATE INDEX IF NOT EXISTS idx_pulse_actions_target ON pulse_actions(target_id, created_at DESC)',
  `CREATE TABLE IF NOT EXISTS pulse_item_states (
     item_key TEXT PRIMARY KEY, first_seen_at TEXT NOT NULL, last_seen_at TEXT NOT NULL,
     last_source_at TEXT)`,
];

const ready = new WeakMap<SqlRunner, Promise<void>>();

/** The database with Davir's tables in place. */
export async function davirDb(): Promise<SqlRunner> {
  const db = await getAppDb();
  let created = ready.get(db);
  if (!created) {
    created = (async () => {
      for (const statement of STATEMENTS) await db.execute(statement);
    })();
    created.catch(() => ready.delete(db));
    ready.set(db, created);
  }
  await created;
  return db;
}
