// A real SQLite (sql.js) with the application's own table definitions for the model side,
// connected the way start-up connects the data store.

import initSqlJs, { type Database, type SqlValue } from 'sql.js';
import {
  connectModelsData,
  type ModelsDb,
  type SqlRunner,
  type SqlValues,
} from '../../src/models/data-access';
import { freshSchemaSource } from './backend-schema';
import { sqlParameters } from './sql-values';

const SQL = await initSqlJs();

/** The CREATE TABLE statement of a table, as the backend's fresh schema has it. */
function tableDefinition(table: string): string {
  const match = new RegExp(`CREATE TABLE ${table} \\([\\s\\S]*?\\n\\);`).exec(freshSchemaSource);
  if (!match) throw new Error(`The fresh schema has no table ${table}`);
  return match[0];
}

const TABLES = ['providers', 'provider_custom_models', 'managed_services', 'settings'];

export interface TestModelsDb extends ModelsDb {
  raw: Database;
  /** Every statement run, in order. */
  statements: string[];
  /** Makes the next statement whose text contains this fail. */
  failNext(fragment: string): void;
}

export function openModelsTestDb(): TestModelsDb {
  const raw = new SQL.Database();
  raw.run('PRAGMA foreign_keys=ON');
  for (const table of TABLES) raw.run(tableDefinition(table));
  const statements: string[] = [];
  let failing: string | null = null;

  const check = (sql: string) => {
    statements.push(sql);
    if (failing !== null && sql.includes(failing)) {
      failing = null;
      throw new Error('database is locked');
    }
  };
  const runner: SqlRunner = {
    async execute(sql: string, values: SqlValues = []) {
      check(sql);
      raw.run(sql, sqlParameters(sql, values));
      return { rowsAffected: raw.getRowsModified(), lastInsertId: 0 };
    },
    async select<T>(sql: string, values: SqlValues = []) {
      check(sql);
      const statement = raw.prepare(sql, sqlParameters(sql, values));
      const rows: T[] = [];
      while (statement.step()) rows.push(statement.getAsObject() as T);
      statement.free();
      return rows;
    },
  } as SqlRunner;

  let tail = Promise.resolve();
  return {
    ...runner,
    raw,
    statements,
    failNext(fragment) {
      failing = fragment;
    },
    async transaction(work) {
      const previous = tail;
      let release = () => {};
      tail = new Promise((resolve) => (release = resolve));
      await previous;
      try {
        await runner.execute('BEGIN IMMEDIATE');
        try {
          const result = await work(runner);
          await runner.execute('COMMIT');
          return result;
        } catch (error) {
          raw.run('ROLLBACK');
          throw error;
        }
      } finally {
        release();
      }
    },
  };
}

/** The rows a query answers, as objects keyed by column. */
export function rows(
  db: TestModelsDb,
  sql: string,
  values: SqlValue[] = [],
): Record<string, SqlValue>[] {
  const [result] = db.raw.exec(sql, values);
  if (!result) return [];
  return result.values.map((row) =>
    Object.fromEntries(result.columns.map((column, i) => [column, row[i] ?? null])),
  );
}

/** Connects a fresh database to the model side; settings are read and written as JSON text. */
export function connectTestModelsData(db: TestModelsDb): void {
  connectModelsData({
    db: async () => db,
    async getSetting<T>(key: string) {
      const [row] = await db.select<{ value: string }>(
        'SELECT value FROM settings WHERE key = $1',
        [key],
      );
      return row ? (JSON.parse(row.value) as T) : null;
    },
    async setSetting(key, value) {
      await db.execute(
        'INSERT INTO settings (key, value) VALUES ($1, $2) ON CONFLICT(key) DO UPDATE SET value = excluded.value',
        [key, JSON.stringify(value)],
      );
    },
  });
}
