import { beforeEach, describe, expect, it } from 'vitest';
import { LEGACY_MIGRATIONS } from '../../src/data/legacy-migrations/entries';
import { runLegacyMigrations } from '../../src/data/legacy-migrations/runner';
import { isManagedAgentWorkspace } from '../../src/data/legacy-migrations/workspace-mode';
import { openSqlSession, type SqlSession } from '../../src/data/sql-session';
import { StatementGate } from '../../src/data/statement-gate';
import { freshSchemaSource } from '../support/backend-schema';
import { type FakeBridge, installFakeBridge } from '../support/fake-bridge';
import { FakeSqlite } from '../support/fake-sqlite';

let backend: FakeBridge;
let session: SqlSession;

beforeEach(async () => {
  backend = installFakeBridge();
  session = await openSqlSession('sqlite:vesk-tarn.db', 'app-db', new StatementGate());
});

function versions(): number[] {
  return backend.sqlite.query('SELECT version FROM _migrations ORDER BY version').map((row) => Number(row.version));
}

function columns(table: string, source = backend.sqlite): string[] {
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
function freshInstallSchema(): FakeSqlite {
  const script = /R"sql\(([\s\S]*?)\)sql"/.exec(freshSchemaSource)?.[1] ?? '';
  const fresh = new FakeSqlite();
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
    const indexes = (source: FakeSqlite) =>
      source
        .query("SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%' ORDER BY name")
        .map((row) => String(row.name))
        .filter((name) => !name.startsWith('idx_extension_trigger'));
    expect(indexes(backend.sqlite)).toEqual(indexes(fresh));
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
      backend.sqlite.run(`ALTER TABLE ${table} ADD COLUMN ${column}`);
      await runLegacyMigrations(session);
      expect(versions().at(-1)).toBe(68);
    },
  );

  it('gives a file recorded at 40 the outbox content column before 41 runs', async () => {
    await migrateTo(40);
    backend.sqlite.run('ALTER TABLE outbound_channel_messages DROP COLUMN content');
    await runLegacyMigrations(session);
    expect(columns('outbound_channel_messages')).toContain('content');
    expect(versions()).toContain(41);
  });

  it('redoes an incomplete sessions introduction of a file recorded at 21', async () => {
    await migrateTo(21);
    backend.sqlite.run(`
      INSERT INTO bots (id) VALUES ('agent');
      INSERT INTO conversations (id, bot_id) VALUES ('c-agent', 'agent'), ('c-orphan', 'gone');
      DROP INDEX idx_sessions_one_active_scope;
      DROP INDEX idx_conversations_session_id;`);
    await runLegacyMigrations(session);
    expect(backend.sqlite.query('SELECT id, kind, bot_id FROM sessions ORDER BY id')).toEqual([
      { bot_id: 'agent', id: 'c-agent', kind: 'bot' },
      { bot_id: null, id: 'c-orphan', kind: 'chat' },
    ]);
    expect(backend.sqlite.query("SELECT bot_id FROM conversations WHERE id = 'c-orphan'")).toEqual([{ bot_id: null }]);
    const indexes = backend.sqlite
      .query("SELECT name FROM sqlite_master WHERE name IN ('idx_sessions_one_active_scope', 'idx_conversations_session_id') ORDER BY name")
      .map((row) => row.name);
    expect(indexes).toEqual(['idx_conversations_session_id', 'idx_sessions_one_active_scope']);
  });
});

