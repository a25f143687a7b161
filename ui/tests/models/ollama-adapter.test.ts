import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { createProviderAdapter } from '../../src/models/adapters/create-provider-adapter';
import { toOllamaMessages } from '../../src/models/adapters/ollama-messages';
import { type FakeBridge, installFakeBridge } from '../support/fake-bridge';
import { bytePieces } from '../support/fake-http-server';
import { collectEvents, ollamaStream, sendRequest } from '../support/model-streams';

const ollama = (baseUrl = 'http://localhost:11434/') =>
  createProviderAdapter({ type: 'ollama', apiKey: 'ignored', baseUrl, metadata: null });

// Tool-call ids are fresh UUIDs; tests compare them by position.
function withStableIds<T extends { type: string; id?: string }>(events: T[]): T[] {
  const ids = new Map<string, string>();
  return events.map((event) => {
    if (event.id === undefined) return event;
    if (!ids.has(event.id)) ids.set(event.id, `id${ids.size + 1}`);
    return { ...event, id: ids.get(event.id) };
  });
}

describe('Ollama adapter', () => {
  let bridge: FakeBridge;

  beforeEach(() => {
    bridge = installFakeBridge();
  });
  afterEach(() => bridge.uninstall());

  it.each([1, 6, 100000])(
    'reads text, tool calls and the completion cut every %i bytes',
    async (size) => {
      bridge.http.route = () => ({ chunks: bytePieces(ollamaStream, size) });
      const events = await collectEvents(ollama(), { contextWindowTokens: 8191.6 });
      expect(withStableIds(events)).toEqual([
        { type: 'text_delta', delta: 'Hal' },
        { type: 'text_delta', delta: 'lo' },
        { type: 'tool_use_start', id: 'id1', name: 'read' },
        { type: 'tool_use_end', id: 'id1', input: { path: 'x' } },
        { type: 'message_complete', usage: { input_tokens: 9, output_tokens: 4 } },
      ]);
      const [request] = bridge.http.requests;
      expect(request?.url).toBe('http://127.0.0.1:11434/api/chat');
      expect(request?.headers).toEqual({ 'content-type': 'application/json' });
      expect(JSON.parse(request!.body)).toMatchObject({
        model: 'test-model',
        stream: true,
        options: { num_ctx: 8192 },
      });
    },
  );

  it.each([0, -5, Number.NaN, undefined])(
    'leaves num_ctx out for a window of %s',
    async (window) => {
      bridge.http.route = () => ({ chunks: [] });
      await sendRequest(ollama(), { contextWindowTokens: window });
      expect(JSON.parse(bridge.http.requests[0]!.body).options).toBeUndefined();
    },
  );

  it('asks the backend when the server refuses the window with 403, and delivers its single answer', async () => {
    bridge.http.route = () => ({ status: 403, chunks: ['forbidden'] });
    bridge.commands.set('chat_ollama', () => ({
      message: { content: 'Hello from the backend' },
      done: true,
      prompt_eval_count: 3,
      eval_count: 5,
    }));
    expect(await collectEvents(ollama(), { systemPrompt: 'sys' })).toEqual([
      { type: 'text_delta', delta: 'Hello from the backend' },
      { type: 'message_complete', usage: { input_tokens: 3, output_tokens: 5 } },
    ]);
    const [call] = bridge.callsOf('chat_ollama');
    expect(call?.baseUrl).toBe('http://127.0.0.1:11434');
    expect(call?.request).toMatchObject({
      stream: false,
      messages: [
        { role: 'system', content: 'sys' },
        { role: 'user', content: 'hi' },
      ],
    });
  });

  it('asks the backend when the request fails, and maps its failures', async () => {
    bridge.http.route = () => ({ sendError: 'error sending request' });
    bridge.commands.set('chat_ollama', () => ({ message: { content: 'partial' }, done: false }));
    expect(await collectEvents(ollama())).toEqual([{ type: 'text_delta', delta: 'partial' }]);

    const cases = [
      [
        'Connection refused (os error 111)',
        'Cannot connect to Ollama at http://127.0.0.1:11434. Make sure Ollama is running (ollama serve).',
      ],
      [
        'url not allowed on the configured scope',
        'URL not allowed: http://127.0.0.1:11434. Check your Ollama base URL in provider settings.',
      ],
      ['Ollama error 500: boom', 'Ollama error 500: boom'],
    ];
    for (const [failure, message] of cases) {
      bridge.commands.set('chat_ollama', () => {
        throw failure;
      });
      expect(await collectEvents(ollama())).toEqual([{ type: 'error', message }]);
    }
  });

  it.each([
    ['the request fails', { sendError: 'error sending request' }],
    ['the server answers 403', { status: 403, chunks: ['forbidden'] }],
  ])('reports that it cannot connect when %s and the backend has no chat_ollama', async (_, answer) => {
    bridge.http.route = () => answer;
    expect(await collectEvents(ollama())).toEqual([
      {
        type: 'error',
        message:
          'Cannot connect to Ollama at http://127.0.0.1:11434. Make sure Ollama is running (ollama serve).',
      },
    ]);
    expect(bridge.callsOf('chat_ollama')).toHaveLength(1);
  });

  it('reports that it cannot connect when the backend has no list_ollama_models', async () => {
    await expect(ollama().listModels()).rejects.toThrow(
      new Error(
        'Cannot connect to Ollama at http://127.0.0.1:11434. Make sure Ollama is running (ollama serve).',
      ),
    );
  });

  it('drops the backend answer once the caller has cancelled', async () => {
    const caller = new AbortController();
    bridge.http.route = () => ({ sendError: 'error sending request' });
    bridge.commands.set('chat_ollama', () => {
      caller.abort();
      return { message: { content: 'late' }, done: true };
    });
    expect(await collectEvents(ollama(), { signal: caller.signal })).toEqual([]);
  });

  it('reports other error statuses and in-stream errors', async () => {
    bridge.http.route = () => ({ status: 404, chunks: ['{"error":"model not found"}'] });
    expect(await collectEvents(ollama())).toEqual([
      { type: 'error', message: 'Ollama error 404: {"error":"model not found"}' },
    ]);
    bridge.http.route = () => ({ chunks: ['{"error":"out of memory"}\n'] });
    expect(await collectEvents(ollama())).toEqual([{ type: 'error', message: 'out of memory' }]);
  });

  it('lists models through the backend with the mapped failures', async () => {
    bridge.commands.set('list_ollama_models', () => ['llama3', 'qwen']);
    expect(await ollama().listModels()).toEqual(['llama3', 'qwen']);
    bridge.commands.set('list_ollama_models', () => {
      throw 'error sending request for url';
    });
    await expect(ollama().listModels()).rejects.toThrow(
      'Cannot connect to Ollama at http://127.0.0.1:11434.',
    );
  });
});

