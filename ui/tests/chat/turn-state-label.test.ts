import { describe, expect, it } from 'vitest';
import type { AssistantTurnState } from '../../src/agent/assistant/live-answer';
import type { DisplayMessage, TimelineEntry } from '../../src/agent/assistant/display-messages';
import { turnStateLabel } from '../../src/chat/MessageList';

const answer = (timeline?: TimelineEntry[]): DisplayMessage => ({
  id: 'a1',
  role: 'assistant',
  content: timeline?.flatMap((entry) => (entry.kind === 'text' ? [entry.text] : [])).join('') ?? '',
  createdAt: '2026-12-18T00:00:00.000Z',
  timeline,
});

const text = (value: string): TimelineEntry => ({ kind: 'text', text: value });
const tool: TimelineEntry = { kind: 'tool', toolCallId: 'call-1' };

describe('the line under a running turn', () => {
  it.each<{ name: string; state: AssistantTurnState; timeline?: TimelineEntry[]; label?: string }>([
    { name: 'a send being prepared', state: 'streaming', label: 'Thinking…' },
    { name: 'the model asked', state: 'waiting_for_model', label: 'Thinking…' },
    { name: 'text arriving', state: 'streaming', timeline: [text('Hello')], label: 'Writing…' },
    { name: 'after a tool', state: 'streaming', timeline: [text('Let me look'), tool], label: 'Thinking…' },
    { name: 'text after a tool', state: 'streaming', timeline: [tool, text('Found')], label: 'Writing…' },
    { name: 'a tool running', state: 'executing_tool', timeline: [tool], label: 'Running a tool…' },
    { name: 'an approval asked', state: 'awaiting_permission', label: 'Waiting for your approval' },
    { name: 'a finished turn', state: 'idle', timeline: [text('Done')], label: undefined },
  ])('$name → $label', ({ state, timeline, label }) => {
    expect(turnStateLabel(state, answer(timeline))).toBe(label);
  });
});
