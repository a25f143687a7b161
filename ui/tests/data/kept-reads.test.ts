// Reads a turn keeps: read once, read again after this window wrote their table, never kept when
// they failed; what the backend writes is seen by the next turn.
import { describe, expect, it } from 'vitest';
import { getAppDb } from '../../src/data/app-db';
import { KeptReads } from '../../src/data/kept-reads';
import { deleteSetting, getSetting, setSetting } from '../../src/data/settings';
import { localWriteCount, settingTable } from '../../src/data/sql-session';
import { useChatBackend } from '../support/chat-db';

const backend = useChatBackend();

const settingReads = () =>
  backend.calls.filter(
    (call) => call.cmd === 'sqlite_select' && String(call.args.sql).includes('FROM settings'),
  ).length;

describe('kept reads', () => {
  it('read once, again after the window stored a setting, and not after the backend did', async () => {
    await setSetting('mount_allowlist', { blockedPatterns: ['.ssh'] });
    const reads = new KeptReads();
    const read = () => reads.read('allowlist', ['settings'], () => getSetting('mount_allowlist'));
    const before = settingReads();
    expect(await read()).toEqual({ blockedPatterns: ['.ssh'] });
    expect(await read()).toEqual({ blockedPatterns: ['.ssh'] });
    expect(settingReads() - before).toBe(1);

    await setSetting('mount_allowlist', { blockedPatterns: ['.aws'] });
    expect(await read()).toEqual({ blockedPatterns: ['.aws'] });
    expect(settingReads() - before).toBe(2);

    backend.sqlite.run(
      `UPDATE settings SET value = '{"blockedPatterns":[".gnupg"]}' WHERE key = 'mount_allowlist'`,
    );
    expect(await read()).toEqual({ blockedPatterns: ['.aws'] });
    const nextTurn = new KeptReads();
    expect(
      await nextTurn.read('allowlist', ['settings'], () => getSetting('mount_allowlist')),
    ).toEqual({ blockedPatterns: ['.gnupg'] });
  });

  it('keeps a read whose tables another table was written beside', async () => {
    const reads = new KeptReads();
    let loads = 0;
    const read = () => reads.read('rules', ['permission_rules'], async () => ++loads);
    await read();
    await setSetting('context_saver_enabled', true);
    expect(await read()).toBe(1);
  });

  it('keeps a read of one setting while other settings are written', async () => {
    await setSetting('mount_allowlist', { blockedPatterns: ['.ssh'] });
    const reads = new KeptReads();
    const read = () =>
      reads.read('allowlist', [settingTable('mount_allowlist')], () =>
        getSetting('mount_allowlist'),
      );
    const before = settingReads();
    await read();
    await setSetting('composer_draft.c1', 'typing');
    await deleteSetting('composer_draft.c1');
    expect(await read()).toEqual({ blockedPatterns: ['.ssh'] });
    expect(settingReads() - before).toBe(1);

    await setSetting('mount_allowlist', { blockedPatterns: ['.aws'] });
    expect(await read()).toEqual({ blockedPatterns: ['.aws'] });
    await deleteSetting('mount_allowlist');
    expect(await read()).toBeNull();
    expect(settingReads() - before).toBe(3);
  });

  it.each([
    ['INSERT INTO settings (key, value) VALUES ($1, $2)', true],
    [
      'INSERT INTO settings (key, value) VALUES ($1, $2) ON CONFLICT(key) DO UPDATE SET value = excluded.value',
      true,
    ],
    ['DELETE FROM settings WHERE key = $1', true],
    ['INSERT INTO settings (key, value) VALUES ($1, $2), ($3, $4)', false],
    ['DELETE FROM settings WHERE key LIKE $1', false],
    ['UPDATE settings SET value = $2 WHERE key = $1', false],
    ['DELETE FROM settings', false],
  ])('counts %s as a write of the one setting of its first value: %s', async (sql, one) => {
    const db = await getAppDb();
    const counts = () => [
      localWriteCount(settingTable('a.key')),
      localWriteCount(settingTable('other.key')),
      localWriteCount('settings'),
    ];
    const [own, other, table] = counts();
    await db.execute(sql, ['a.key', '"v"', 'b.key', '"w"']).catch(() => undefined);
    expect(counts()).toEqual([own! + 1, one ? other : other! + 1, table! + 1]);
  });

  it('does not keep a failed read', async () => {
    const reads = new KeptReads();
    let loads = 0;
    const read = () =>
      reads.read('flaky', ['settings'], async () => {
        loads += 1;
        if (loads === 1) throw new Error('database is locked');
        return loads;
      });
    await expect(read()).rejects.toThrow('database is locked');
    expect(await read()).toBe(2);
    expect(await read()).toBe(2);
  });

  it.each([
    ['INSERT INTO settings (key, value) VALUES ($1, $2)', 'settings'],
    ['  insert or replace into "permission_rules" (id) VALUES ($1)', 'permission_rules'],
    ['UPDATE sessions SET state_json = $1 WHERE id = $2', 'sessions'],
    ['DELETE FROM conversations WHERE id = $1', 'conversations'],
  ])('counts %s as a write of %s, and of no other table', async (sql, table) => {
    const db = await getAppDb();
    const [written, other] = [localWriteCount(table), localWriteCount('messages')];
    await db.execute(sql, ['x', 'y']).catch(() => undefined);
    expect(localWriteCount(table)).toBe(written + 1);
    expect(localWriteCount('messages')).toBe(other);
  });

  it('counts a statement of no known table as a write of every table', async () => {
    const db = await getAppDb();
    const [settings, sessions] = [localWriteCount('settings'), localWriteCount('sessions')];
    await db.transaction(async (tx) => tx.select('SELECT 1'));
    expect(localWriteCount('settings')).toBe(settings);
    await db.execute('WITH gone AS (SELECT 1) DELETE FROM settings').catch(() => undefined);
    expect(localWriteCount('sessions')).toBe(sessions + 1);
  });
});