describe('Ollama message conversion', () => {
  const png = (data: string) => ({
    type: 'image' as const,
    source: { type: 'base64' as const, media_type: 'image/png', data },
  });

  it('joins texts, carries images and names tool results', () => {
    expect(
      toOllamaMessages(
        [
          { role: 'user', content: [png('IMG1'), png('  ')] },
          { role: 'assistant', content: [] },
          {
            role: 'assistant',
            content: [
              { type: 'text', text: 'a' },
              { type: 'text', text: 'b' },
              { type: 'tool_use', id: 't1', name: 'shot', input: { q: 1 } },
              { type: 'tool_use', id: 't2', name: 'list', input: {} },
            ],
          },
          {
            role: 'user',
            content: [
              { type: 'text', text: 'x' },
              { type: 'text', text: 'y' },
              {
                type: 'tool_result',
                tool_use_id: 't1',
                content: [{ type: 'text', text: 'ok' }, png('IMG2')],
              },
              { type: 'tool_result', tool_use_id: 'unknown', content: 'plain' },
            ],
          },
        ],
        'system text',
      ),
    ).toEqual([
      { role: 'system', content: 'system text' },
      { role: 'user', content: 'Attached image.', images: ['IMG1'] },
      {
        role: 'assistant',
        content: 'a\nb',
        tool_calls: [
          { type: 'function', function: { index: 0, name: 'shot', arguments: { q: 1 } } },
          { type: 'function', function: { index: 1, name: 'list', arguments: {} } },
        ],
      },
      { role: 'user', content: 'x\ny' },
      { role: 'tool', content: 'ok\n\n[Screenshot image: image/png]', tool_name: 'shot' },
      { role: 'user', content: 'Screenshot returned by tool t1.', images: ['IMG2'] },
      { role: 'tool', content: 'plain' },
    ]);
  });
});
