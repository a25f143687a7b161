import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { beforeEach, describe, expect, it } from 'vitest';
import { LEGACY_MIGRATIONS } from '../../src/data/legacy-migrations/entries';
import { runLegacyMigrations } from '../../src/data/legacy-migrations/runner';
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
