import { describe, expect, it, vi } from 'vitest';
import type { JudgeInput } from '../../src/agent/goal/judge';
import { conversationProtectsPrompts } from '../../src/data-protection/app-protection';
import { protectedJudge } from '../../src/agent/goal/protected-judge';
import { redactAll } from '../../src/data-protection/model-task-protection';
import { DATA_PROTECTION_STOPPED } from '../../src/data-protection/protection';
import { abortError } from '../../src/lib/errors';
import { createConversation } from '../../src/data/conversations';
import type { ProviderConfig } from '../../src/models/providers/provider-types';
import { useChatBackend } from '../support/chat-db';

useChatBackend();

const model = { id: 'openai/privacy-filter', variant: 'q4f16' };
const redactor = (ready: boolean) => ({
  isReady: async () => ready,
  redactText: async (text: string) => ({
    redacted_text: text.replaceAll('Ann Lee', '[redacted: private person]'),
    changed: text.includes('Ann Lee'),
    spans: [],
    model,
  }),
});
const input: JudgeInput = {
  goal: 'Write to Ann Lee',
  answer: 'Drafted the letter to Ann Lee.',
  provider: { id: 'p1' } as ProviderConfig,
  model: 'm',
  conversationId: 'c1',
};

describe('side texts sent to a model', () => {
  it('judges the redacted goal and answer of a protected conversation', async () => {
    const judge = vi.fn(async () => ({ verdict: 'done' as const, reason: 'ok' }));
    const protects = vi.fn(async () => true);
    await expect(protectedJudge(judge, redactor(true), protects)(input)).resolves.toEqual({
      verdict: 'done',
      reason: 'ok',
    });
    expect(protects).toHaveBeenCalledWith('c1');
    expect(judge).toHaveBeenCalledWith(
      expect.objectContaining({
        goal: 'Write to [redacted: private person]',
        answer: 'Drafted the letter to [redacted: private person].',
      }),
    );
  });

  it('does not judge a goal it cannot check, and leaves unprotected ones alone', async () => {
    const judge = vi.fn(async () => ({ verdict: 'continue' as const, reason: 'more' }));
    await expect(protectedJudge(judge, redactor(false), async () => true)(input)).resolves.toEqual({
      verdict: 'skipped',
      reason: 'Data Protection could not check this prompt. Nothing was sent.',
    });
    expect(judge).not.toHaveBeenCalled();
    await protectedJudge(judge, redactor(false), async () => false)(input);
    expect(judge).toHaveBeenCalledWith(input);
  });

  it('ends with the stop when the user stops a side text while it is checked', async () => {
    const stop = new AbortController();
    const stopping = {
      isReady: async () => true,
      redactText: async () => {
        stop.abort();
        throw abortError(DATA_PROTECTION_STOPPED);
      },
    };
    await expect(redactAll(stopping, ['a'], stop.signal)).rejects.toThrow('Data Protection check stopped.');
  });

  it('refuses every text when one redaction fails', async () => {
    const failing = {
      isReady: async () => true,
      redactText: async () => Promise.reject(new Error('Data Protection inference failed: x')),
    };
    await expect(redactAll(failing, ['a', 'b'])).rejects.toThrow(
      'Data Protection could not check this prompt. Nothing was sent.',
    );
  });
});

describe('the goal judge of a stored chat, with the window protecting nothing', () => {
  it.each([
    ['its own switch protects prompts (an agent chat)', true, 'Write to [redacted: private person]'],
    ['it protects nothing either', false, 'Write to Ann Lee'],
  ])('judges the goal as the chat protects it: %s', async (_case, own, goal) => {
    const chat = await createConversation({ providerId: 'p1', model: 'm', dataProtectionEnabled: own });
    const judge = vi.fn(async () => ({ verdict: 'done' as const, reason: 'ok' }));
    await protectedJudge(judge, redactor(true), conversationProtectsPrompts)({ ...input, conversationId: chat.id });
    expect(judge).toHaveBeenCalledWith(expect.objectContaining({ goal }));
  });
});
