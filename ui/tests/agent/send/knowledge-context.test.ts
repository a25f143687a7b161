// The knowledge context a message gets from the knowledge providers.
import { describe, expect, it } from 'vitest';
import {
  CONTEXT_SHORTENED,
  knowledgeApplies,
  knowledgeContextInput,
  withKnowledgeContext,
  type KnowledgeProviders,
} from '../../../src/agent/send/knowledge-context';

const input = {
  conversationId: 'c1',
  workspacePath: null,
  providerId: 'p1',
  model: 'm',
  warn: () => undefined,
};

describe('the knowledge context of a message', () => {
  it('numbers the results with their paths and instructions before the request', () => {
    const text = knowledgeContextInput(
      [
        { title: 'Guide', content: 'Ship on Fridays.' },
        { title: 'Notes', content: '', paths: ['a.md', 'b.md'], instructions: 'Quote exactly.' },
      ],
      'When?',
    );
    expect(text.split('# Knowledge context\n\n')[1]).toBe(
      '## 1. Guide\n\nShip on Fridays.\n\n## 2. Notes\n\nPaths:\n- a.md\n- b.md\n\n' +
        'Instructions:\nQuote exactly.\n\n# User request\n\nWhen?',
    );
  });

  it('cuts the context to its limit and says so, keeping the whole request', () => {
    const request = 'r'.repeat(500);
    const text = knowledgeContextInput([{ title: 'Big', content: 'x'.repeat(20_000) }], request);
    const context = text.split('# Knowledge context\n\n')[1]!.split('\n\n# User request')[0]!;
    expect(context.endsWith(`\n\n${CONTEXT_SHORTENED}`)).toBe(true);
    expect(context.length).toBeLessThanOrEqual(10_000 + CONTEXT_SHORTENED.length + 2);
    expect(text.endsWith(`# User request\n\n${request}`)).toBe(true);
  });

  it.each([
    ['a typed message', 'When?', false, true],
    ['a queued message', 'When?', true, false],
    ['a command', '  /status', false, false],
  ])('runs the providers for %s: %s', (_, text, queued, applies) => {
    expect(knowledgeApplies(text, queued)).toBe(applies);
  });

  it('leaves the message as it was when the providers fail', async () => {
    const failing: KnowledgeProviders = {
      forConversation: () => ['docs'],
      run: async () => {
        throw new Error('Knowledge source timed out.');
      },
    };
    const warned: string[] = [];
    const prepare = withKnowledgeContext(
      failing,
      ['docs'],
      { ...input, warn: (message) => warned.push(message) },
      'When?',
      undefined,
    );
    await expect(prepare!(new AbortController().signal)).resolves.toEqual({
      kind: 'prepared',
      message: {},
    });
    expect(warned).toEqual(['[send] knowledge context failed; continuing without it']);
  });

  it('gives each provider its share of the context, at least 600 characters', async () => {
    const shares: number[] = [];
    const providers: KnowledgeProviders = {
      forConversation: () => [],
      run: async (_, request) => {
        shares.push(request.maxCharacters);
        return [];
      },
    };
    const ids = (n: number) => Array.from({ length: n }, (_, index) => `p${index}`);
    for (const count of [1, 4, 20]) {
      await withKnowledgeContext(providers, ids(count), input, 'When?', undefined)!(
        new AbortController().signal,
      );
    }
    expect(shares).toEqual([10_000, 2_500, 600]);
  });
});
