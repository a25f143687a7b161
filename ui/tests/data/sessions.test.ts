// Writing session rows: the times every update sets and its failures.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { getAppDb } from '../../src/data/app-db';
import { insertSession, writeSessionState, writeSessionTasks } from '../../src/data/sessions';
import type { SqlRunner } from '../../src/data/sql-session';
import { clearChatTables, installChatBackend } from '../support/chat-db';
import type { FakeBackend } from '../support/fake-backend';

const OLD_TIME = '2020-01-01T00:00:00.000Z';

let backend: FakeBackend;

beforeAll(() => {
  backend = installChatBackend();
});
afterAll(() => {
  delete window.__TARN_IPC__;
});
beforeEach(() => clearChatTables(backend));

const updates: [string, (db: SqlRunner, id: string) => Promise<unknown>][] = [
  ['a state update', (db, id) => writeSessionState(db, id, '{"turnCount":2}')],
  ['a task update', (db, id) => writeSessionTasks(db, id, [])],
];

// Answers every write and never finds the row again.
const rowVanishes: SqlRunner = {
  execute: async () => ({ rowsAffected: 1, lastInsertId: 0 }),
  select: async () => [],
};

describe('updating a session', () => {
  it.each(updates)('%s marks it updated and used now', async (_case, update) => {
    backend.run(`INSERT INTO sessions (id, kind, created_at, updated_at, last_used_at)
      VALUES ('s', 'chat', '${OLD_TIME}', '${OLD_TIME}', '${OLD_TIME}')`);
    await update(await getAppDb(), 's');
    const [row] = backend.query('SELECT created_at, updated_at, last_used_at FROM sessions');
    expect(row?.created_at).toBe(OLD_TIME);
    expect(row?.updated_at).not.toBe(OLD_TIME);
    expect(row?.last_used_at).not.toBe(OLD_TIME);
  });

  it.each(updates)('%s of a missing session fails with its id', async (_case, update) => {
    await expect(update(await getAppDb(), 'gone')).rejects.toThrow('Session gone not found');
  });

  it.each(updates)('%s fails when the row cannot be read back', async (_case, update) => {
    await expect(update(rowVanishes, 's')).rejects.toThrow(
      'Failed to load session s after state update',
    );
  });
});

describe('creating a session', () => {
  it('answers the stored row', async () => {
    const created = await insertSession(await getAppDb(), { id: 's', kind: 'chat' });
    expect(created).toMatchObject({ id: 's', kind: 'chat', status: 'active', stateJson: '{}' });
  });

  it('fails when the row cannot be read back', async () => {
    await expect(insertSession(rowVanishes, { id: 's', kind: 'chat' })).rejects.toThrow(
      'Failed to load session s after creation',
    );
  });
});
