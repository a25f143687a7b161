// Rebuilding tables whose checks changed: the old rows move through a "<table>_old" copy.
import type { SqlRunner } from '../sql-session';
import { columnNames, quoteIdentifier, tableExists } from './schema-helpers';

export interface RebuiltTable {
  name: string;
  /** CREATE TABLE of the new shape, for the table `name`. */
  create: string;
  /** Index names to drop first; `createIndexes` makes them again. */
  indexNames: string[];
  createIndexes: string[];
}

/**
 * Rebuilds the tables together: their indexes are dropped; each current table becomes
 * "<name>_old" (or, when such a leftover exists already, the current one is dropped and the
 * leftover copied from); the new tables and indexes are made; every row is copied over the
 * columns both shapes share; the "_old" tables are dropped.
 */
export async function rebuildTables(db: SqlRunner, tables: readonly RebuiltTable[]): Promise<void> {
  for (const table of tables) {
    for (const index of table.indexNames) await db.execute(`DROP INDEX IF EXISTS ${index}`);
    const old = `${table.name}_old`;
    if (await tableExists(db, old)) {
      await db.execute(`DROP TABLE IF EXISTS ${quoteIdentifier(table.name)}`);
    } else {
      await db.execute(`ALTER TABLE ${quoteIdentifier(table.name)} RENAME TO ${quoteIdentifier(old)}`);
    }
  }
  for (const table of tables) {
    await db.execute(table.create);
    for (const index of table.createIndexes) await db.execute(index);
  }
  for (const table of tables) {
    const old = `${table.name}_old`;
    const oldColumns = new Set(await columnNames(db, old));
    const shared = (await columnNames(db, table.name)).filter((column) => oldColumns.has(column));
    const list = shared.map(quoteIdentifier).join(', ');
    await db.execute(
      `INSERT INTO ${quoteIdentifier(table.name)} (${list}) SELECT ${list} FROM ${quoteIdentifier(old)}`,
    );
  }
  for (const table of [...tables].reverse()) {
    await db.execute(`DROP TABLE ${quoteIdentifier(`${table.name}_old`)}`);
  }
}

/**
 * Replaces a table that other tables reference: a new table is filled from the current one over
 * their shared columns, the current one dropped and the new one renamed, so references by name
 * stay valid. Run with foreign keys off.
 */
export async function replaceTable(
  db: SqlRunner,
  name: string,
  createAs: (table: string) => string,
  fill?: (db: SqlRunner, newTable: string) => Promise<void>,
): Promise<void> {
  const fresh = `${name}_rebuilt`;
  await db.execute(`DROP TABLE IF EXISTS ${quoteIdentifier(fresh)}`);
  await db.execute(createAs(fresh));
  if (fill) {
    await fill(db, fresh);
  } else {
    const oldColumns = new Set(await columnNames(db, name));
    const shared = (await columnNames(db, fresh)).filter((column) => oldColumns.has(column));
    const list = shared.map(quoteIdentifier).join(', ');
    await db.execute(
      `INSERT INTO ${quoteIdentifier(fresh)} (${list}) SELECT ${list} FROM ${quoteIdentifier(name)}`,
    );
  }
  await db.execute(`DROP TABLE ${quoteIdentifier(name)}`);
  await db.execute(`ALTER TABLE ${quoteIdentifier(fresh)} RENAME TO ${quoteIdentifier(name)}`);
}
