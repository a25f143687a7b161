// One SQL session of the backend's bridge, with the statement gate and serial transactions.
import { invoke } from '../lib/backend';
import { StatementGate } from './statement-gate';

export type SqlValues = readonly unknown[];
export type Row = Record<string, unknown>;

export interface ExecuteResult {
  rowsAffected: number;
  lastInsertId: number;
}

/** Runs statements: a session outside transactions, or the handle of one transaction. */
export interface SqlRunner {
  execute(sql: string, values?: SqlValues): Promise<ExecuteResult>;
  select<T extends Row = Row>(sql: string, values?: SqlValues): Promise<T[]>;
}

// Statements that change a table name it first; transaction control and pragmas change none.
const TABLE_WRITE = new RegExp(
  String.raw`^\s*(?:INSERT(?:\s+OR\s+\w+)?\s+INTO|REPLACE\s+INTO|UPDATE(?:\s+OR\s+\w+)?|` +
    String.raw`DELETE\s+FROM)\s+["\x60[]?(\w+)`,
  'i',
);
const NO_WRITE = /^\s*(?:BEGIN|COMMIT|END|ROLLBACK|SAVEPOINT|RELEASE|PRAGMA|SELECT)\b/i;

// Statements that store or remove the one setting named by their first value.
const ONE_SETTING_WRITE = new RegExp(
  String.raw`^\s*(?:INSERT\s+INTO\s+settings\s*\(\s*key\s*,\s*value\s*\)\s*VALUES\s*` +
    String.raw`\(\s*\$1\s*,\s*\$2\s*\)\s*(?:ON\s+CONFLICT\s*\(\s*key\s*\)\s*DO\s+UPDATE\s+SET\s+` +
    String.raw`value\s*=\s*excluded\.value\s*)?|DELETE\s+FROM\s+settings\s+WHERE\s+key\s*=\s*\$1\s*)$`,
  'i',
);
const SETTING_PREFIX = 'settings/';

const tableWrites = new Map<string, number>();
/** Bumped by a statement whose table is not known: it may have changed any. */
let anyTableWrites = 0;
/** Bumped by every write of one setting: each is a write of the settings table too. */
let oneSettingWrites = 0;

const bump = (name: string) => tableWrites.set(name, (tableWrites.get(name) ?? 0) + 1);

function noteWrite(sql: string, values: SqlValues, viaExecute: boolean): void {
  const table = TABLE_WRITE.exec(sql)?.[1]?.toLowerCase();
  const key = values[0];
  if (table === 'settings' && typeof key === 'string' && ONE_SETTING_WRITE.test(sql)) {
    bump(settingTable(key));
    oneSettingWrites += 1;
  } else if (table !== undefined) bump(table);
  else if (viaExecute && !NO_WRITE.test(sql)) anyTableWrites += 1;
}

/** What a read of the setting `key` depends on: the writes of other settings leave it alone. */
export function settingTable(key: string): string {
  return `${SETTING_PREFIX}${key}`;
}

/**
 * Grows with every statement this page has sent that may change `table` (or the one setting of
 * a `settingTable`), counted when it is sent: a read sent later runs after it.
 */
export function localWriteCount(table: string): number {
  if (table.startsWith(SETTING_PREFIX)) {
    return (tableWrites.get(table) ?? 0) + (tableWrites.get('settings') ?? 0) + anyTableWrites;
  }
  const name = table.toLowerCase();
  const own = (tableWrites.get(name) ?? 0) + anyTableWrites;
  return name === 'settings' ? own + oneSettingWrites : own;
}

interface RunningTransaction {
  token: number;
  ended: Promise<void>;
}

export class SqlSession implements SqlRunner {
  private closed = false;
  private running: RunningTransaction | null = null;
  private transactionTail: Promise<void> = Promise.resolve();
  private nextToken = 1;

  constructor(
    readonly id: string,
    readonly path: string,
    private readonly gate: StatementGate,
  ) {}

  execute(sql: string, values: SqlValues = []): Promise<ExecuteResult> {
    return this.executeAs(undefined, sql, values);
  }

  select<T extends Row = Row>(sql: string, values: SqlValues = []): Promise<T[]> {
    return this.selectAs<T>(undefined, sql, values);
  }

