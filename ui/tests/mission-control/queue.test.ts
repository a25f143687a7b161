import { describe, expect, it } from 'vitest';
import { runMissionTool } from '../../src/mission-control/mission-tools';
import { runHelper } from '../../src/mission-control/helper-run';
import type { TaskCard, TaskForcePreset } from '../../src/mission-control/types';
import { settle } from '../support/async';
import { chatContext, missionServices } from './helpers';

const spawnCall = (id: string, input: Record<string, unknown>) => ({ id, name: 'spawn_subagent', input });

async function waitFor(check: () => boolean): Promise<void> {
  for (let round = 0; round < 50 && !check(); round += 1) await settle();
  expect(check()).toBe(true);
}

describe('queued cards', () => {
  it('start by themselves, at most three at once, the next when one ends', async () => {
    const services = missionServices();
    const { store, queue, turns } = services;
    const mission = store.createMission('chat-1', 'Ship it');
    for (const title of ['One', 'Two', 'Three', 'Four', 'Five']) store.queueCard(mission.id, { title });
    const started: string[] = [];
    queue.setExecutor((card: TaskCard, preset: TaskForcePreset) => {
      started.push(card.title);
      return runHelper(store, services.subagents, {
        missionId: card.missionId,
        cardId: card.id,
        preset,
        place: { providerConfig: chatContext.providerConfig as never, model: 'fake-chat' },
      });
    });
    await waitFor(() => turns.length === 3);
    const statuses = () => store.mission(mission.id)!.cards.map((card) => card.status);
    expect(started).toEqual(['One', 'Two', 'Three']);
    expect(statuses()).toEqual(['running', 'running', 'running', 'queued', 'queued']);
    expect(queue.runningCount()).toBe(3);

    turns[1]!.finish('Two is done.');
    await waitFor(() => turns.length === 4);
    expect(started).toEqual(['One', 'Two', 'Three', 'Four']);
    expect(statuses()).toEqual(['running', 'review', 'running', 'running', 'queued']);

    turns[0]!.fail('The model went away.');
    await waitFor(() => turns.length === 5);
    const one = store.mission(mission.id)!.cards[0]!;
    expect(one).toMatchObject({ status: 'failed', column: 'blocked', nextAction: 'Review subagent failure' });
    expect(one.evidence).toContain('The model went away.');
    expect(store.mission(mission.id)!.runLog).toContain('Codebase Cartographer failed');
  });

  it('go to the preset their words match and log who started them', async () => {
    const services = missionServices();
    const { store, queue, turns } = services;
    const mission = store.createMission('chat-1');
    store.queueCard(mission.id, { title: 'review the release notes for risks' });
    queue.setExecutor((card, preset) =>
      runHelper(store, services.subagents, {
        missionId: card.missionId,
        cardId: card.id,
        preset,
        place: { providerConfig: chatContext.providerConfig as never, model: 'fake-chat' },
      }),
    );
    await waitFor(() => turns.length === 1);
    const card = store.mission(mission.id)!.cards[0]!;
    expect(card).toMatchObject({ ownerPresetId: 'skeptic', ownerName: 'Skeptic', nextAction: 'Working' });
    expect(card.evidence).toEqual(['Skeptic started']);
    expect(store.mission(mission.id)!.runLog[0]).toBe('Skeptic started: review the release notes for risks');
  });
});

