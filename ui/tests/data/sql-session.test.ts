import { beforeEach, describe, expect, it } from 'vitest';
import { openSqlSession, runInTransaction, type SqlSession } from '../../src/data/sql-session';
import { StatementGate } from '../../src/data/statement-gate';
import { type FakeBridge, installFakeBridge } from '../support/fake-bridge';

let backend: FakeBridge;
let gate: StatementGate;
let session: SqlSession;

beforeEach(async () => {
  backend = installFakeBridge();
  gate = new StatementGate();
  session = await openSqlSession('sqlite:vesk-tarn.db', 'app-db', gate);
  backend.sqlite.run('CREATE TABLE notes (id INTEGER PRIMARY KEY, text TEXT NOT NULL)');
});

const texts = () => backend.sqlite.query('SELECT text FROM notes ORDER BY id').map((row) => row.text);
const sqlSent = () => backend.callsOf('sqlite_execute').map((args) => args.sql);

describe('the SQL session', () => {
  it('opens with the path and the replacement key and sends values in order', async () => {
    expect(backend.callsOf('sqlite_open')).toEqual([
      { path: 'sqlite:vesk-tarn.db', staleSessionReplacementKey: 'app-db' },
    ]);
    const result = await session.execute('INSERT INTO notes (text) VALUES ($1)', ['a']);
    expect(result).toEqual({ rowsAffected: 1, lastInsertId: 1 });
    expect(await session.select('SELECT id, text FROM notes WHERE text = $1', ['a'])).toEqual([
      { id: 1, text: 'a' },
    ]);
    expect(backend.callsOf('sqlite_select')[0]).toMatchObject({ sessionId: session.id, values: ['a'] });
  });

  it('sends a statement outside a transaction at once, before what was queued after it', async () => {
    const select = session.select('SELECT text FROM notes');
    const execute = session.execute('INSERT INTO notes (text) VALUES ($1)', ['now']);
    // Nothing has yielded yet: a render queued from here would run after both are sent.
    expect(backend.callsOf('sqlite_select')).toHaveLength(1);
    expect(sqlSent()).toEqual(['INSERT INTO notes (text) VALUES ($1)']);
    await Promise.all([select, execute]);
    expect(texts()).toEqual(['now']);
  });

  it('sends close once', async () => {
    await session.close();
    await session.close();
    expect(backend.callsOf('sqlite_close')).toEqual([{ sessionId: session.id }]);
  });
});

/** A transaction that has begun and written "first", held open until released. */
async function holdFirstTransaction() {
  let releaseFirst!: () => void;
  const firstHeld = new Promise<void>((resolve) => (releaseFirst = resolve));
  const first = session.transaction(async (tx) => {
    await tx.execute('INSERT INTO notes (text) VALUES ($1)', ['first']);
    await firstHeld;
  });
  await new Promise((resolve) => setTimeout(resolve, 0));
  return { first, releaseFirst };
}

describe('transactions', () => {
  it('commit the work and return its result', async () => {
    const result = await runInTransaction(session, async (tx) => {
      await tx.execute('INSERT INTO notes (text) VALUES ($1)', ['kept']);
      return 'done';
    });
    expect(result).toBe('done');
    expect(texts()).toEqual(['kept']);
    expect(sqlSent()).toEqual(['BEGIN IMMEDIATE', 'INSERT INTO notes (text) VALUES ($1)', 'COMMIT']);
  });

  it('roll back a failing work and rethrow its error, even when the rollback fails too', async () => {
    const failure = new Error('work failed');
    await expect(
      session.transaction(async (tx) => {
        await tx.execute('INSERT INTO notes (text) VALUES ($1)', ['lost']);
        throw failure;
      }),
    ).rejects.toBe(failure);
    expect(texts()).toEqual([]);
    expect(sqlSent().at(-1)).toBe('ROLLBACK');

    backend.commands.set('sqlite_execute', (args) => {
      if (args.sql === 'ROLLBACK') throw 'cannot roll back';
      return { rowsAffected: 0, lastInsertId: 0 };
    });
    await expect(session.transaction(async () => Promise.reject(failure))).rejects.toBe(failure);
  });

  it('run one at a time, and a foreign statement waits for the COMMIT', async () => {
    const { first, releaseFirst } = await holdFirstTransaction();
    const second = session.transaction(async (tx) => {
      await tx.execute('INSERT INTO notes (text) VALUES ($1)', ['second']);
    });
    const foreign = session.execute('INSERT INTO notes (text) VALUES ($1)', ['outside']);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(sqlSent()).toEqual(['BEGIN IMMEDIATE', 'INSERT INTO notes (text) VALUES ($1)']);
    releaseFirst();
    await Promise.all([first, second, foreign]);
    const sent = sqlSent();
    expect(sent.indexOf('COMMIT')).toBeLessThan(sent.lastIndexOf('BEGIN IMMEDIATE'));
    expect(texts()[0]).toBe('first');
    expect(texts()).toEqual(expect.arrayContaining(['second', 'outside']));
  });

  it('never take in a foreign statement that waited while they began', async () => {
    const { first, releaseFirst } = await holdFirstTransaction();
    const foreign = session.execute('INSERT INTO notes (text) VALUES ($1)', ['outside']);
    const second = session.transaction(async (tx) => {
      await tx.execute('INSERT INTO notes (text) VALUES ($1)', ['second']);
    });
    releaseFirst();
    await Promise.all([first, second, foreign]);
    // Sent between the second one's BEGIN and COMMIT, it would be committed or rolled back with
    // work not its own.
    const sent = backend
      .callsOf('sqlite_execute')
      .map((args) => String((args.values as unknown[])[0] ?? args.sql));
    const begun = sent.lastIndexOf('BEGIN IMMEDIATE');
    expect(sent.slice(begun)).toEqual(['BEGIN IMMEDIATE', 'second', 'COMMIT']);
    expect(sent).toContain('outside');
  });

  it('hold off a write pause until they end, and wait for one to end before they begin', async () => {
    const { first, releaseFirst } = await holdFirstTransaction();
    let paused = false;
    const pause = gate.beginPause().then(() => (paused = true));
    await new Promise((resolve) => setTimeout(resolve, 0));
    // Begun, it holds the write lock: the paused writer would wait on it.
    expect(paused).toBe(false);
    releaseFirst();
    await pause;
    await first;
    expect(sqlSent()).toEqual(['BEGIN IMMEDIATE', 'INSERT INTO notes (text) VALUES ($1)', 'COMMIT']);

    const next = session.transaction((tx) => tx.execute('INSERT INTO notes (text) VALUES ($1)', ['next']));
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(sqlSent()).toHaveLength(3);
    gate.endPause();
    await next;
    expect(texts()).toEqual(['first', 'next']);
  });

  it('pass the statement gate: a write pause holds their statements', async () => {
    await gate.beginPause();
    const insert = session.execute('INSERT INTO notes (text) VALUES ($1)', ['later']);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(sqlSent()).toEqual([]);
    gate.endPause();
    await insert;
    expect(texts()).toEqual(['later']);
  });
});
