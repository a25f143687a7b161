import { describe, expect, it } from 'vitest';
import type { AssistantTurnState, DisplayMessage } from '../../src/agent';
import { promptToSendAgain } from '../../src/chat/send-again';

const message = (role: DisplayMessage['role'], content: string, extra: Partial<DisplayMessage> = {}): DisplayMessage => ({
  id: `${role}-${content.length}`,
  role,
  content,
  createdAt: '2026-01-01T00:00:00.000Z',
  ...extra,
});

const prompt = message('user', 'List the files');

describe('sending a prompt again', () => {
  const cases: [string, DisplayMessage[], AssistantTurnState, string | null][] = [
    ['an answer that ended in an error', [prompt, message('assistant', 'Part\n\n**Error:** The response stopped before finishing.')], 'idle', 'List the files'],
    ['an answer that is only an error', [prompt, message('assistant', '**Error:** The provider refused the key.')], 'idle', 'List the files'],
    ['an answer a restart cut off', [prompt, message('assistant', 'Part', { fromDraft: true })], 'idle', 'List the files'],
    ['a whole answer', [prompt, message('assistant', 'Here they are.')], 'idle', null],
    ['an answer that quotes the marker mid-line', [prompt, message('assistant', 'Write **Error:** in bold.')], 'idle', null],
    ['a failed answer while a turn runs', [prompt, message('assistant', '**Error:** Stopped.')], 'streaming', null],
    ['a prompt with no answer yet', [prompt], 'idle', null],
  ];
  it.each(cases)('%s', (_, messages, state, expected) => {
    expect(promptToSendAgain(messages, state)).toBe(expected);
  });
});
