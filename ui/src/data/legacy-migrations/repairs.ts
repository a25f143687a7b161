// Repairs of databases that an interrupted or partial older run left inconsistent; each applies
// only from the recorded version on.
import type { SqlRunner } from '../sql-session';
import { addOutboxColumns, addPlaybookModelColumns, allowQueuedDeliveryAttempts } from './entries-middle';
import { repairSessions } from './sessions-introduction';

export async function runRepairs(db: SqlRunner, currentVersion: number): Promise<void> {
  if (currentVersion >= 20) await repairSessions(db, currentVersion);
  if (currentVersion >= 38) {
    await addPlaybookModelColumns(db);
    await addOutboxColumns(db, currentVersion);
  }
  if (currentVersion >= 43) await allowQueuedDeliveryAttempts(db);
  if (currentVersion >= 67) await db.execute('DROP TABLE IF EXISTS task_folder_grants');
}
