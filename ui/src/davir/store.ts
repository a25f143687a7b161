// Reading and writing Davir's tables.
import type { SqlRunner } from '../data/sql-session';
import type { PulseCard, PulseSnapshot } from './snapshot-types';
import type { PulseActionKind, StoredAction } from './user-actions';

export async function newestSnapshot(db: SqlRunner): Promise<PulseSnapshot | null> {
  const [row] = await db.select<{ snapshot_json: string }>(
    'SELECT snapshot_json FROM pulse_snapshots ORDER BY created_at DESC LIMIT 1',
  );
  if (!row) return null;
  try {
    const value = JSON.parse(row.snapshot_json) as PulseSnapshot;
    return value && Array.isArray(value.cards) ? value : null;
  } catch {
    return null;
  }
}

export async function storeSnapshot(db: SqlRunner, snapshot: PulseSnapshot): Promise<void> {
  await db.execute(
    'INSERT INTO pulse_snapshots (id, range, snapshot_json, created_at) VALUES ($1, $2, $3, $4)',
    [snapshot.id, snapshot.range, JSON.stringify(snapshot), snapshot.generatedAt],
  );
}

/** Every recorded action, newest first. */
export async function listActions(db: SqlRunner): Promise<StoredAction[]> {
  const rows = await db.select<{ target_id: string; action: string; payload_json: string | null; created_at: string }>(
    'SELECT target_id, action, payload_json, created_at FROM pulse_actions ORDER BY created_at DESC, rowid DESC',
  );
  return rows.map((row) => {
    let payload: StoredAction['payload'] = null;
    try {
      payload = row.payload_json ? (JSON.parse(row.payload_json) as StoredAction['payload']) : null;
    } catch {
      payload = null;
    }
    return { targetId: row.target_id, action: row.action as PulseActionKind, payload, createdAt: row.created_at };
  });
}

export async function recordAction(
  db: SqlRunner,
  action: Omit<StoredAction, 'createdAt'>,
  now: Date,
): Promise<void> {
  await db.execute(
    'INSERT INTO pulse_actions (id, target_id, action, payload_json, created_at) VALUES ($1, $2, $3, $4, $5)',
    [crypto.randomUUID(), action.targetId, action.action, action.payload ? JSON.stringify(action.payload) : null, now.toISOString()],
  );
}

/** Marks each card new, updated or ongoing and records that it was seen at `generatedAt`. */
export async function trackItemStates(db: SqlRunner, cards: readonly PulseCard[], generatedAt: string): Promise<PulseCard[]> {
  const tracked: PulseCard[] = [];
  for (const card of cards) {
    const [row] = await db.select<{ first_seen_at: string; last_source_at: string | null }>(
      'SELECT first_seen_at, last_source_at FROM pulse_item_states WHERE item_key = $1',
      [card.stableKey],
    );
    const freshness = !row ? 'new' : card.lastSourceAt > (row.last_source_at ?? '') ? 'updated' : 'ongoing';
    const firstSeenAt = row?.first_seen_at ?? generatedAt;
    const lastSource = row?.last_source_at && row.last_source_at > card.lastSourceAt ? row.last_source_at : card.lastSourceAt;
    await db.execute(
      `INSERT INTO pulse_item_states (item_key, first_seen_at, last_seen_at, last_source_at) VALUES ($1, $2, $3, $4)
       ON CONFLICT(item_key) DO UPDATE SET last_seen_at = excluded.last_seen_at, last_source_at = excluded.last_source_at`,
      [card.stableKey, firstSeenAt, generatedAt, lastSource],
    );
    tracked.push({ ...card, freshness, firstSeenAt });
  }
  return tracked;
}
