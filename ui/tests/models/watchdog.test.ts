import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createProviderAdapter } from '../../src/models/adapters/create-provider-adapter';
import type { ProviderEvent } from '../../src/models/adapters/types';
import { isLocalModelEndpoint } from '../../src/models/adapters/watchdog';
import type { ProviderType } from '../../src/models/providers/provider-types';
import { type FakeBridge, installFakeBridge } from '../support/fake-bridge';

function adapterFor(type: ProviderType, baseUrl: string) {
  return createProviderAdapter({ type, apiKey: 'k', baseUrl, metadata: null });
}

function startStream(type: ProviderType, baseUrl: string, signal?: AbortSignal) {
  const events: ProviderEvent[] = [];
  const done = adapterFor(type, baseUrl).stream({
    model: 'm',
    messages: [{ role: 'user', content: 'hi' }],
    signal,
    onEvent: (event) => events.push(event),
  });
  return { events, done };
}

const responseMessage = (s: number) =>
  `Model request timed out: no response from the provider for ${s} seconds.`;
const dataMessage = (s: number) =>
  `Model response timed out: no data from the provider for ${s} seconds.`;

describe('stall watchdog', () => {
  let bridge: FakeBridge;

  beforeEach(() => {
    vi.useFakeTimers();
    bridge = installFakeBridge();
    bridge.commands.set('app_log_event', () => null);
  });
  afterEach(() => {
    bridge.uninstall();
    vi.useRealTimers();
  });

  it.each([
    { type: 'anthropic' as const, baseUrl: 'https://api.test', limits: [180, 90] },
    { type: 'openai' as const, baseUrl: 'https://api.test', limits: [180, 90] },
    { type: 'openai' as const, baseUrl: 'http://192.168.1.20:8080', limits: [600, 300] },
    { type: 'openrouter' as const, baseUrl: 'https://box.tail1.ts.net', limits: [600, 300] },
    { type: 'ollama' as const, baseUrl: 'https://ollama.example.com', limits: [600, 300] },
  ])(
    'cuts a $type request to $baseUrl that never answers, and one that stops sending',
    async ({ type, baseUrl, limits }) => {
      const [responseLimit, dataLimit] = limits as [number, number];
      bridge.http.route = () => ({ neverAnswer: true });
      const silent = startStream(type, baseUrl);
      await vi.advanceTimersByTimeAsync(responseLimit * 1000 - 1);
      expect(silent.events).toEqual([]);
      await vi.advanceTimersByTimeAsync(1);
      await silent.done;
      expect(silent.events).toEqual([{ type: 'error', message: responseMessage(responseLimit) }]);
      expect(bridge.callsOf('plugin:http|fetch_cancel')).toHaveLength(1);
      expect(bridge.callsOf('app_log_event').at(-1)).toEqual({
        entry: {
          level: 'WARN',
          target: 'model.request',
          event: 'model_request_stalled',
          message: 'Model request stalled',
          context: {
            baseUrl,
            waitedMs: responseLimit * 1000,
            elapsedMs: responseLimit * 1000,
            local: dataLimit === 300,
          },
        },
      });

      bridge.http.route = () => ({ chunks: ['\n'], stallAfterChunks: true });
      const stalled = startStream(type, baseUrl);
      // Nearly the whole response limit passes first: the head re-arms the timer with the data limit.
      await vi.advanceTimersByTimeAsync(dataLimit * 1000 - 1);
      expect(stalled.events).toEqual([]);
      await vi.advanceTimersByTimeAsync(1);
      await stalled.done;
      expect(stalled.events).toEqual([{ type: 'error', message: dataMessage(dataLimit) }]);
      expect(bridge.callsOf('plugin:http|fetch_cancel_body')).toHaveLength(1);
    },
  );

  it('leaves no message when the caller cancels, and never fires after the end', async () => {
    bridge.http.route = () => ({ neverAnswer: true });
    const caller = new AbortController();
    const cancelled = startStream('anthropic', 'https://api.test', caller.signal);
    await vi.advanceTimersByTimeAsync(1000);
    caller.abort();
    await expect(cancelled.done).rejects.toThrow('Request cancelled');
    await vi.advanceTimersByTimeAsync(600_000);
    expect(cancelled.events).toEqual([]);
    expect(bridge.callsOf('app_log_event')).toEqual([]);

    bridge.http.route = () => ({ chunks: ['data: {"type":"message_stop"}\n\n'] });
    const finished = startStream('anthropic', 'https://api.test');
    await finished.done;
    await vi.advanceTimersByTimeAsync(600_000);
    expect(finished.events).toEqual([{ type: 'message_complete', finishReason: undefined }]);
    expect(bridge.callsOf('app_log_event')).toEqual([]);
  });

  it('takes other limits when given', async () => {
    bridge.http.route = () => ({ neverAnswer: true });
    const adapter = createProviderAdapter(
      { type: 'openai', apiKey: '', baseUrl: 'https://api.test', metadata: null },
      {
        watchdogLimits: {
          remote: { responseMs: 2_000, inactivityMs: 1_000 },
          local: { responseMs: 4_000, inactivityMs: 3_000 },
        },
      },
    );
    const events: ProviderEvent[] = [];
    const done = adapter.stream({
      model: 'm',
      messages: [],
      onEvent: (event) => events.push(event),
    });
    await vi.advanceTimersByTimeAsync(2_000);
    await done;
    expect(events).toEqual([{ type: 'error', message: responseMessage(2) }]);
  });
});

describe('local endpoints', () => {
  it.each([
    ['http://localhost:11434', true],
    ['http://127.0.0.1:8080', true],
    ['http://0.0.0.0', true],
    ['http://[::1]:1234', true],
    ['http://printer.local', true],
    ['https://box.tail1.ts.net', true],
    ['http://10.1.2.3', true],
    ['http://192.168.1.20', true],
    ['http://172.16.0.1', true],
    ['http://172.31.255.255', true],
    ['http://100.64.0.1', true],
    ['http://100.100.1.1', true],
    ['http://172.32.0.1', false],
    ['http://100.128.0.1', false],
    ['http://8.8.8.8', false],
    ['https://api.openai.com', false],
    ['not a url', false],
  ])('%s is local: %s', (url, local) => {
    expect(isLocalModelEndpoint(url)).toBe(local);
  });
});