describe('data carried by the entries', () => {
  it('19 prefixes bare members of groups that a binding uses and keeps the others', async () => {
    await migrateTo(18);
    backend.sqlite.run(`
      INSERT INTO bots (id) VALUES ('agent');
      INSERT INTO sender_groups (id, name) VALUES ('team', 'Team'), ('solo', 'Solo');
      INSERT INTO sender_group_members (group_id, sender_id) VALUES
        ('team', 'alice'), ('team', 'tg:1:bob'), ('solo', 'carol');
      INSERT INTO bot_bindings (id, bot_id, channel_id, platform, external_chat_id)
        VALUES ('binding', 'agent', 'chan-1', 'Telegram', 'chat-9');
      INSERT INTO bot_binding_sender_groups (binding_id, sender_group_id) VALUES ('binding', 'team');`);
    await migrateTo(19);
    expect(
      backend.sqlite.query('SELECT group_id, sender_identity FROM sender_group_members ORDER BY group_id, sender_identity'),
    ).toEqual([
      { group_id: 'solo', sender_identity: 'carol' },
      { group_id: 'team', sender_identity: 'telegram:chan-1:alice' },
      { group_id: 'team', sender_identity: 'tg:1:bob' },
    ]);
  });

  it('30 turns a weekly schedule into a cron job with the same id', async () => {
    await migrateTo(29);
    backend.sqlite.run(`
      INSERT INTO playbook_schedules (id, playbook_id, label, run_kind, cadence, weekday, time_of_day,
        workspace_path, provider_id, model, input_values_json, next_run_at)
      VALUES ('weekly', 'pb', 'Weekly', 'run', 'weekly', 1, '07:05', '/w', 'prov', 'm', '{"a":1}', '2024-01-01T00:00:00.000Z'),
             ('daily', 'pb', 'Daily', 'dry_run', 'daily', NULL, '23:40', NULL, 'prov', 'm', 'not json', '2024-01-01T00:00:00.000Z');`);
    await migrateTo(30);
    const jobs = backend.sqlite.query(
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
    backend.sqlite.run(`
      INSERT INTO conversations (id, created_at, updated_at, pinned_at)
      VALUES ('c', '2024-03-04 05:06:07', '2024-03-04T05:06:07.123Z', '2024-03-04 05:06:07.5');`);
    await migrateTo(66);
    expect(backend.sqlite.query("SELECT created_at, updated_at, pinned_at FROM conversations WHERE id = 'c'")).toEqual([
      {
        created_at: '2024-03-04T05:06:07.000Z',
        pinned_at: '2024-03-04T05:06:07.500Z',
        updated_at: '2024-03-04T05:06:07.123Z',
      },
    ]);
  });

  it('65 keeps the app-made agent folders managed and marks other folders custom', async () => {
    await migrateTo(64);
    backend.sqlite.run(`
      INSERT INTO bots (id, workspace_path) VALUES
        ('a1', NULL), ('a2', '  '), ('a3', '/home/u/.config/VeskTarn/workspaces/a3'),
        ('a4', 'C:\\Users\\u\\VeskTarn.dev\\workspaces\\a4'), ('a5', '/home/u/projects/site'),
        ('a6', '/home/u/VeskTarn/workspaces/other');`);
    await migrateTo(65);
    expect(backend.sqlite.query('SELECT id, workspace_mode FROM bots ORDER BY id').map((row) => row.workspace_mode)).toEqual([
      'managed',
      'managed',
      'managed',
      'managed',
      'custom',
      'custom',
    ]);
  });
});

// Rows are seeded at the version before an entry and read after it, with foreign keys on as the
// opened application database has them.
describe('rows carried by an entry', () => {
  beforeEach(async () => {
    await session.execute('PRAGMA foreign_keys=ON');
  });

  const randomId = /^[0-9a-f]{32}$/;

  it('18 binds each agent with a channel chat to the oldest channel of its platform', async () => {
    await migrateTo(17);
    backend.sqlite.run(`
      INSERT INTO channels (id, name, platform, created_at) VALUES
        ('tg-new', 'New', 'telegram', '2024-02-01T00:00:00.000Z'),
        ('tg-old-b', 'Old B', 'telegram', '2024-01-01T00:00:00.000Z'),
        ('tg-old-a', 'Old A', 'telegram', '2024-01-01T00:00:00.000Z'),
        ('dc', 'Discord', 'discord', '2024-03-01T00:00:00.000Z');
      INSERT INTO sender_groups (id, name) VALUES ('team', 'Team');
      INSERT INTO bots (id, channel_platform, channel_chat_id, channel_trigger_word,
          channel_sender_group_ids, updated_at) VALUES
        ('listed', 'telegram', 'chat-1', '@tarn', '["team","anyone","gone"]',
          '2024-05-01T00:00:00.000Z'),
        ('empty-list', 'discord', 'chat-2', NULL, '[]', '2024-05-02T00:00:00.000Z'),
        ('no-list', 'telegram', 'chat-3', NULL, NULL, '2024-05-03T00:00:00.000Z'),
        ('no-chat', 'telegram', NULL, NULL, '["team"]', '2024-05-04T00:00:00.000Z'),
        ('no-platform', NULL, NULL, NULL, NULL, '2024-05-05T00:00:00.000Z'),
        ('no-channel', 'whatsapp', 'chat-6', NULL, NULL, '2024-05-06T00:00:00.000Z');`);
    await migrateTo(18);

    const bindings = backend.sqlite.query(
      `SELECT id, bot_id, channel_id, platform, external_chat_id, trigger_word, is_primary,
         created_at, updated_at FROM bot_bindings ORDER BY bot_id`,
    );
    expect(bindings.map(({ id, ...binding }) => binding)).toEqual([
      {
        bot_id: 'empty-list',
        channel_id: 'dc',
        created_at: '2024-05-02T00:00:00.000Z',
        external_chat_id: 'chat-2',
        is_primary: 1,
        platform: 'discord',
        trigger_word: null,
        updated_at: '2024-05-02T00:00:00.000Z',
      },
      {
        bot_id: 'listed',
        channel_id: 'tg-old-a',
        created_at: '2024-05-01T00:00:00.000Z',
        external_chat_id: 'chat-1',
        is_primary: 1,
        platform: 'telegram',
        trigger_word: '@tarn',
        updated_at: '2024-05-01T00:00:00.000Z',
      },
      {
        bot_id: 'no-list',
        channel_id: 'tg-old-a',
        created_at: '2024-05-03T00:00:00.000Z',
        external_chat_id: 'chat-3',
        is_primary: 1,
        platform: 'telegram',
        trigger_word: null,
        updated_at: '2024-05-03T00:00:00.000Z',
      },
    ]);
    for (const binding of bindings) expect(binding.id).toMatch(randomId);
    expect(
      backend.sqlite.query(
        `SELECT b.bot_id, g.sender_group_id FROM bot_binding_sender_groups g
         JOIN bot_bindings b ON b.id = g.binding_id ORDER BY b.bot_id, g.sender_group_id`,
      ),
    ).toEqual([
      { bot_id: 'empty-list', sender_group_id: 'anyone' },
      { bot_id: 'listed', sender_group_id: 'anyone' },
      { bot_id: 'listed', sender_group_id: 'team' },
      { bot_id: 'no-list', sender_group_id: 'anyone' },
    ]);
  });

  describe('45 registers a managed service for each local runtime that a provider uses', () => {
    it.each([
      {
        name: 'an address written with "localhost", capitals and a trailing slash',
        providers: [['p', 'openai', 'HTTP://LOCALHOST:11434/']],
        services: { 'local-ai-ollama': 'p' },
      },
      {
        name: 'the provider types of MLX and Ollama at any address',
        providers: [
          ['mlx', 'mlx', 'http://gpu-box:8080'],
          ['ollama', 'ollama', 'http://gpu-box:9090'],
        ],
        services: { 'local-ai-mlx': 'mlx', 'local-ai-ollama': 'ollama' },
      },
      {
        name: 'the oldest of two providers at one address',
        providers: [
          ['newer', 'openai', 'http://127.0.0.1:11454'],
          ['older', 'openai', 'http://127.0.0.1:11454/'],
        ],
        services: { 'local-ai-llamacpp': 'older' },
      },
      {
        name: 'no provider of a local runtime',
        providers: [
          ['cloud', 'openai', 'https://api.example.com/v1'],
          ['near-miss', 'openai', 'http://127.0.0.1:11434/v1'],
        ],
        services: {},
      },
    ])('$name', async ({ providers, services }) => {
      await migrateTo(44);
      providers.forEach(([id, type, url], index) => {
        const created = `2024-01-0${providers.length - index}T00:00:00.000Z`;
        backend.sqlite.run(`INSERT INTO providers (id, name, type, base_url, created_at)
          VALUES ('${id}', '${id}', '${type}', '${url}', '${created}')`);
      });
      await migrateTo(45);
      const rows = backend.sqlite.query('SELECT id, provider_id FROM managed_services ORDER BY id');
      expect(Object.fromEntries(rows.map((row) => [row.id, row.provider_id]))).toEqual(services);
    });

    it('with the runtime address, health check, process and migration markers', async () => {
      await migrateTo(44);
      backend.sqlite.run(`INSERT INTO providers (id, name, type, base_url)
        VALUES ('p', 'Local', 'ollama', 'http://localhost:11434')`);
      await migrateTo(45);
      const [row] = backend.sqlite.query(`SELECT * FROM managed_services`);
      expect(row).toMatchObject({
        id: 'local-ai-ollama',
        kind: 'local_ai',
        name: 'Local AI - Ollama',
        provider_id: 'p',
        install_state: 'installed',
        runtime_state: 'unknown',
        desired_state: 'running',
        autostart: 1,
        managed: 1,
        base_url: 'http://127.0.0.1:11434',
        health_url: 'http://127.0.0.1:11434/api/tags',
        process_name: 'ollama',
      });
      expect(JSON.parse(String(row?.config_json))).toEqual({
        engine: 'ollama',
        source: 'provider_migration',
      });
      expect(JSON.parse(String(row?.metadata_json))).toEqual({ migrated_from: 'providers' });
      expect(row?.installed_at).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
      expect(row?.last_seen_at).toBe(row?.installed_at);
    });
  });

  it('47 gives local AI services every capability, other services the defaults', async () => {
    await migrateTo(44);
    backend.sqlite.run(`INSERT INTO providers (id, name, type, base_url)
      VALUES ('p', 'Local', 'openai', 'http://127.0.0.1:11454')`);
    await migrateTo(46);
    backend.sqlite.run(`INSERT INTO managed_services (id, kind, name)
      VALUES ('saver', 'context_saver', 'Saver')`);
    await migrateTo(47);
    const rows = backend.sqlite.query(
      `SELECT id, capabilities_json, health_state, runtime_mode, consumer_scope
       FROM managed_services ORDER BY id`,
    );
    const parsed = rows.map((row) => ({
      ...row,
      capabilities_json: JSON.parse(String(row.capabilities_json)),
    }));
    expect(parsed).toEqual([
      {
        id: 'local-ai-llamacpp',
        capabilities_json: {
          start: true,
          stop: true,
          restart: true,
          remove: true,
          update: true,
          health_check: true,
          configure: true,
        },
        health_state: 'unknown',
        runtime_mode: 'host',
        consumer_scope: 'both',
      },
      {
        id: 'saver',
        capabilities_json: null,
        health_state: 'unknown',
        runtime_mode: 'host',
        consumer_scope: 'host',
      },
    ]);
  });

  it('50 numbers the providers by creation time, then id, all shown', async () => {
    await migrateTo(49);
    backend.sqlite.run(`INSERT INTO providers (id, name, type, created_at) VALUES
      ('b', 'B', 'openai', '2024-01-02T00:00:00.000Z'),
      ('a', 'A', 'openai', '2024-01-02T00:00:00.000Z'),
      ('c', 'C', 'openai', '2024-01-03T00:00:00.000Z'),
      ('d', 'D', 'openai', '2024-01-01T00:00:00.000Z')`);
    await migrateTo(50);
    const numbered = backend.sqlite.query('SELECT id, sort_order, hidden FROM providers ORDER BY id');
    expect(numbered).toEqual([
      { hidden: 0, id: 'a', sort_order: 1 },
      { hidden: 0, id: 'b', sort_order: 2 },
      { hidden: 0, id: 'c', sort_order: 3 },
      { hidden: 0, id: 'd', sort_order: 0 },
    ]);
  });

  it.each([
    ['"careful"', 'careful'],
    [null, 'balanced'],
    ['null', 'balanced'],
    ['{broken', 'balanced'],
  ])(
    '54 gives chats without agent the default working style %s as %s',
    async (stored, style) => {
      await migrateTo(53);
      backend.sqlite.run(`
        INSERT INTO bots (id) VALUES ('agent');
        INSERT INTO conversations (id, bot_id) VALUES ('chat', NULL), ('agent-chat', 'agent');`);
      if (stored !== null) {
        backend.sqlite.query("INSERT INTO settings (key, value) VALUES ('default_working_style', $1)", [
          stored,
        ]);
      }
      await migrateTo(54);
      expect(backend.sqlite.query('SELECT id, working_style FROM conversations ORDER BY id')).toEqual([
        { id: 'agent-chat', working_style: null },
        { id: 'chat', working_style: style },
      ]);
    },
  );

  it('67 seeds one tool-call usage row per named entry of a readable tool-call list', async () => {
    await migrateTo(66);
    const metadata = JSON.stringify({
      providerId: 'p',
      providerName: 'Provider',
      providerType: 'openai',
      model: 'm-1',
    });
    const calls = JSON.stringify([
      { id: 't1', name: 'read_file', status: 'completed' },
      { id: 't1', name: 'read_file', status: 'completed' },
      { id: 't2', name: 'shell', status: 'exploded' },
      { name: 'web_search', status: 'failed' },
      { id: 't4', status: 'completed' },
      { id: 't5', name: 7 },
      'junk',
    ]);
    backend.sqlite.run(`
      INSERT INTO sessions (id, kind) VALUES ('s', 'chat');
      INSERT INTO conversations (id, session_id) VALUES ('c', 's');`);
    backend.sqlite.query(
      `INSERT INTO messages (id, conversation_id, role, tool_calls, metadata, sequence, created_at)
       VALUES ('m1', 'c', 'assistant', $1, $2, 1, '2024-06-01T10:00:00.000Z'),
              ('m2', 'c', 'assistant', 'not json', $2, 2, '2024-06-01T10:01:00.000Z'),
              ('m3', 'c', 'assistant', '{"id":"t9","name":"shell"}', NULL, 3,
                '2024-06-01T10:02:00.000Z'),
              ('m4', 'c', 'user', NULL, 'not json', 4, '2024-06-01T10:03:00.000Z')`,
      [calls, metadata],
    );
    await migrateTo(67);
    const rows = backend.sqlite.query(
      `SELECT id, tool_call_id, tool_name, status, provider_id, provider_name, provider_type, model,
         conversation_id, session_id, message_id, is_seeded, created_at
       FROM tool_call_usage_events ORDER BY tool_name`,
    );
    const seeded = {
      provider_id: 'p',
      provider_name: 'Provider',
      provider_type: 'openai',
      model: 'm-1',
      conversation_id: 'c',
      session_id: 's',
      message_id: 'm1',
      is_seeded: 0,
      created_at: '2024-06-01T10:00:00.000Z',
    };
    expect(rows.map(({ id, ...row }) => row)).toEqual([
      { ...seeded, tool_call_id: 't1', tool_name: 'read_file', status: 'completed' },
      { ...seeded, tool_call_id: 't2', tool_name: 'shell', status: null },
      { ...seeded, tool_call_id: null, tool_name: 'web_search', status: 'failed' },
    ]);
    for (const row of rows) expect(row.id).toMatch(randomId);
  });

  it('68 keeps jobs and dispatches, taking each dispatch its trigger kind', async () => {
    await migrateTo(67);
    backend.sqlite.run(`
      INSERT INTO scheduled_jobs (id, label, job_kind, trigger_kind, cron_expression, run_at,
          payload_json)
      VALUES ('daily', 'Daily', 'prompt', 'cron', '0 9 * * *', NULL, '{"prompt":"hi"}'),
             ('once', 'Once', 'prompt', 'once', NULL, '2024-07-01T09:00:00.000Z', '{}');
      INSERT INTO scheduled_job_destinations (id, job_id, kind)
      VALUES ('daily:in_app', 'daily', 'in_app');
      INSERT INTO scheduled_job_dispatches (id, job_id, label, job_kind, scheduled_for, status,
          result_json, origin_kind) VALUES
        ('d-cron', 'daily', 'Daily', 'prompt', '2024-06-01T09:00:00.000Z', 'completed',
          '{"ok":true}', 'scheduled'),
        ('d-manual', 'daily', 'Daily', 'prompt', '2024-06-02T12:00:00.000Z', 'completed', NULL,
          'manual'),
        ('d-once', 'once', 'Once', 'prompt', '2024-07-01T09:00:00.000Z', 'pending', NULL,
          'scheduled');
      INSERT INTO scheduled_job_delivery_attempts (id, dispatch_id, destination_id,
          destination_kind, status)
      VALUES ('attempt', 'd-cron', 'daily:in_app', 'in_app', 'delivered');`);
    await migrateTo(68);

    expect(
      backend.sqlite.query(
        `SELECT id, trigger_kind, cron_expression, run_at, payload_json, trigger_json, policy_json
         FROM scheduled_jobs ORDER BY id`,
      ),
    ).toEqual([
      {
        cron_expression: '0 9 * * *',
        id: 'daily',
        payload_json: '{"prompt":"hi"}',
        policy_json: '{}',
        run_at: null,
        trigger_json: null,
        trigger_kind: 'cron',
      },
      {
        cron_expression: null,
        id: 'once',
        payload_json: '{}',
        policy_json: '{}',
        run_at: '2024-07-01T09:00:00.000Z',
        trigger_json: null,
        trigger_kind: 'once',
      },
    ]);
    expect(
      backend.sqlite.query(
        `SELECT id, origin_kind, trigger_kind, trigger_event_json, summary, result_json, status
         FROM scheduled_job_dispatches ORDER BY id`,
      ),
    ).toEqual([
      {
        id: 'd-cron',
        origin_kind: 'scheduled',
        result_json: '{"ok":true}',
        status: 'completed',
        summary: null,
        trigger_event_json: null,
        trigger_kind: 'cron',
      },
      {
        id: 'd-manual',
        origin_kind: 'manual',
        result_json: null,
        status: 'completed',
        summary: null,
        trigger_event_json: null,
        trigger_kind: 'manual',
      },
      {
        id: 'd-once',
        origin_kind: 'scheduled',
        result_json: null,
        status: 'pending',
        summary: null,
        trigger_event_json: null,
        trigger_kind: 'once',
      },
    ]);
    const ids = (table: string) => backend.sqlite.query(`SELECT id FROM ${table}`).map((row) => row.id);
    expect(ids('scheduled_job_destinations')).toEqual(['daily:in_app']);
    expect(ids('scheduled_job_delivery_attempts')).toEqual(['attempt']);
    expect(backend.sqlite.query('PRAGMA foreign_key_check')).toEqual([]);
  });

  it.each([
    ['manual', 'NULL', 'NULL', true],
    ['folder.changed', 'NULL', 'NULL', true],
    ['cron', "'0 9 * * *'", 'NULL', true],
    ['once', 'NULL', "'2024-07-01T09:00:00.000Z'", true],
    ['manual', "'0 9 * * *'", 'NULL', false],
    ['folder.changed', 'NULL', "'2024-07-01T09:00:00.000Z'", false],
    ['cron', 'NULL', 'NULL', false],
    ['hourly', 'NULL', 'NULL', false],
  ])(
    '68 lets a %s job with cron %s and run time %s be stored: %s',
    async (kind, cron, runAt, accepted) => {
      await migrateTo(68);
      const insert = () =>
        backend.sqlite.run(`INSERT INTO scheduled_jobs (id, label, job_kind, trigger_kind,
            cron_expression, run_at)
          VALUES ('job', 'Job', 'prompt', '${kind}', ${cron}, ${runAt})`);
      if (accepted) insert();
      else expect(insert).toThrow(/CHECK constraint failed/);
    },
  );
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
    expect(backend.sqlite.query("SELECT name FROM sqlite_master WHERE name = 'second_table'")).toEqual([]);

    await runLegacyMigrations(session, [broken[0]!, { version: 2, run: 'CREATE TABLE second_table (x)' }]);
    expect(versions()).toEqual([1, 2]);
  });

  it('switches foreign keys back on after a keys-off entry fails', async () => {
    await session.execute('PRAGMA foreign_keys=ON');
    const failing = [{ version: 1, foreignKeysOff: true, run: 'INSERT INTO missing_table VALUES (1)' }];
    await expect(runLegacyMigrations(session, failing)).rejects.toBeDefined();
    expect(backend.sqlite.query('PRAGMA foreign_keys')).toEqual([{ foreign_keys: 1 }]);
  });
});