describe('spawn_subagent', () => {
  // Four helpers asked for at once, once the first three have started.
  async function spawnFour() {
    const services = missionServices();
    const answers = ['A', 'B', 'C', 'D'].map((task, index) =>
      runMissionTool(services, spawnCall(`call-${index}`, { task: `Task ${task}`, objective: 'Ship it' }), chatContext),
    );
    await waitFor(() => services.turns.length === 3);
    return { ...services, answers };
  }

  it('runs three helpers at once; a fourth waits queued and starts when a slot frees', async () => {
    const { store, turns, answers } = await spawnFour();
    const mission = store.snapshot().runs[0]!;
    expect(store.snapshot().runs).toHaveLength(1);
    const fourth = mission.cards[3]!;
    expect(fourth).toMatchObject({
      title: 'Task D',
      status: 'queued',
      column: 'backlog',
      ownerName: 'Fresh Helper',
      nextAction: 'Waiting to start',
    });

    turns[0]!.finish('Found it.');
    await waitFor(() => turns.length === 4);
    expect(store.card(mission.id, fourth.id)).toMatchObject({ status: 'running', column: 'active' });
    const first = await answers[0]!;
    expect(first).toEqual({
      toolCallId: 'call-0',
      isError: false,
      content: [
        'Fresh Helper finished the subagent task.',
        `Mission Control mission: ${mission.id}`,
        'Mission Control card: Task A',
        'Child conversation: child-1',
        '',
        'Found it.',
      ].join('\n'),
    });
    const assignment = turns[3]!.request;
    expect(assignment.content.startsWith('You are a focused subagent spawned by Mission Control.\n')).toBe(true);
    expect(assignment.content).toContain('Mission objective:\nShip it');
    expect(assignment.content).toContain('- Title: Task D');
    expect(assignment).toMatchObject({ allowSubagents: false, allowShellAccess: false, model: 'fake-chat' });
  });

  it('answers a helper that fails, or is stopped while it waits, as an error', async () => {
    const { store, turns, answers } = await spawnFour();
    const mission = store.snapshot().runs[0]!;
    store.stopCard(mission.id, mission.cards[3]!.id);
    expect(await answers[3]).toMatchObject({
      isError: true,
      content: 'Subagent failed: The helper was stopped before it started.',
    });
    turns[1]!.fail('Provider is down.');
    expect(await answers[1]).toMatchObject({ isError: true, content: 'Subagent failed: Provider is down.' });
    store.stopCard(mission.id, mission.cards[2]!.id);
    expect(await answers[2]).toMatchObject({ isError: true });
    expect(store.card(mission.id, mission.cards[2]!.id)).toMatchObject({
      status: 'blocked',
      nextAction: 'You stopped this one',
    });
    expect(turns).toHaveLength(3);
  });

  it('refuses a call without a task, a chat or a model', async () => {
    const services = missionServices();
    const table: [Record<string, unknown>, object, string][] = [
      [{ task: '  ' }, chatContext, 'spawn_subagent requires a non-empty task.'],
      [{ task: 't' }, { ...chatContext, conversationId: undefined }, 'Cannot spawn a subagent because no active conversation is attached.'],
      [{ task: 't' }, { ...chatContext, model: undefined }, 'Cannot spawn a subagent because no provider/model is selected.'],
    ];
    for (const [input, context, text] of table) {
      expect(await runMissionTool(services, spawnCall('c', input), context)).toEqual({
        toolCallId: 'c',
        content: text,
        isError: true,
      });
    }
    expect(await runMissionTool(services, { id: 'c', name: 'other_tool', input: {} }, chatContext)).toMatchObject({
      content: 'Unknown Mission Control tool: other_tool',
    });
  });

  it('joins the chat’s mission for the same objective and opens a new one for another', async () => {
    const services = missionServices();
    const { store, turns } = services;
    void runMissionTool(services, spawnCall('a', { task: 'One', objective: 'Fix the build' }), chatContext);
    void runMissionTool(services, spawnCall('b', { task: 'Two', objective: '  fix   THE build ' }), chatContext);
    await waitFor(() => turns.length === 2);
    expect(store.snapshot().runs).toHaveLength(1);
    void runMissionTool(services, spawnCall('c', { task: 'Three', objective: 'Write docs' }), chatContext);
    await waitFor(() => turns.length === 3);
    expect(store.snapshot().runs.map((m) => m.cards.length).sort()).toEqual([1, 2]);
  });
});

describe('a helper whose chat stops its turn', () => {
  it('ends, and the approval it waited for leaves the board', async () => {
    const services = missionServices();
    const { store, turns } = services;
    const cancel = new AbortController();
    const answer = runMissionTool(services, spawnCall('c', { task: 'Look' }), { ...chatContext, signal: cancel.signal });
    await waitFor(() => turns.length === 1);
    const mission = store.snapshot().runs[0]!;
    const card = mission.cards[0]!;
    void turns[0]!.request.requestPermission!({ id: 't1', name: 'shell', input: {} });
    expect(store.mission(mission.id)!.decisions.map((d) => d.status)).toEqual(['pending']);
    cancel.abort();
    expect(await answer).toMatchObject({ isError: true });
    expect(store.mission(mission.id)!.decisions.map((d) => d.status)).toEqual(['rejected']);
    expect(store.card(mission.id, card.id)).toMatchObject({ status: 'blocked', nextAction: 'Cancelled' });
    expect(store.mission(mission.id)!.runLog[0]).toBe('Fresh Helper was cancelled');
  });
});
