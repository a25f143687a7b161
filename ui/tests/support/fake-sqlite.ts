// The backend's SQL sessions for the fake bridge, on an in-memory SQLite (sql.js) per database
// path. Tests also reach the databases directly, outside any session.
import initSqlJs, { type Database } from 'sql.js';
import type { CommandHandlers } from './fake-bridge';
import { sqlParameters } from './sql-values';

const SQL = await initSqlJs();

// The application database's path, as the interface opens it.
const APP_DB_PATH = 'sqlite:vesk-tarn.db';

function rowValue(value: unknown): unknown {
  return value instanceof Uint8Array ? [...value] : value;
}

// This SQLite build has no FTS5; FTS4 takes the same column list.
function adaptSql(sql: string): string {
  return sql.replace(/USING\s+fts5\s*\(/gi, 'USING fts4(');
}

// The backend rejects with the text of a failure.
function failureText(error: unknown): unknown {
  return error instanceof Error ? error.message : error;
}

export class FakeSqlite {
  private readonly databases = new Map<string, Database>();
  private readonly sessions = new Map<string, Database>();
  private nextSession = 1;

  /** Answers the backend's `sqlite_*` commands. */
  addTo(commands: CommandHandlers): void {
    commands.set('sqlite_open', (args) => this.open(String(args.path)));
    commands.set('sqlite_select', (args) => this.select(args));
    commands.set('sqlite_execute', (args) => this.execute(args));
    commands.set('sqlite_close', (args) => {
      this.sessions.delete(String(args.sessionId));
      return null;
    });
  }

  /** The database behind a path, made on first use. */
  database(path = APP_DB_PATH): Database {
    let db = this.databases.get(path);
    if (!db) {
      db = new SQL.Database();
      this.databases.set(path, db);
    }
    return db;
  }

  /** Runs SQL on a database directly, outside any session. */
  run(sql: string, path?: string): void {
    this.database(path).exec(adaptSql(sql));
  }

  query(sql: string, values: unknown[] = [], path?: string): Record<string, unknown>[] {
    return this.selectRows(this.database(path), sql, values);
  }

  private open(path: string) {
    const sessionId = `session-${this.nextSession++}`;
    this.sessions.set(sessionId, this.database(path));
    return { sessionId };
  }

  private session(args: Record<string, unknown>): Database {
    const db = this.sessions.get(String(args.sessionId));
    if (!db) throw `SQLite session ${String(args.sessionId)} not found`;
    return db;
  }

  private selectRows(db: Database, sql: string, values: unknown[]) {
    const statement = db.prepare(adaptSql(sql));
    try {
      statement.bind(sqlParameters(sql, values));
      const rows: Record<string, unknown>[] = [];
      while (statement.step()) {
        const row = statement.getAsObject();
        const sorted: Record<string, unknown> = {};
        for (const key of Object.keys(row).sort()) sorted[key] = rowValue(row[key]);
        rows.push(sorted);
      }
      return rows;
    } finally {
      statement.free();
    }
  }

  private select(args: Record<string, unknown>) {
    const db = this.session(args);
    try {
      return this.selectRows(db, String(args.sql), (args.values as unknown[]) ?? []);
    } catch (error) {
      throw failureText(error);
    }
  }

  private execute(args: Record<string, unknown>) {
    const db = this.session(args);
    try {
      const statement = db.prepare(adaptSql(String(args.sql)));
      try {
        statement.bind(sqlParameters(String(args.sql), (args.values as unknown[]) ?? []));
        while (statement.step()) {
          // Rows of an executed statement are dropped.
        }
      } finally {
        statement.free();
      }
    } catch (error) {
      throw `Failed to execute SQLite statement: ${String(failureText(error))}`;
    }
    const rowsAffected = db.getRowsModified();
    const lastInsertId = Number(db.exec('SELECT last_insert_rowid()')[0]?.values[0]?.[0] ?? 0);
    return { rowsAffected, lastInsertId };
  }
}
