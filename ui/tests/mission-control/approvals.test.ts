import { describe, expect, it } from 'vitest';
import { MissionStore } from '../../src/mission-control/mission-store';
import { BUILT_IN_PRESETS, findPreset } from '../../src/mission-control/presets';
import { describeRequestedAction } from '../../src/mission-control/requested-action';

const skeptic = findPreset(BUILT_IN_PRESETS, 'skeptic')!;
const builder = findPreset(BUILT_IN_PRESETS, 'patch-builder')!;

function started(store = new MissionStore(null)) {
  const { mission, card } = store.startCard({ conversationId: 'chat-1', objective: 'Ship it', preset: skeptic, title: 'Look' });
  return { store, missionId: mission.id, cardId: card.id };
}

const call = (id: string, name: string, input: Record<string, unknown> = {}) => ({ id, name, input });

describe('helper approvals', () => {
  it('wait on the board as decisions and let the helper go on when approved', async () => {
    const { store, missionId, cardId } = started();
    const answer = store.requestApproval(missionId, cardId, skeptic, call('t1', 'shell', { command: 'make test' }));
    const mission = store.mission(missionId)!;
    expect(mission.status).toBe('blocked');
    expect(mission.decisions).toEqual([
      expect.objectContaining({
        id: `${cardId}:t1`,
        title: 'Skeptic needs approval',
        question: 'Approve this action for "Look"?',
        requestedTool: 'Run command: make test',
        consequence:
          'This may change files, run a command, or control the computer. Approve it only if it matches the task.',
        status: 'pending',
      }),
    ]);
    expect(store.card(missionId, cardId)).toMatchObject({
      status: 'waiting_on_approval',
      column: 'blocked',
      nextAction: 'Waiting for approval: Run command: make test',
    });
    expect(mission.runLog[0]).toBe('Skeptic needs approval: Run command: make test');

    store.resolveDecisions(missionId, 'approve', { decisionIds: [`${cardId}:t1`] });
    expect(await answer).toBe('allow');
    expect(store.card(missionId, cardId)).toMatchObject({ status: 'running', column: 'active', nextAction: 'Working' });
    expect(store.mission(missionId)!.runLog[0]).toBe('Skeptic: you approved');
    expect(store.mission(missionId)!.status).toBe('running');
  });

  it('denied with the remember option, refuse every later request at once', async () => {
    const { store, missionId, cardId } = started();
    const first = store.requestApproval(missionId, cardId, skeptic, call('t1', 'read_file', { path: 'a.txt' }));
    const second = store.requestApproval(missionId, cardId, skeptic, call('t2', 'grep', { pattern: 'x' }));
    store.resolveDecisions(missionId, 'reject', { remember: true });
    expect([await first, await second]).toEqual(['deny', 'deny']);
    const log = store.mission(missionId)!.runLog;
    expect(log.slice(0, 2)).toEqual(['Denied current and future helper requests', 'You denied 2 pending requests']);
    expect(await store.requestApproval(missionId, cardId, builder, call('t3', 'write_file', { path: 'b' }))).toBe('deny');
    expect(store.card(missionId, cardId)).toMatchObject({ status: 'blocked', nextAction: 'Denied for this helper' });
    expect(store.mission(missionId)!.runLog[0]).toBe('Denied for all helpers: Edit file: b');
  });

  it('remembered for one helper, answer only that helper’s later requests', async () => {
    const { store, missionId, cardId } = started();
    const first = store.requestApproval(missionId, cardId, skeptic, call('t1', 'read_file', { path: 'a' }));
    store.resolveDecisions(missionId, 'approve', { presetId: 'skeptic', remember: true });
    expect(await first).toBe('allow');
    expect(store.mission(missionId)!.runLog[0]).toBe('Skeptic: approved current and future requests');
    expect(await store.requestApproval(missionId, cardId, skeptic, call('t2', 'shell', {}))).toBe('allow');
    expect(store.mission(missionId)!.runLog[0]).toBe('Approved from this helper: Run a command');
    void store.requestApproval(missionId, cardId, builder, call('t3', 'shell', {}));
    expect(store.mission(missionId)!.decisions.filter((d) => d.status === 'pending')).toHaveLength(1);
  });

  it('switching to auto-approve lets a pending read through and keeps a shell request waiting', async () => {
    const { store, missionId, cardId } = started();
    const read = store.requestApproval(missionId, cardId, skeptic, call('t1', 'read_file', { path: 'a' }));
    void store.requestApproval(missionId, cardId, skeptic, call('t2', 'shell', { cmd: 'ls' }));
    store.setApprovalMode(missionId, 'auto_approve');
    expect(await read).toBe('allow');
    const mission = store.mission(missionId)!;
    expect(mission.decisions.map((d) => [d.requestedToolName, d.status])).toEqual([
      ['read_file', 'approved'],
      ['shell', 'pending'],
    ]);
    expect(mission.runLog.slice(0, 2)).toEqual([
      'Auto-approve is on: safe actions run automatically, risky ones still ask',
      'Auto-approve is on: approved 1 safe pending request(s)',
    ]);
    expect(store.card(missionId, cardId)).toMatchObject({ status: 'waiting_on_approval', nextAction: 'Waiting for your approval' });
    expect(await store.requestApproval(missionId, cardId, skeptic, call('t3', 'grep', {}))).toBe('allow');
    store.setApprovalMode(missionId, 'ask');
    expect(store.mission(missionId)!.runLog[0]).toBe('Auto-approve is off: every request will ask again');
  });

  it('of a stopped card are denied and its helper is told so', async () => {
    const { store, missionId, cardId } = started();
    const answer = store.requestApproval(missionId, cardId, skeptic, call('t1', 'shell', {}));
    store.stopCard(missionId, cardId);
    expect(await answer).toBe('deny');
    expect(store.card(missionId, cardId)).toMatchObject({ status: 'blocked', evidence: expect.arrayContaining(['Stopped']) });
    expect(store.mission(missionId)!.runLog[0]).toBe('You stopped this task');
  });
});

