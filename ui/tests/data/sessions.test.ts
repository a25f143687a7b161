// Writing session rows: the times every update sets, its failures, and each kind of update.
import { beforeEach, describe, expect, it } from 'vitest';
import { getAppDb } from '../../src/data/app-db';
import {
  archiveSession,
  compareAndSetPlaybookRefinementRun,
  ensureConversationSession,
  handOverSessionToAgent,
  insertSession,
  markSessionAsRegularChat,
  type PlaybookRefinementRun,
  writeSessionState,
  writeSessionTasks,
} from '../../src/data/sessions';
import type { Row, SqlRunner, SqlValues } from '../../src/data/sql-session';
import { useChatBackend } from '../support/chat-db';

const OLD_TIME = '2020-01-01T00:00:00.000Z';

const backend = useChatBackend();

beforeEach(() => {
  backend.sqlite.run("INSERT INTO bots (id, name) VALUES ('agent', 'Agent')");
});

function sessionRow(id: string) {
  return backend.sqlite.query(
    `SELECT kind, bot_id, scope_key, status, state_json, created_at, updated_at, last_used_at,
       archived_at FROM sessions WHERE id = $1`,
    [id],
  )[0];
}

type Update = [string, (db: SqlRunner, id: string) => Promise<unknown>, string];

const updatesOfExistingSessions: Update[] = [
  ['a state update', (db, id) => writeSessionState(db, id, '{"turnCount":2}'), 'state update'],
  ['a task update', (db, id) => writeSessionTasks(db, id, []), 'state update'],
  ['archiving', archiveSession, 'archiving'],
  ['marking as a regular chat', markSessionAsRegularChat, 'marking it as a regular chat'],
];

const handoff = (sessionId: string) => ({
  sessionId,
  botId: 'agent',
  scopeKey: 'tg:1',
  providerId: 'p',
  model: 'm',
  workspacePath: '/w',
});

const updates: Update[] = [
  ...updatesOfExistingSessions,
  ['an agent handoff', (db, id) => handOverSessionToAgent(db, handoff(id)), 'agent handoff'],
];

// Answers every write and never finds the row again.
const rowVanishes: SqlRunner = {
  execute: async () => ({ rowsAffected: 1, lastInsertId: 0 }),
  select: async () => [],
};