  /**
   * Runs `work` between "BEGIN IMMEDIATE" and "COMMIT", after any other transaction has ended;
   * a failing work is rolled back and its error rethrown. The whole transaction passes the gate
   * as one statement: it holds the database's write lock from its BEGIN on, so a write pause
   * that began between its statements would leave the paused writer waiting on that lock.
   */
  async transaction<T>(work: (tx: SqlRunner) => Promise<T>): Promise<T> {
    const previous = this.transactionTail;
    let release = () => {};
    const ended = new Promise<void>((resolve) => (release = resolve));
    this.transactionTail = previous.then(() => ended);
    await previous;
    try {
      return await this.gate.run(() => this.runTransaction(ended, work));
    } finally {
      release();
    }
  }

  async close(): Promise<void> {
    if (this.closed) return;
    this.closed = true;
    await invoke('sqlite_close', { sessionId: this.id });
  }

  private executeAs(
    token: number | undefined,
    sql: string,
    values: SqlValues = [],
  ): Promise<ExecuteResult> {
    noteWrite(sql, values, true);
    return this.inTurn(token, () => invoke('sqlite_execute', { sessionId: this.id, sql, values }));
  }

  private selectAs<T extends Row>(
    token: number | undefined,
    sql: string,
    values: SqlValues,
  ): Promise<T[]> {
    noteWrite(sql, values, false);
    // The caller names the shape of its rows.
    return this.inTurn(token, () =>
      invoke('sqlite_select', { sessionId: this.id, sql, values }),
    ) as Promise<T[]>;
  }

  private async runTransaction<T>(ended: Promise<void>, work: (tx: SqlRunner) => Promise<T>): Promise<T> {
    const token = this.nextToken++;
    this.running = { token, ended };
    try {
      await this.executeAs(token, 'BEGIN IMMEDIATE');
      const tx: SqlRunner = {
        execute: (sql, values = []) => this.executeAs(token, sql, values),
        select: <R extends Row = Row>(sql: string, values: SqlValues = []) =>
          this.selectAs<R>(token, sql, values),
      };
      try {
        const result = await work(tx);
        await this.executeAs(token, 'COMMIT');
        return result;
      } catch (error) {
        await this.executeAs(token, 'ROLLBACK').catch(() => undefined);
        throw error;
      }
    } finally {
      this.running = null;
    }
  }

  // A statement of the running transaction is sent at once: the transaction passed the gate.
  // Any other waits until that transaction has ended, and while the gate is paused. It is sent in
  // the same step as the check that it need not wait: between the two, another transaction could
  // begin and take it in. One that need not wait is sent at once: a render the page queued
  // meanwhile runs after it is sent.
  private async inTurn<T>(token: number | undefined, statement: () => Promise<T>): Promise<T> {
    if (token !== undefined && this.running?.token === token) return statement();
    while (this.mustWait(token) || this.gate.paused) {
      await (this.mustWait(token) ? this.running?.ended : this.gate.resumed());
    }
    return this.gate.run(statement);
  }

  private mustWait(token: number | undefined): boolean {
    return this.running !== null && this.running.token !== token;
  }
}

/** Opens a session; `replacementKey` makes the backend drop older sessions opened with it. */
export async function openSqlSession(
  path: string,
  replacementKey: string,
  gate: StatementGate,
): Promise<SqlSession> {
  const { sessionId } = await invoke('sqlite_open', {
    path,
    staleSessionReplacementKey: replacementKey,
  });
  return new SqlSession(sessionId, path, gate);
}

/** Runs `work` in a transaction of `session`. */
export function runInTransaction<T>(
  session: SqlSession,
  work: (tx: SqlRunner) => Promise<T>,
): Promise<T> {
  return session.transaction(work);
}

interface SqlStatement {
  sessionId: string;
  sql: string;
  values: SqlValues;
}

declare module '../lib/commands' {
  interface BackendCommands {
    sqlite_open: {
      args: { path: string; staleSessionReplacementKey: string };
      result: { sessionId: string };
    };
    sqlite_execute: { args: SqlStatement; result: ExecuteResult };
    sqlite_select: { args: SqlStatement; result: Row[] };
    sqlite_close: { args: { sessionId: string }; result: void };
  }
}
