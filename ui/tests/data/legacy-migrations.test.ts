import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { beforeEach, describe, expect, it } from 'vitest';
import { LEGACY_MIGRATIONS } from '../../src/data/legacy-migrations/entries';
import { runLegacyMigrations } from '../../src/data/legacy-migrations/runner';
import { isManagedAgentWorkspace } from '../../src/data/legacy-migrations/workspace-mode';
import { openSqlSession, type SqlSession } from '../../src/data/sql-session';
import { StatementGate } from '../../src/data/statement-gate';
import { FakeBackend, installFakeBackend } from '../support/fake-backend';

let backend: FakeBackend;
let session: SqlSession;

beforeEach(async () => {
  backend = installFakeBackend();
  session = await openSqlSession('sqlite:vesk-tarn.db', 'app-db', new StatementGate());
});

function versions(): number[] {
  return backend.query('SELECT version FROM _migrations ORDER BY version').map((row) => Number(row.version));
}

function columns(table: string, source = backend): string[] {
  return source.query(`PRAGMA table_info("${table}")`).map((row) => String(row.name)).sort();
}

/** Runs the list only up to `version`, as an older build would have left the file. */
async function migrateTo(version: number) {
  await runLegacyMigrations(
    session,
    LEGACY_MIGRATIONS.filter((entry) => entry.version <= version),
  );
}

// The schema the backend gives a new file, read from its source.
function freshInstallSchema(): FakeBackend {
  const file = resolve(process.cwd(), '../src/app_db/migrations/fresh_schema.cpp');
  const source = readFileSync(file, 'utf8');
  const script = /R"sql\(([\s\S]*?)\)sql"/.exec(source)?.[1] ?? '';
  const fresh = new FakeBackend();
  fresh.run(script);
  return fresh;
}

describe('the legacy migration list', () => {
  it('holds versions 1 to 68 without 27 and 51, ascending', () => {
    const listed = LEGACY_MIGRATIONS.map((entry) => entry.version);
    const expected = Array.from({ length: 68 }, (_, index) => index + 1).filter(
      (version) => version !== 27 && version !== 51,
    );
    expect(listed).toEqual(expected);
  });

  it('brings an empty file to the columns of the fresh-install schema', async () => {
    await runLegacyMigrations(session);
    const fresh = freshInstallSchema();
    // Added by the backend's own migrations after the legacy chain.
    const backendOnly = new Set(['extension_trigger_dedupe', 'extension_trigger_subscriptions']);
    const freshTables = fresh
      .query("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' AND name NOT LIKE 'memory_pack_fts_%' ORDER BY name")
      .map((row) => String(row.name))
      .filter((name) => !backendOnly.has(name));
    expect(freshTables.length).toBeGreaterThan(40);
    for (const table of freshTables) {
      expect({ table, columns: columns(table) }).toEqual({ table, columns: columns(table, fresh) });
    }
    const indexes = (source: FakeBackend) =>
      source
        .query("SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%' ORDER BY name")
        .map((row) => String(row.name))
        .filter((name) => !name.startsWith('idx_extension_trigger'));
    expect(indexes(backend)).toEqual(indexes(fresh));
    expect(versions()).toEqual(LEGACY_MIGRATIONS.map((entry) => entry.version));
  });
});

