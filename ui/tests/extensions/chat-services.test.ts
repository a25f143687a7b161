import { describe, expect, it, vi } from 'vitest';
import {
  type ChatAccess,
  contextUsage,
  listMessages,
  outgoingText,
} from '../../src/extensions/runtime/services/chat-services';

const messages = Array.from({ length: 30 }, (_, index) => ({
  id: `m${index}`,
  role: index % 2 === 0 ? ('user' as const) : ('assistant' as const),
  content: index === 7 ? 'The Deploy plan' : `message ${index}`,
  createdAt: new Date(Date.UTC(2026, 0, 1, 0, index)).toISOString(),
}));

const access: ChatAccess = {
  chats: () => [],
  openChatId: () => 'c1',
  openMessages: () => messages,
  open: vi.fn(),
  send: vi.fn(),
};

const ids = (list: { id: string }[]) => list.map((message) => message.id);

describe('the open chat as extensions read it', () => {
  it.each([
    [{}, ids(messages.slice(-25))],
    [{ limit: 3 }, ['m27', 'm28', 'm29']],
    [{ order: 'desc', limit: 2 }, ['m29', 'm28']],
    [{ offset: 1, limit: 2 }, ['m1', 'm2']],
    [{ role: 'assistant', limit: 2 }, ['m27', 'm29']],
    [{ query: 'deploy' }, ['m7']],
    [{ afterMessageId: 'm26', beforeMessageId: 'm29' }, ['m27', 'm28']],
    [{ chatId: 'other' }, []],
  ])('%j lists %j', (filter, expected) => {
    expect(ids(listMessages(access, filter))).toEqual(expected);
  });

  it('gives only the length without content', () => {
    expect(listMessages(access, { limit: 1, includeContent: false })[0]).toMatchObject({ content: '', contentLength: 10 });
  });

  it('asks to summarize from 5,000 estimated tokens', () => {
    expect(contextUsage(access).shouldSummarize).toBe(false);
    const large = { ...access, openMessages: () => [{ ...messages[0]!, content: 'x'.repeat(20_000) }] };
    expect(contextUsage(large)).toMatchObject({
      shouldSummarize: true,
      reason: 'Current visible context is large. Summarize before making another model call.',
    });
  });

  it.each([
    ['send', '  ', 'Messages need text.'],
    ['append', {}, 'Messages need content.'],
  ] as const)('%s refuses %j', (kind, raw, message) => {
    expect(() => outgoingText(raw, kind)).toThrow(message);
  });
});

describe('the chat brief', () => {
  it('gives metadata by default and excerpts only with messages.read', async () => {
    const { chatBrief } = await import('../../src/extensions/runtime/services/chat-services');
    const brief = chatBrief(access, { maxMessages: 2 }, 12, false);
    expect(brief.lines).toEqual(['Workspace: none', 'View: chat', 'Model: none', 'Visible messages: 30', 'Draft: 12 characters']);
    expect(brief.recentMessages.map((message) => message.id)).toEqual(['m28', 'm29']);
    expect(brief.recentMessages[0]).not.toHaveProperty('content');
    expect(() => chatBrief(access, { includeMessages: 'excerpts' }, 0, false)).toThrow('Message excerpts need the messages.read permission.');
    const excerpts = chatBrief(access, { includeMessages: 'excerpts', maxMessages: 1, maxExcerptCharacters: 5 }, 0, true);
    // Excerpts take at least 40 characters.
    expect(excerpts.recentMessages[0]).toMatchObject({ id: 'm29', excerpt: 'message 29' });
  });
});