describe('requested actions', () => {
  it('describe each tool by its main argument', () => {
    const long = 'x'.repeat(200);
    const table: [string, Record<string, unknown>, string][] = [
      ['shell', { command: 'ls -la' }, 'Run command: ls -la'],
      ['shell', {}, 'Run a command'],
      ['edit_file', { filePath: 'src/a.ts' }, 'Edit file: src/a.ts'],
      ['read_file', {}, 'Read a file'],
      ['grep', { query: 'TODO' }, 'Search files for: TODO'],
      ['web_fetch', { url: 'https://example.test' }, 'Open web page: https://example.test'],
      ['web_search', { query: long }, `Search the web for: ${'x'.repeat(117)}...`],
      ['history_search', {}, 'Search chat history'],
      ['history_fetch', { id: 'x' }, 'Read chat history'],
      ['computer_use', { action: 'click' }, 'Control the computer'],
      ['todo_write', {}, 'todo_write'],
      ['glob', { pattern: '*.ts' }, 'glob {"pattern":"*.ts"}'],
    ];
    for (const [name, input, text] of table) expect(describeRequestedAction({ name, input })).toBe(text);
  });
});

describe('missions', () => {
  it('order those that need the user first, then the most recently changed', () => {
    const store = new MissionStore(null);
    const idle = store.createMission('chat-a', 'Idle one');
    const waiting = started(store);
    void store.requestApproval(waiting.missionId, waiting.cardId, skeptic, call('t', 'shell'));
    const running = store.startCard({ conversationId: 'chat-b', preset: builder }).mission;
    expect(store.snapshot().runs.map((m) => m.id)).toEqual([waiting.missionId, running.id, idle.id]);
  });

  it('mark reviewed cards done and become complete', () => {
    const store = new MissionStore(null);
    const { mission, card } = store.startCard({ conversationId: 'c', preset: skeptic });
    const second = store.startCard({ conversationId: 'c', preset: builder }).card;
    for (const id of [card.id, second.id]) store.updateCard(mission.id, id, { status: 'review', column: 'review' });
    expect(store.mission(mission.id)!.status).toBe('review');
    store.markAllReviewedDone(mission.id);
    expect(store.mission(mission.id)!.status).toBe('complete');
    expect(store.mission(mission.id)!.runLog[0]).toBe('Marked 2 tasks done');
  });

  it('stopped, block queued cards; deleted, hand the chat to its other mission', () => {
    const store = new MissionStore(null);
    const older = store.startCard({ conversationId: 'c', objective: 'Older', preset: builder }).mission;
    const { mission } = store.startCard({ conversationId: 'c', objective: 'Newer', preset: skeptic });
    store.queueCard(mission.id, { title: 'Later' });
    store.stopMission(mission.id);
    const cards = store.mission(mission.id)!.cards;
    expect(cards.map((c) => c.status)).toEqual(['blocked', 'blocked']);
    expect(cards[1]!.evidence).toEqual(['Stopped before it started']);
    expect(store.mission(mission.id)!.runLog[0]).toBe('You stopped: Later');
    store.deleteMission(mission.id);
    expect(store.saved().activeByConversation).toEqual({ c: older.id });
  });
});
