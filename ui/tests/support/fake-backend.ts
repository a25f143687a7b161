// A stand-in for the injected bridge: answers commands like the backend, with SQL sessions on an
// in-memory SQLite (sql.js) per database path. Tests add or replace commands as they need.
import initSqlJs, { type Database } from 'sql.js';
import { sqlParameters } from './sql-values';

const SQL = await initSqlJs();

type Command = (args: Record<string, unknown>) => unknown;

export interface Call {
  cmd: string;
  args: Record<string, unknown>;
}

function rowValue(value: unknown): unknown {
  return value instanceof Uint8Array ? [...value] : value;
}

// This SQLite build has no FTS5; FTS4 takes the same column list.
function adaptSql(sql: string): string {
  return sql.replace(/USING\s+fts5\s*\(/gi, 'USING fts4(');
}

export class FakeBackend implements TarnIpc {
  calls: Call[] = [];
  commands = new Map<string, Command>();
  databases = new Map<string, Database>();
  secrets = new Map<string, string>();
  private sessions = new Map<string, Database>();
  private nextSession = 1;

  constructor() {
    this.commands.set('sqlite_open', (args) => this.open(String(args.path)));
    this.commands.set('sqlite_select', (args) => this.select(args));
    this.commands.set('sqlite_execute', (args) => this.execute(args));
    this.commands.set('sqlite_close', (args) => {
      this.sessions.delete(String(args.sessionId));
      return null;
    });
    this.commands.set('app_db_prepare', () => ({
      currentVersion: 77,
      legacyMigrationsRequired: false,
      freshBaselineApplied: false,
      appliedMigrations: [],
    }));
    for (const name of [
      'app_log_event',
      'sync_set_database_ready',
      'sync_set_background_work_enabled',
      'sync_set_database_write_pause',
      'set_mount_allowlist',
    ]) {
      this.commands.set(name, () => null);
    }
    this.commands.set('secret_save', (args) => {
      this.secrets.set(`${args.area}/${args.name}`, String(args.secret));
      return null;
    });
    this.commands.set('secret_load', (args) => this.secrets.get(`${args.area}/${args.name}`) ?? null);
    this.commands.set('secret_delete', (args) => {
      this.secrets.delete(`${args.area}/${args.name}`);
      return null;
    });
  }

  /** The database behind a path, made on first use. */
  database(path = 'sqlite:vesk-tarn.db'): Database {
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

  callsOf(cmd: string): Record<string, unknown>[] {
    return this.calls.filter((call) => call.cmd === cmd).map((call) => call.args);
  }

  invoke(cmd: string, args: unknown = {}): Promise<unknown> {
    const record = (args ?? {}) as Record<string, unknown>;
    this.calls.push({ cmd, args: record });
    const command = this.commands.get(cmd);
    if (!command) return Promise.reject(`Command ${cmd} not found`);
    try {
      return Promise.resolve(command(record));
    } catch (error) {
      return Promise.reject(error instanceof Error ? error.message : error);
    }
  }

  transformCallback(): number {
    return 0;
  }

  unregisterCallback(): void {}

  private open(path: string) {
    const sessionId = `session-${this.nextSession++}`;
    this.sessions.set(sessionId, this.database(path));
    return { sessionId };
  }

  private session(args: Record<string, unknown>): Database {
    const db = this.sessions.get(String(args.sessionId));
    if (!db) throw new Error(`SQLite session ${String(args.sessionId)} not found`);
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
    return this.selectRows(this.session(args), String(args.sql), (args.values as unknown[]) ?? []);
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
      throw `Failed to execute SQLite statement: ${error instanceof Error ? error.message : String(error)}`;
    }
    const rowsAffected = db.getRowsModified();
    const lastInsertId = Number(db.exec('SELECT last_insert_rowid()')[0]?.values[0]?.[0] ?? 0);
    return { rowsAffected, lastInsertId };
  }
}

/** Installs a fresh fake bridge into the page and returns it. */
export function installFakeBackend(): FakeBackend {
  const backend = new FakeBackend();
  window.__TARN_IPC__ = backend;
  return backend;
}
