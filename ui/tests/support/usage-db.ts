// A real SQLite (sql.js) holding the usage tables exactly as the backend's fresh schema defines them.
import initSqlJs, { type Database, type SqlValue } from 'sql.js';
import type { UsageSql, UsageTransactions } from '../../src/models/tasks/usage-events';
import { freshSchemaSource } from './backend-schema';

const SQL = await initSqlJs();

function statementsFor(table: string): string[] {
  const create = new RegExp(`CREATE TABLE ${table} \\([\\s\\S]*?\\n\\);`).exec(freshSchemaSource);
  if (!create) throw new Error(`The fresh schema has no table ${table}`);
  const indexes =
    freshSchemaSource.match(new RegExp(`CREATE (UNIQUE )?INDEX \\w+ ON ${table}\\(.*;`, 'g')) ?? [];
  return [create[0], ...indexes];
}

const bind = (value: unknown): SqlValue =>
  value === undefined || value === null
    ? null
    : typeof value === 'boolean'
      ? value
        ? 1
        : 0
      : (value as SqlValue);

export interface UsageTestDb extends UsageSql, UsageTransactions {
  raw: Database;
  rows(table: string): Record<string, unknown>[];
}

export function openUsageTestDb(): UsageTestDb {
  const raw = new SQL.Database();
  for (const table of ['model_usage_events', 'tool_call_usage_events']) {
    for (const statement of statementsFor(table)) raw.run(statement);
  }
  const execute = async (sql: string, values: readonly unknown[] = []) =>
    raw.run(sql, values.map(bind));
  return {
    raw,
    execute,
    async transaction(work) {
      raw.run('BEGIN IMMEDIATE');
      try {
        const result = await work({ execute });
        raw.run('COMMIT');
        return result;
      } catch (error) {
        raw.run('ROLLBACK');
        throw error;
      }
    },
    rows(table) {
      const statement = raw.prepare(`SELECT * FROM ${table} ORDER BY rowid`);
      const rows: Record<string, unknown>[] = [];
      while (statement.step()) rows.push(statement.getAsObject());
      statement.free();
      return rows;
    },
  };
}
