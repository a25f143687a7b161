// How the events of a running turn change the answer on screen and the turn's state.
import { describe, expect, it } from 'vitest';
import type { DisplayMessage } from '../../../src/agent/assistant/display-messages';
import {
  applyTurnEvent,
  turnStateAfter,
  type TurnEvent,
} from '../../../src/agent/assistant/live-answer';
import { DISPLAY_NOTE } from '../../../src/tools/output-limits';

const empty: DisplayMessage = { id: 'a', role: 'assistant', content: '', createdAt: '' };
const call = (id: string, name = 'glob') => ({ id, name, input: {} });

function play(events: TurnEvent[]): DisplayMessage {
  return events.reduce(applyTurnEvent, empty);
}

describe('the live answer', () => {
  it('keeps text, tool calls and their order on the timeline', () => {
    const answer = play([
      { type: 'text_delta', delta: 'Looking' },
      { type: 'text_delta', delta: ' around.' },
      { type: 'tool_call_start', toolCall: call('t1') },
      { type: 'tool_call_start', toolCall: call('t1') },
      { type: 'tool_executing', toolCallId: 't1' },
      { type: 'tool_result', toolCallId: 't1', result: 'a.ts', isError: false, metadata: { n: 1 } },
      { type: 'text_delta', delta: 'Found it.' },
    ]);
    expect(answer.content).toBe('Looking around.Found it.');
    expect(answer.timeline).toEqual([
      { kind: 'text', text: 'Looking around.' },
      { kind: 'tool', toolCallId: 't1' },
      { kind: 'text', text: 'Found it.' },
    ]);
    expect(answer.toolCalls).toEqual([
      {
        id: 't1',
        name: 'glob',
        input: {},
        status: 'completed',
        result: 'a.ts',
        isError: false,
        metadata: { n: 1 },
      },
    ]);
  });

  it('places a call before the one it names and retracts text across entries', () => {
    const answer = play([
      { type: 'tool_call_start', toolCall: call('t2') },
      { type: 'tool_call_start', toolCall: call('t1'), beforeToolCallId: 't2' },
      { type: 'text_delta', delta: 'ab' },
      { type: 'tool_call_start', toolCall: call('t3') },
      { type: 'text_delta', delta: 'cd' },
      { type: 'text_retract', chars: 3 },
    ]);
    expect(answer.content).toBe('a');
    expect(answer.timeline).toEqual([
      { kind: 'tool', toolCallId: 't1' },
      { kind: 'tool', toolCallId: 't2' },
      { kind: 'text', text: 'a' },
      { kind: 'tool', toolCallId: 't3' },
    ]);
  });

  it('appends errors after an empty line and cuts long tool output for display', () => {
    const long = 'x'.repeat(130_000);
    const answer = play([
      { type: 'text_delta', delta: 'Partial' },
      { type: 'tool_call_start', toolCall: call('t1', 'shell') },
      { type: 'tool_output', toolCallId: 't1', output: long },
      { type: 'error', message: 'Overloaded' },
    ]);
    expect(answer.content).toBe('Partial\n\n**Error:** Overloaded');
    expect(answer.toolCalls?.[0]?.result).toContain(DISPLAY_NOTE);
    expect(answer.toolCalls?.[0]?.result?.length).toBeLessThanOrEqual(120_000);
  });

  it.each([
    ['awaiting_model', 'streaming', 'waiting_for_model'],
    ['text_delta', 'waiting_for_model', 'streaming'],
    ['text_delta', 'awaiting_permission', 'awaiting_permission'],
    ['tool_executing', 'streaming', 'executing_tool'],
    ['tool_result', 'executing_tool', 'streaming'],
    ['permission_request', 'streaming', 'awaiting_permission'],
  ] as const)('%s moves %s to %s', (type, before, after) => {
    const events: Record<string, TurnEvent> = {
      awaiting_model: { type: 'awaiting_model' },
      text_delta: { type: 'text_delta', delta: 'x' },
      tool_executing: { type: 'tool_executing', toolCallId: 't' },
      tool_result: { type: 'tool_result', toolCallId: 't', result: '', isError: false },
      permission_request: { type: 'permission_request', toolCall: call('t') },
    };
    expect(turnStateAfter(before, events[type]!)).toBe(after);
  });
});
