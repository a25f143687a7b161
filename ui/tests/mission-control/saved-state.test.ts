import initSqlJs from 'sql.js';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { SqlRunner } from '../../src/data/sql-session';
import { MissionStore } from '../../src/mission-control/mission-store';
import { BUILT_IN_PRESETS } from '../../src/mission-control/presets';
import {
  debounced,
  readSavedState,
  restoreMissions,
  restoreSavedDocument,
  writeSavedState,
} from '../../src/mission-control/saved-state';
import { statementMigrationsSource } from '../support/backend-schema';
import { sqlParameters } from '../support/sql-values';

const SQL = await initSqlJs();

/** A real SQLite database with the backend's own `mission_control_state` table. */
function missionDb() {
  const db = new SQL.Database();
  const create = /CREATE TABLE IF NOT EXISTS mission_control_state \([^;]*?\n\)/.exec(statementMigrationsSource);
  db.run(create![0]);
  const runner: SqlRunner = {
    async execute(sql, values = []) {
      db.run(sql, sqlParameters(sql, values));
      return { rowsAffected: db.getRowsModified(), lastInsertId: 0 };
    },
    async select<T>(sql: string, values: readonly unknown[] = []) {
      const statement = db.prepare(sql, sqlParameters(sql, values));
      const rows: T[] = [];
      while (statement.step()) rows.push(statement.getAsObject() as T);
      statement.free();
      return rows;
    },
  };
  return { db, runner, rows: () => db.exec('SELECT id, state_json FROM mission_control_state ORDER BY id')[0]?.values ?? [] };
}

const [skeptic, builder] = [BUILT_IN_PRESETS[2]!, BUILT_IN_PRESETS[1]!];

/** A mission with a running helper waiting for an approval, one in review and one queued. */
function busyStore() {
  const store = new MissionStore(null);
  const { mission, card } = store.startCard({ conversationId: 'chat-1', objective: 'Ship it', preset: skeptic });
  const reviewed = store.startCard({ conversationId: 'chat-1', objective: 'Ship it', preset: builder }).card;
  store.updateCard(mission.id, reviewed.id, { status: 'review', column: 'review', nextAction: 'Review handoff' });
  store.queueCard(mission.id, { title: 'Later' });
  void store.requestApproval(mission.id, card.id, skeptic, { id: 't1', name: 'shell', input: { command: 'ls' } });
  store.setApprovalMode(mission.id, 'auto_approve');
  store.resolveDecisions(mission.id, 'approve', { presetId: 'patch-builder', remember: true });
  return { store, missionId: mission.id, cardId: card.id, reviewedId: reviewed.id };
}

afterEach(() => vi.useRealTimers());

describe('the saved document', () => {
  it('is one row that each save replaces', async () => {
    const { runner, rows } = missionDb();
    const { store } = busyStore();
    await writeSavedState(runner, store.saved());
    await writeSavedState(runner, store.saved());
    expect(rows().map(([id]) => id)).toEqual(['current']);
    const document = JSON.parse((await readSavedState(runner))!);
    expect(document.schemaVersion).toBe(1);
    expect(document.runs).toEqual(store.saved().runs);
    expect(document.activeByConversation).toEqual({ 'chat-1': store.saved().runs[0]!.id });
  });

  it('comes back with unfinished helpers stopped and their approvals dropped, the rest as it was', async () => {
    const { runner } = missionDb();
    const { store, missionId, cardId, reviewedId } = busyStore();
    await writeSavedState(runner, store.saved());

    const restarted = new MissionStore(null);
    let saves = 0;
    restarted.subscribe(({ save }) => (saves += save ? 1 : 0));
    expect(await restoreMissions(runner, restarted)).toBeNull();
    expect(saves).toBe(0);
    const mission = restarted.mission(missionId)!;
    expect(mission.cards.find((c) => c.id === cardId)).toMatchObject({
      status: 'failed',
      column: 'blocked',
      nextAction: 'Stopped when the app restarted',
      evidence: expect.arrayContaining(['Stopped when the app restarted']),
    });
    expect(mission.cards.find((c) => c.id === reviewedId)).toMatchObject({ status: 'review', nextAction: 'Review handoff' });
    expect(mission.cards[2]).toMatchObject({ status: 'queued', title: 'Later' });
    expect(mission.decisions.map((d) => d.status)).toEqual(['rejected']);
    expect(mission).toMatchObject({ status: 'blocked', approvalMode: 'ask', allHelperApprovalRule: null, helperApprovalRules: {} });
    expect(mission.runLog[0]).toBe('Stopped when the app restarted');
    expect(mission.runLog.slice(1)).toEqual(store.mission(missionId)!.runLog);
  });

  it('drops active entries of missions that are gone and ignores another schema version', () => {
    const { store } = busyStore();
    const saved = store.saved();
    const text = JSON.stringify({ schemaVersion: 1, ...saved, activeByConversation: { ...saved.activeByConversation, gone: 'mission-x' } });
    expect(restoreSavedDocument(text)!.activeByConversation).toEqual(saved.activeByConversation);
    expect(restoreSavedDocument(JSON.stringify({ schemaVersion: 2, runs: 'anything' }))).toBeNull();
  });

  it('that cannot be read is kept under a row of its own, with a notice, and the missions stay empty', async () => {
    const table: [string, string][] = [
      ['{"schemaVersion": 1, "runs": [', 'The saved missions are not valid JSON.'],
      ['[1, 2]', 'The saved missions are not a JSON object.'],
      [
        '{"schemaVersion": 1, "runs": [{"id": 3}], "activeByConversation": {}}',
        'The saved missions do not have the expected fields.',
      ],
    ];
    for (const [text, reason] of table) {
      const { runner, rows } = missionDb();
      await runner.execute(
        "INSERT INTO mission_control_state (id, state_json, updated_at) VALUES ('current', $1, 'then')",
        [text],
      );
      const store = new MissionStore(null);
      const notice = await restoreMissions(runner, store);
      const kept = rows().find(([id]) => String(id).startsWith('unreadable-'));
      expect(kept?.[1]).toBe(text);
      expect(notice).toBe(
        `The saved missions could not be read: ${reason} They were kept as "${kept?.[0]}" and nothing was overwritten; new missions are saved from now on.`,
      );
      expect(rows().find(([id]) => id === 'current')?.[1]).toBe(text);
      expect(store.snapshot().runs).toEqual([]);
    }
  });
});

describe('saving', () => {
  it('happens once, 400 ms after the latest change', () => {
    vi.useFakeTimers();
    const save = vi.fn();
    const saver = debounced(save);
    saver.schedule();
    vi.advanceTimersByTime(300);
    saver.schedule();
    vi.advanceTimersByTime(399);
    expect(save).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(save).toHaveBeenCalledTimes(1);
  });
});