describe('resuming a database of an older version', () => {
  it.each([
    [26, 28],
    [50, 52],
  ])('goes on from %i with %i and records no version in between', async (recorded, next) => {
    await migrateTo(recorded);
    await runLegacyMigrations(session);
    const recordedVersions = versions();
    expect(recordedVersions).toContain(next);
    expect(recordedVersions).not.toContain(recorded + 1);
    expect(recordedVersions.at(-1)).toBe(68);
  });

  it.each([
    [1, 'providers', 'default_model TEXT'],
    [33, 'shortcuts', "icon_key TEXT NOT NULL DEFAULT 'slash_square'"],
    [53, 'conversations', 'working_style TEXT'],
    [54, 'conversations', 'folder_id TEXT'],
    [64, 'bots', "workspace_mode TEXT NOT NULL DEFAULT 'managed'"],
  ])(
    'goes on from %i when %s already has the column that a later entry adds',
    async (recorded, table, column) => {
      await migrateTo(recorded);
      backend.run(`ALTER TABLE ${table} ADD COLUMN ${column}`);
      await runLegacyMigrations(session);
      expect(versions().at(-1)).toBe(68);
    },
  );

  it('gives a file recorded at 40 the outbox content column before 41 runs', async () => {
    await migrateTo(40);
    backend.run('ALTER TABLE outbound_channel_messages DROP COLUMN content');
    await runLegacyMigrations(session);
    expect(columns('outbound_channel_messages')).toContain('content');
    expect(versions()).toContain(41);
  });

  it('redoes an incomplete sessions introduction of a file recorded at 21', async () => {
    await migrateTo(21);
    backend.run(`
      INSERT INTO bots (id) VALUES ('agent');
      INSERT INTO conversations (id, bot_id) VALUES ('c-agent', 'agent'), ('c-orphan', 'gone');
      DROP INDEX idx_sessions_one_active_scope;
      DROP INDEX idx_conversations_session_id;`);
    await runLegacyMigrations(session);
    expect(backend.query('SELECT id, kind, bot_id FROM sessions ORDER BY id')).toEqual([
      { bot_id: 'agent', id: 'c-agent', kind: 'bot' },
      { bot_id: null, id: 'c-orphan', kind: 'chat' },
    ]);
    expect(backend.query("SELECT bot_id FROM conversations WHERE id = 'c-orphan'")).toEqual([{ bot_id: null }]);
    const indexes = backend
      .query("SELECT name FROM sqlite_master WHERE name IN ('idx_sessions_one_active_scope', 'idx_conversations_session_id') ORDER BY name")
      .map((row) => row.name);
    expect(indexes).toEqual(['idx_conversations_session_id', 'idx_sessions_one_active_scope']);
  });
});

describe('data carried by the entries', () => {
  it('19 prefixes bare members of groups that a binding uses and keeps the others', async () => {
    await migrateTo(18);
    backend.run(`
      INSERT INTO bots (id) VALUES ('agent');
      INSERT INTO sender_groups (id, name) VALUES ('team', 'Team'), ('solo', 'Solo');
      INSERT INTO sender_group_members (group_id, sender_id) VALUES
        ('team', 'alice'), ('team', 'tg:1:bob'), ('solo', 'carol');
      INSERT INTO bot_bindings (id, bot_id, channel_id, platform, external_chat_id)
        VALUES ('binding', 'agent', 'chan-1', 'Telegram', 'chat-9');
      INSERT INTO bot_binding_sender_groups (binding_id, sender_group_id) VALUES ('binding', 'team');`);
    await migrateTo(19);
    expect(
      backend.query('SELECT group_id, sender_identity FROM sender_group_members ORDER BY group_id, sender_identity'),
    ).toEqual([
      { group_id: 'solo', sender_identity: 'carol' },
      { group_id: 'team', sender_identity: 'telegram:chan-1:alice' },
      { group_id: 'team', sender_identity: 'tg:1:bob' },
    ]);
  });

  it('30 turns a weekly schedule into a cron job with the same id', async () => {
    await migrateTo(29);
    backend.run(`
      INSERT INTO playbook_schedules (id, playbook_id, label, run_kind, cadence, weekday, time_of_day,
        workspace_path, provider_id, model, input_values_json, next_run_at)
      VALUES ('weekly', 'pb', 'Weekly', 'run', 'weekly', 1, '07:05', '/w', 'prov', 'm', '{"a":1}', '2024-01-01T00:00:00.000Z'),
             ('daily', 'pb', 'Daily', 'dry_run', 'daily', NULL, '23:40', NULL, 'prov', 'm', 'not json', '2024-01-01T00:00:00.000Z');`);
    await migrateTo(30);
    const jobs = backend.query(
      'SELECT id, job_kind, resource_kind, resource_id, trigger_kind, cron_expression, timezone, payload_json FROM scheduled_jobs ORDER BY id',
    );
    expect(jobs.map((job) => [job.id, job.cron_expression])).toEqual([
      ['daily', '40 23 * * *'],
      ['weekly', '5 7 * * 1'],
    ]);
    expect(jobs[1]).toMatchObject({
      job_kind: 'playbook',
      resource_kind: 'playbook',
      resource_id: 'pb',
      trigger_kind: 'cron',
      timezone: 'local',
    });
    expect(JSON.parse(String(jobs[1]?.payload_json))).toEqual({
      playbookId: 'pb',
      runKind: 'run',
      workspacePath: '/w',
      providerId: 'prov',
      model: 'm',
      inputValues: { a: 1 },
    });
    expect(JSON.parse(String(jobs[0]?.payload_json)).inputValues).toEqual({});
  });

  it('66 rewrites "date time" values into the ISO form and leaves ISO values alone', async () => {
    await migrateTo(65);
    backend.run(`
      INSERT INTO conversations (id, created_at, updated_at, pinned_at)
      VALUES ('c', '2024-03-04 05:06:07', '2024-03-04T05:06:07.123Z', '2024-03-04 05:06:07.5');`);
    await migrateTo(66);
    expect(backend.query("SELECT created_at, updated_at, pinned_at FROM conversations WHERE id = 'c'")).toEqual([
      {
        created_at: '2024-03-04T05:06:07.000Z',
        pinned_at: '2024-03-04T05:06:07.500Z',
        updated_at: '2024-03-04T05:06:07.123Z',
      },
    ]);
  });

  it('65 keeps the app-made agent folders managed and marks other folders custom', async () => {
    await migrateTo(64);
    backend.run(`
      INSERT INTO bots (id, workspace_path) VALUES
        ('a1', NULL), ('a2', '  '), ('a3', '/home/u/.config/VeskTarn/workspaces/a3'),
        ('a4', 'C:\\Users\\u\\VeskTarn.dev\\workspaces\\a4'), ('a5', '/home/u/projects/site'),
        ('a6', '/home/u/VeskTarn/workspaces/other');`);
    await migrateTo(65);
    expect(backend.query('SELECT id, workspace_mode FROM bots ORDER BY id').map((row) => row.workspace_mode)).toEqual([
      'managed',
      'managed',
      'managed',
      'managed',
      'custom',
      'custom',
    ]);
  });
});

