// Schema look-ups and changes that the legacy migrations share.
import type { SqlRunner } from '../sql-session';

export function quoteIdentifier(name: string): string {
  return `"${name.replace(/"/g, '""')}"`;
}

export async function tableExists(db: SqlRunner, table: string): Promise<boolean> {
  const rows = await db.select(
    "SELECT 1 AS found FROM sqlite_master WHERE type = 'table' AND name = $1",
    [table],
  );
  return rows.length > 0;
}

export async function indexExists(db: SqlRunner, index: string): Promise<boolean> {
  const rows = await db.select(
    "SELECT 1 AS found FROM sqlite_master WHERE type = 'index' AND name = $1",
    [index],
  );
  return rows.length > 0;
}

export async function columnNames(db: SqlRunner, table: string): Promise<string[]> {
  const rows = await db.select<{ name: string }>(`PRAGMA table_info(${quoteIdentifier(table)})`);
  return rows.map((row) => row.name);
}

export async function columnExists(db: SqlRunner, table: string, column: string): Promise<boolean> {
  return (await columnNames(db, table)).includes(column);
}

/**
 * Adds `column` (with its definition) unless the table has it already; an addition that still
 * reports the column as a duplicate counts as done.
 */
export async function addColumnIfMissing(
  db: SqlRunner,
  table: string,
  column: string,
  definition: string,
): Promise<void> {
  if (await columnExists(db, table, column)) return;
  try {
    await db.execute(`ALTER TABLE ${quoteIdentifier(table)} ADD COLUMN ${column} ${definition}`);
  } catch (error) {
    const text = error instanceof Error ? error.message : String(error);
    if (!text.includes(`duplicate column name: ${column}`)) throw error;
  }
}

const columnAddition =
  /^ALTER\s+TABLE\s+("?)(\w+)\1\s+ADD\s+(?:COLUMN\s+)?("?)(\w+)\3(?:\s+([\s\S]*))?$/i;

/**
 * `db` with every "ALTER TABLE … ADD COLUMN" made tolerant: a column that exists already counts
 * as added, so an entry whose change an older run left behind still completes.
 */
export function withTolerantColumnAdditions(db: SqlRunner): SqlRunner {
  return {
    async execute(sql, values) {
      const addition = columnAddition.exec(sql.trim());
      if (!addition) return db.execute(sql, values);
      const [, , table = '', , column = '', definition = ''] = addition;
      await addColumnIfMissing(db, table, column, definition);
      return { rowsAffected: 0, lastInsertId: 0 };
    },
    select: (sql, values) => db.select(sql, values),
  };
}

/** The statements of a script: split at every ";", trimmed, empty pieces dropped. */
export function splitScript(script: string): string[] {
  return script
    .split(';')
    .map((statement) => statement.trim())
    .filter((statement) => statement !== '');
}

export async function runScript(db: SqlRunner, script: string): Promise<void> {
  for (const statement of splitScript(script)) await db.execute(statement);
}
