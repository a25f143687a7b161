import { describe, expect, it } from 'vitest';
import type { BackendToolResult } from '../../src/tools/backend-tool-call';
import type { ToolCall } from '../../src/tools/types';
import { extractPageContent } from '../../src/tools/web/html-content';
import { type WebFetchAnswer, runWebFetch } from '../../src/tools/web/web-fetch';
import { runWebSearch } from '../../src/tools/web/web-search';
import { normalizeWebSources } from '../../src/tools/web/web-sources';

const call = (input: Record<string, unknown>): ToolCall => ({ id: 'c1', name: 'web_fetch', input });

function answer(overrides: Partial<WebFetchAnswer>): WebFetchAnswer {
  return {
    success: true,
    url: 'https://www.example.org/a',
    content: '',
    content_type: 'text/html',
    format: 'html',
    truncated: false,
    ...overrides,
  };
}

describe('web_fetch', () => {
  it('reads HTML as title, description and Markdown, with the page as its source', async () => {
    const html = `<html><head><title>Story</title><meta name="description" content="The gist">
      <script>evil()</script></head><body><nav>menu</nav><article><h2>Part</h2>
      <p>Some <strong>bold</strong> and <a href="https://x.test/">a link</a>.</p>
      <ul><li>one</li><li>two</li></ul></article><footer>foot</footer></body></html>`;
    const seen: unknown[] = [];
    const result = await runWebFetch(call({ url: 'https://www.example.org/a' }), {}, async (command, args) => {
      seen.push([command, args]);
      return answer({ content: html });
    });
    expect(seen).toEqual([['tool_web_fetch', { url: 'https://www.example.org/a' }]]);
    expect(result.isError).toBe(false);
    expect(result.content).toBe(
      '# Story\n\n> The gist\n\n## Part\n\nSome **bold** and [a link](https://x.test/).\n\n- one\n- two',
    );
    expect(result.metadata).toEqual({
      webSources: {
        kind: 'fetch',
        url: 'https://www.example.org/a',
        hiddenCount: 0,
        sources: [{ title: 'Story', url: 'https://www.example.org/a', snippet: '', domain: 'example.org', rank: 1 }],
      },
    });
  });

  it('goes through the agent container when the turn runs in one', async () => {
    const seen: unknown[] = [];
    await runWebFetch(call({ url: 'https://e.test/' }), { containerBotId: 'bot-1' }, async (command, args) => {
      seen.push([command, args]);
      return answer({ format: 'text', content: 'plain' });
    });
    expect(seen).toEqual([['container_web_fetch', { botId: 'bot-1', url: 'https://e.test/' }]]);
  });

  it.each([
    { content: 'x'.repeat(60_000), truncated: false, expected: `${'x'.repeat(50_000)}\n\n[output truncated]` },
    { content: 'short', truncated: true, expected: 'short\n\n[output truncated]' },
    { content: '   ', truncated: false, expected: '(empty page)' },
  ])('cuts and marks the text ($truncated)', async ({ content, truncated, expected }) => {
    const result = await runWebFetch(call({ url: 'https://e.test/' }), {}, async () =>
      answer({ format: 'text', content, truncated }),
    );
    expect(result.content).toBe(expected);
  });

  it('answers failures as errors', async () => {
    const refused = await runWebFetch(call({ url: 'http://127.0.0.1/' }), {}, async () =>
      answer({ success: false, content: 'Only public web addresses are allowed.', format: 'text' }),
    );
    expect(refused).toEqual({ toolCallId: 'c1', content: 'Only public web addresses are allowed.', isError: true });
    const empty = await runWebFetch(call({ url: 'https://e.test/' }), {}, async () =>
      answer({ success: false, content: '' }),
    );
    expect(empty.content).toBe('Unable to fetch https://e.test/.');
    const thrown = await runWebFetch(call({ url: 'https://e.test/' }), {}, async () => {
      throw new Error('bridge gone');
    });
    expect(thrown.content).toBe('Web fetch failed: bridge gone');
  });

  it('reads a deeply nested page without failing', () => {
    const html = `<html><body>${'<div>'.repeat(1000)}deep${'</div>'.repeat(1000)}</body></html>`;
    expect(() => extractPageContent(html)).not.toThrow();
  });
});

describe('web_search', () => {
  const backend = (answerWith: BackendToolResult, seen: unknown[] = []) => ({
    search: async (command: string, args: Record<string, unknown>) => {
      seen.push([command, args]);
      return answerWith;
    },
    hostedKey: async () => 'key-1',
  });

  it('sends the query, count and key and keeps normalised sources', async () => {
    const seen: unknown[] = [];
    const metadata = {
      webSources: {
        kind: 'search',
        query: 'q',
        hiddenCount: 1,
        sources: [
          { title: '', url: 'https://a.test/x', snippet: ' s ', domain: 'a.test', rank: 1, sourceType: 'video', imageAlt: 'alt' },
          { title: 'bad', url: 'javascript:alert(1)', snippet: '', domain: '', rank: 2 },
        ],
      },
    };
    const result = await runWebSearch(
      { id: 'c2', name: 'web_search', input: { query: 'q', num_results: 3 } },
      {},
      backend({ success: true, output: '1. **x**', metadata }, seen),
    );
    expect(seen).toEqual([['tool_web_search', { query: 'q', jinaApiKey: 'key-1', searchLensEnabled: true, numResults: 3 }]]);
    expect(result.content).toBe('1. **x**');
    expect(result.metadata).toEqual({
      webSources: {
        kind: 'search',
        query: 'q',
        hiddenCount: 1,
        sources: [{ title: 'https://a.test/x', url: 'https://a.test/x', snippet: 's', domain: 'a.test', rank: 1, sourceType: 'video', imageAlt: 'alt' }],
      },
    });
  });

  it('reports an unavailable backend as an error without sources', async () => {
    const result = await runWebSearch(
      { id: 'c3', name: 'web_search', input: { query: 'q' } },
      { containerBotId: 'bot-2' },
      backend({ success: false, output: 'Web Search is not set up yet.' }),
    );
    expect(result).toEqual({ toolCallId: 'c3', content: 'Web Search is not set up yet.', isError: true });
  });

  it('keeps only the plain fields with the lens off', () => {
    const record = normalizeWebSources(
      { kind: 'search', hiddenCount: 0, sources: [{ title: 't', url: 'https://a.test/', imageUrl: 'https://a.test/i.png', rank: 1 }] },
      false,
    );
    expect(record?.sources).toEqual([{ title: 't', url: 'https://a.test/', snippet: '', domain: 'a.test', rank: 1 }]);
  });
});