describe('the managed agent workspace of entry 65', () => {
  it.each([
    [null, true],
    ['  ', true],
    ['/home/u/.config/VeskTarn/workspaces/Agent-1', true],
    ['/home/u/.local/share/com.vesk.tarn/workspaces/Agent-1', true],
    ['/home/u/.local/share/COM.VESK.TARN/Workspaces/agent-1', true],
    ['C:\\Users\\u\\vesktarn.DEV\\WORKSPACES\\AGENT-1\\', true],
    ['/home/u/com.vesk.tarn/workspaces/other-agent', false],
    ['/home/u/com.vesk.other/workspaces/Agent-1', false],
    ['/home/u/VeskTarn/chats/Agent-1', false],
    ['workspaces/Agent-1', false],
  ])('%j is managed: %s', (path, managed) => {
    expect(isManagedAgentWorkspace(path, 'Agent-1')).toBe(managed);
  });
});

describe('a failing entry', () => {
  it('is rolled back with its record, keeps the entries before it and resumes after them', async () => {
    const broken = [
      { version: 1, run: 'CREATE TABLE first_table (x)' },
      { version: 2, run: 'CREATE TABLE second_table (x); INSERT INTO missing_table VALUES (1)' },
    ];
    await expect(runLegacyMigrations(session, broken)).rejects.toMatch(/no such table: missing_table/);
    expect(versions()).toEqual([1]);
    expect(backend.query("SELECT name FROM sqlite_master WHERE name = 'second_table'")).toEqual([]);

    await runLegacyMigrations(session, [broken[0]!, { version: 2, run: 'CREATE TABLE second_table (x)' }]);
    expect(versions()).toEqual([1, 2]);
  });

  it('switches foreign keys back on after a keys-off entry fails', async () => {
    await session.execute('PRAGMA foreign_keys=ON');
    const failing = [{ version: 1, foreignKeysOff: true, run: 'INSERT INTO missing_table VALUES (1)' }];
    await expect(runLegacyMigrations(session, failing)).rejects.toBeDefined();
    expect(backend.query('PRAGMA foreign_keys')).toEqual([{ foreign_keys: 1 }]);
  });
});
