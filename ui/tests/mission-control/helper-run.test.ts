import { describe, expect, it } from 'vitest';
import type { TurnEvent } from '../../src/agent/assistant/live-answer';
import { runHelper } from '../../src/mission-control/helper-run';
import { MissionStore } from '../../src/mission-control/mission-store';
import { BUILT_IN_PRESETS } from '../../src/mission-control/presets';
import type { SubagentServices } from '../../src/mission-control/subagent-runtime';
import { chatContext, turnResult } from './helpers';

const runner = BUILT_IN_PRESETS[4]!;
const call = { id: 't1', name: 'shell', input: { command: 'npm test' } };

describe('a helper’s run', () => {
  it('moves its card with each event and ends in review with its handoff', async () => {
    const store = new MissionStore(null);
    const { mission, card } = store.startCard({ conversationId: 'c', preset: runner, title: 'Run the tests' });
    const events: TurnEvent[] = [
      { type: 'tool_call_start', toolCall: call },
      { type: 'tool_executing', toolCallId: 't1' },
      { type: 'tool_result', toolCallId: 't1', result: 'fail', isError: true },
      { type: 'tool_call_start', toolCall: call },
      { type: 'tool_result', toolCallId: 't1', result: 'ok', isError: false },
      {
        type: 'tasks_updated',
        tasks: [
          { id: '1', title: 'Run', status: 'completed', detail: null },
          { id: '2', title: 'Report', status: 'in_progress', detail: null },
          { id: '3', title: 'Fix', status: 'pending', detail: null },
          { id: '4', title: 'Later', status: 'pending', detail: null },
        ],
      },
    ];
    const steps: [string, string][] = [];
    const services: SubagentServices = {
      createConversation: async () => ({ id: 'child-1' }),
      runTurn: async (request) => {
        for (const event of events) {
          request.onEvent?.(event);
          const now = store.card(mission.id, card.id)!;
          steps.push([now.status, now.nextAction]);
        }
        return turnResult(request.conversationId, 'All green. '.repeat(40));
      },
    };
    const outcome = await runHelper(store, services, {
      missionId: mission.id,
      cardId: card.id,
      preset: runner,
      place: { providerConfig: chatContext.providerConfig as never, model: 'fake-chat' },
    });
    expect(steps).toEqual([
      ['running', 'Requesting shell'],
      ['running', 'Tool executing'],
      ['blocked', 'Review tool failure'],
      ['running', 'Requesting shell'],
      ['running', 'Continuing handoff'],
      ['running', 'Following helper plan'],
    ]);
    expect(outcome).toMatchObject({ ok: true, childConversationId: 'child-1' });
    const done = store.card(mission.id, card.id)!;
    expect(done).toMatchObject({ status: 'review', column: 'review', nextAction: 'Review handoff', tokens: { input: 11, output: 7 } });
    expect(done.evidence).toEqual([
      'Test Runner started',
      'Test Runner requested shell',
      'Tool failed',
      'Tool result captured',
      'Plan: Run (completed), Report (in progress), Fix (pending)',
      'Child conversation: child-1',
      `Handoff: ${'All green. '.repeat(40).slice(0, 237)}...`,
    ]);
    expect(store.mission(mission.id)!.runLog.slice(0, 3)).toEqual([
      'Test Runner returned a handoff for Run the tests',
      'Test Runner updated its plan',
      'Test Runner captured tool evidence',
    ]);
  });
});