describe('updating a session', () => {
  it.each(updates)('%s marks it updated and used now', async (_case, update) => {
    backend.sqlite.run(`INSERT INTO sessions (id, kind, created_at, updated_at, last_used_at)
      VALUES ('s', 'chat', '${OLD_TIME}', '${OLD_TIME}', '${OLD_TIME}')`);
    await update(await getAppDb(), 's');
    const row = sessionRow('s');
    expect(row?.created_at).toBe(OLD_TIME);
    expect(row?.updated_at).not.toBe(OLD_TIME);
    expect(row?.last_used_at).not.toBe(OLD_TIME);
  });

  it.each(updatesOfExistingSessions)(
    '%s of a missing session fails with its id',
    async (_case, update) => {
      await expect(update(await getAppDb(), 'gone')).rejects.toThrow('Session gone not found');
    },
  );

  it.each(updates)('%s fails when the row cannot be read back', async (_case, update, after) => {
    await expect(update(rowVanishes, 's')).rejects.toThrow(
      `Failed to load session s after ${after}`,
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

describe('archiving a session', () => {
  it.each([
    ['sets the archive time to the time of archiving', null],
    ['keeps an earlier archive time', OLD_TIME],
  ])('%s', async (_case, earlier) => {
    backend.sqlite.run(`INSERT INTO sessions (id, kind, archived_at)
      VALUES ('s', 'chat', ${earlier ? `'${earlier}'` : 'NULL'})`);
    const archived = await archiveSession(await getAppDb(), 's');
    expect(archived.status).toBe('archived');
    const row = sessionRow('s');
    expect(row?.archived_at).toBe(earlier ?? row?.updated_at);
  });
});

describe('marking a session as a regular chat', () => {
  it('drops the agent and scope and makes it active again', async () => {
    backend.sqlite.run(`INSERT INTO sessions (id, kind, bot_id, scope_key, status, archived_at)
      VALUES ('s', 'bot', 'agent', 'tg:1', 'archived', '${OLD_TIME}')`);
    await markSessionAsRegularChat(await getAppDb(), 's');
    expect(sessionRow('s')).toMatchObject({
      kind: 'chat',
      bot_id: null,
      scope_key: null,
      status: 'active',
      archived_at: null,
    });
  });
});

describe('handing a session over to an agent', () => {
  it("makes an archived chat session the agent's active one with a new selection", async () => {
    backend.sqlite.run(`INSERT INTO sessions (id, kind, status, archived_at, state_json)
      VALUES ('s', 'chat', 'archived', '${OLD_TIME}',
        '{"turnCount":3,"lastProviderId":"old","lastModel":"old","lastWorkspacePath":"/old"}')`);
    await handOverSessionToAgent(await getAppDb(), { ...handoff('s'), workspacePath: null });
    const row = sessionRow('s');
    expect(row).toMatchObject({
      kind: 'bot',
      bot_id: 'agent',
      scope_key: 'tg:1',
      status: 'active',
      archived_at: null,
    });
    expect(JSON.parse(String(row?.state_json))).toEqual({
      turnCount: 3,
      lastProviderId: 'p',
      lastModel: 'm',
      lastWorkspacePath: null,
    });
  });

  it('creates a missing session as a bot session', async () => {
    const created = await handOverSessionToAgent(await getAppDb(), handoff('new'));
    expect(created).toMatchObject({ id: 'new', kind: 'bot', botId: 'agent', scopeKey: 'tg:1' });
    expect(JSON.parse(created.stateJson)).toEqual({
      lastProviderId: 'p',
      lastModel: 'm',
      lastWorkspacePath: '/w',
    });
  });
});

describe("ensuring a conversation's session", () => {
  const conversation = (sessionId: string, botId = 'NULL') =>
    `INSERT INTO conversations (id, session_id, bot_id, provider_id, model, workspace_path)
     VALUES ('c', ${sessionId}, ${botId}, 'p', 'm', '/w')`;

  it('uses the session the conversation names', async () => {
    backend.sqlite.run(`INSERT INTO sessions (id, kind, state_json)
      VALUES ('s', 'chat', '{"turnCount":4}'); ${conversation("'s'")}`);
    const session = await ensureConversationSession(await getAppDb(), 'c');
    expect(session).toMatchObject({ id: 's', stateJson: '{"turnCount":4}' });
    expect(backend.sqlite.query('SELECT id FROM sessions')).toHaveLength(1);
  });

  it.each([
    ['a conversation without session', 'NULL', 'NULL', 'c', 'chat', null],
    ['a conversation naming a missing session', "'lost'", 'NULL', 'lost', 'chat', null],
    ["an agent's conversation", 'NULL', "'agent'", 'c', 'bot', 'agent'],
  ])(
    'makes the session of %s from its selection',
    async (_case, sessionId, botId, expectedId, kind, expectedBot) => {
      backend.sqlite.run(`PRAGMA foreign_keys=OFF; ${conversation(sessionId, botId)};
        PRAGMA foreign_keys=ON`);
      const session = await ensureConversationSession(await getAppDb(), 'c');
      expect(session).toMatchObject({ id: expectedId, kind, botId: expectedBot });
      expect(JSON.parse(session.stateJson)).toEqual({
        lastProviderId: 'p',
        lastModel: 'm',
        lastWorkspacePath: '/w',
      });
      expect(backend.sqlite.query('SELECT session_id FROM conversations')[0]?.session_id).toBe(expectedId);
    },
  );

  it('fails for a missing conversation', async () => {
    await expect(ensureConversationSession(await getAppDb(), 'gone')).rejects.toThrow(
      'Conversation gone not found',
    );
  });
});

describe('compare-and-set of the running playbook refinement', () => {
  const run: PlaybookRefinementRun = {
    playbookId: 'pb',
    status: 'active',
    inputValues: { topic: 'tax' },
  };
  const finishing = { ...run, status: 'finishing' };

  const storeRun = (stored: PlaybookRefinementRun | null) =>
    backend.sqlite.run(`INSERT INTO sessions (id, kind, state_json) VALUES ('s', 'chat',
      '${JSON.stringify({ turnCount: 2, activePlaybookRefinementRun: stored })}')`);
  const storedRun = () =>
    JSON.parse(String(sessionRow('s')?.state_json)).activePlaybookRefinementRun ?? null;

  it.each<[string, PlaybookRefinementRun | null, PlaybookRefinementRun | null]>([
    ['no run when none is expected', null, null],
    ['an equal run', run, { ...run, inputValues: { topic: 'tax' } }],
  ])('swaps %s and answers the session', async (_case, stored, expected) => {
    storeRun(stored);
    const swapped = await compareAndSetPlaybookRefinementRun(
      await getAppDb(),
      's',
      expected,
      finishing,
    );
    expect(JSON.parse(String(swapped?.stateJson))).toMatchObject({
      turnCount: 2,
      activePlaybookRefinementRun: finishing,
    });
    expect(storedRun()).toEqual(finishing);
  });

  it.each<[string, PlaybookRefinementRun | null, PlaybookRefinementRun | null]>([
    ['a run when none is expected', run, null],
    ['no run when one is expected', null, run],
    ['a run of another status', finishing, run],
    ['a run with other input values', run, { ...run, inputValues: { topic: 'rent' } }],
  ])('leaves %s alone and answers none', async (_case, stored, expected) => {
    storeRun(stored);
    const swapped = await compareAndSetPlaybookRefinementRun(
      await getAppDb(),
      's',
      expected,
      null,
    );
    expect(swapped).toBeNull();
    expect(storedRun()).toEqual(stored);
  });

  it('answers none when another writer changed the state after the read', async () => {
    storeRun(run);
    const db = await getAppDb();
    const otherWriterBetween: SqlRunner = {
      execute: (sql, values) => db.execute(sql, values),
      select: async <T extends Row = Row>(sql: string, values?: SqlValues) => {
        const rows = await db.select<T>(sql, values);
        backend.sqlite.run(`UPDATE sessions SET state_json = json_set(state_json, '$.turnCount', 3)`);
        return rows;
      },
    };
    expect(await compareAndSetPlaybookRefinementRun(otherWriterBetween, 's', run, null)).toBeNull();
    expect(storedRun()).toEqual(run);
  });

  it('fails for a missing session', async () => {
    await expect(
      compareAndSetPlaybookRefinementRun(await getAppDb(), 'gone', null, run),
    ).rejects.toThrow('Session gone not found');
  });
});
