import { describe, expect, it } from 'vitest';
import type { DisplayToolCall } from '../../src/agent/assistant/display-messages';
import { estimatedAnswerHeightRem } from '../../src/chat/answer-height';

const call: DisplayToolCall = { id: 't1', name: 'read_file', input: {}, status: 'completed' };

describe('the room a skipped answer holds', () => {
  it.each([
    { name: 'an empty answer: the meta line', content: '', calls: 0, rem: 3 },
    { name: 'one short line', content: 'Done.', calls: 0, rem: 5 },
    { name: 'a line that wraps twice', content: 'x'.repeat(200), calls: 0, rem: 7 },
    { name: 'two paragraphs', content: 'One.\n\nTwo.', calls: 0, rem: 7 },
    { name: 'lines of one paragraph', content: 'One.\nTwo.\nThree.', calls: 0, rem: 7 },
    { name: 'tool calls', content: 'Done.', calls: 2, rem: 9 },
  ])('$name: $rem rem', ({ content, calls, rem }) => {
    expect(estimatedAnswerHeightRem({ content, toolCalls: Array(calls).fill(call) })).toBe(rem);
  });

  it.each([
    { name: 'a one-line reason', result: 'Permission denied by user', rem: 6 },
    { name: 'a long output, held to its box', result: 'x\n'.repeat(100), rem: 25 },
  ])('a failed call with $name: $rem rem', ({ result, rem }) => {
    const failed: DisplayToolCall = { ...call, status: 'failed', result, isError: true };
    expect(estimatedAnswerHeightRem({ content: '', toolCalls: [failed] })).toBe(rem);
  });
});
