import { describe, expect, it } from 'vitest';
import { ExtensionApiError } from '../../src/extension-records/errors';
import type { InferenceAnswer, ModelCallOptions } from '../../src/extensions/runtime/host-context';
import { createExtensionHostApi } from '../../src/extensions/runtime/host-dispatcher';
import { MODEL_STREAM_MAX_UNREAD_EVENTS } from '../../src/extensions/runtime/limits';
import { ModelStreams } from '../../src/extensions/runtime/model-streams';
import type { HostToWorker } from '../../src/extensions/runtime/protocol';
import type { InferenceRequest } from '../../src/extensions/runtime/services/model-requests';
import { readSideReplyRequest } from '../../src/extensions/runtime/services/side-reply-requests';
import { MemoryContext, recordWith } from './runtime-support';

type Posted = Extract<HostToWorker, { type: 'model-stream-event' }>;

const answerOf = (text: string, finishReason: string | null = 'stop'): InferenceAnswer => ({
  text,
  reasoning: '',
  providerId: 'p1',
  model: 'm1',
  usage: { inputTokens: 1, outputTokens: 2 },
  finishReason,
  source: 'fallback',
  configured: false,
});

/**
 * A model that sends `pieces` deltas, one per macrotask, and stops as soon as its signal fires,
 * answering the text so far the way the window's model call does.
 */
function scriptedModel(pieces: number, piece = 'x') {
  const seen = { sent: 0, aborted: false, requests: [] as InferenceRequest[] };
  const run = async (request: InferenceRequest, options: ModelCallOptions = {}) => {
    seen.requests.push(request);
    options.onStart?.({ providerId: 'p1', model: 'm1', source: 'fallback', configured: false });
    let text = '';
    for (let index = 0; index < pieces; index += 1) {
      if (options.signal?.aborted) {
        seen.aborted = true;
        return answerOf(text, 'cancelled');
      }
      text += piece;
      seen.sent += 1;
      options.onDelta?.({ type: 'text_delta', delta: piece });
      await new Promise((resolve) => setTimeout(resolve, 0));
    }
    return answerOf(text);
  };
  return { seen, run };
}

function streamingHost(grants: Record<string, 'granted' | 'denied'>, pieces: number, piece?: string) {
  const posted: Posted[] = [];
  const streams = new ModelStreams((message) => {
    if (message.type === 'model-stream-event') posted.push(message);
  });
  const context = new MemoryContext(recordWith(grants)) as MemoryContext & Record<string, unknown>;
  const model = scriptedModel(pieces, piece);
  Object.assign(context, { modelStreams: streams, inferModel: model.run, sideReply: (_ask: unknown, options: ModelCallOptions) => model.run({ messages: [] }, options) });
  return { api: createExtensionHostApi(context), streams, posted, model, context };
}

const events = (posted: Posted[]) => posted.map((message) => message.event as { type: string });

describe('a model stream to the worker', () => {
  it('sends start, deltas with the text so far, and complete, then settles with the result', async () => {
    const { api, streams, posted } = streamingHost({ 'models.infer': 'granted' }, 3, 'ab');
    const acknowledging = setInterval(() => posted.forEach(() => streams.acknowledge('model:1')), 0);
    const result = await api.call('models.stream', [{ prompt: 'Hi' }, { streamId: 'model:1' }]);
    clearInterval(acknowledging);
    expect(result).toMatchObject({ text: 'ababab', providerId: 'p1', model: 'm1', finishReason: 'stop' });
    expect(posted.every((message) => message.streamId === 'model:1')).toBe(true);
    const texts = events(posted).filter((event) => event.type === 'text_delta').map((event) => (event as unknown as { text: string }).text);
    expect(texts.at(-1)).toBe('ababab');
    expect(events(posted)[0]).toEqual({ type: 'start', providerId: 'p1', model: 'm1', metadata: { source: 'fallback', configured: false } });
    expect(events(posted).at(-1)).toEqual({ type: 'complete', result });
  });

  it('stops the model request when cancelled halfway and settles with the text so far', async () => {
    const { api, streams, posted, model } = streamingHost({ 'models.infer': 'granted' }, 1_000);
    const running = api.call('models.stream', [{ prompt: 'Hi' }, { streamId: 'model:7' }]);
    while (model.seen.sent < 5) {
      await new Promise((resolve) => setTimeout(resolve, 0));
      posted.forEach(() => streams.acknowledge('model:7'));
    }
    expect(await api.call('models.stream.cancel', ['model:7'])).toEqual({ cancelled: true });
    const result = (await running) as { text: string; finishReason: string };
    expect(model.seen.aborted).toBe(true);
    expect(model.seen.sent).toBeLessThan(1_000);
    expect(result.finishReason).toBe('cancelled');
    expect(result.text).toBe('x'.repeat(model.seen.sent));
    expect(events(posted).at(-1)).toEqual({ type: 'cancelled', text: result.text, message: 'Model stream was cancelled.' });
    expect(await api.call('models.stream.cancel', ['model:7'])).toEqual({ cancelled: false });
  });

  it('holds back events for a worker that never reads, merged, and stops the stream past the limit', async () => {
    // 300 pieces of 1,000 characters: far more than may wait for a worker that reads nothing.
    const { api, posted, model } = streamingHost({ 'models.infer': 'granted' }, 300, 'y'.repeat(1_000));
    const outcome = await api.call('models.stream', [{ prompt: 'Hi' }, { streamId: 'model:1' }]).catch((error: ExtensionApiError) => error);
    expect(outcome).toBeInstanceOf(ExtensionApiError);
    expect((outcome as ExtensionApiError).code).toBe('CANCELLED');
    expect((outcome as ExtensionApiError).message).toBe('The extension did not read its model stream, so it was stopped.');
    expect(model.seen.aborted).toBe(true);
    expect(model.seen.sent).toBeLessThan(300);
    // What reached the worker: the unread window, then what waited (merged into one delta) and the error.
    const kinds = events(posted).map((event) => event.type);
    expect(kinds.length).toBeLessThanOrEqual(MODEL_STREAM_MAX_UNREAD_EVENTS + 2);
    expect(kinds.at(-1)).toBe('error');
  });

  it('lets the next events through as the worker acknowledges', () => {
    const posted: HostToWorker[] = [];
    const streams = new ModelStreams((message) => posted.push(message));
    const channel = streams.open('model:3', 'model-stream');
    expect(channel.hostId).toBe('model-stream:1');
    let text = '';
    for (let index = 0; index < 40; index += 1) {
      text += 'z';
      channel.send({ type: 'text_delta', delta: 'z', text });
    }
    expect(posted).toHaveLength(MODEL_STREAM_MAX_UNREAD_EVENTS);
    streams.acknowledge('model:3');
    // Everything that waited went out as one delta carrying the whole text.
    expect(posted).toHaveLength(MODEL_STREAM_MAX_UNREAD_EVENTS + 1);
    expect((posted.at(-1) as Posted).event).toEqual({ type: 'text_delta', delta: 'z'.repeat(40 - MODEL_STREAM_MAX_UNREAD_EVENTS), text: 'z'.repeat(40) });
    expect(streams.open('model:4', 'side-reply-stream').hostId).toBe('side-reply-stream:1');
    streams.stopAll();
    expect(channel.signal.aborted).toBe(true);
  });
});

describe('the checks of a stream request', () => {
  it.each([
    ['models.stream', { 'models.infer': 'denied' }, [{ prompt: 'Hi' }, { streamId: 'model:1' }], 'PERMISSION_DENIED', 'Notes is not allowed to run model requests.'],
    ['models.stream', { 'models.infer': 'granted' }, [{ prompt: 'Hi', localModel: 'tiny' }, { streamId: 'model:1' }], 'PERMISSION_DENIED', 'Notes is not allowed to use on-device models.'],
    ['models.stream', { 'models.infer': 'granted' }, [{ prompt: 'Hi' }], 'INVALID_ARGUMENT', 'Model streams need a stream ID.'],
    ['models.stream', { 'models.infer': 'granted' }, [{}, { streamId: 'model:1' }], 'INVALID_ARGUMENT', 'Model inference needs a prompt or messages.'],
    ['models.stream', { 'models.infer': 'granted' }, [{ prompt: 'Hi' }, { streamId: '../x' }], 'INVALID_ARGUMENT', 'Model streams need a stream ID.'],
    ['models.streamSideReply', { 'models.infer': 'granted' }, [{ question: 'Why?' }, { streamId: 'model:1' }], 'PERMISSION_DENIED', 'Notes is not allowed to read the current context.'],
    ['models.streamSideReply', { 'models.infer': 'granted', 'context.read': 'granted' }, [{ question: '  ' }, { streamId: 'model:1' }], 'INVALID_ARGUMENT', 'Ask a question to start Side Chat.'],
  ] as const)('%s with %j refuses %j', async (path, grants, args, code, message) => {
    const { api, model } = streamingHost(grants, 1);
    const error = (await api.call(path, args as unknown as unknown[]).catch((caught: unknown) => caught)) as ExtensionApiError;
    expect({ code: error.code, message: error.message }).toEqual({ code, message });
    expect(model.seen.requests).toHaveLength(0);
  });

  it.each([
    ['models.stream', { 'models.infer': 'granted' }, [{ prompt: 'Hi' }, { streamId: 'model:1' }], 'Extension model streaming is not available.'],
    ['models.streamSideReply', { 'models.infer': 'granted', 'context.read': 'granted' }, [{ question: 'Why?' }, { streamId: 'model:1' }], 'Side Chat streaming is not available.'],
  ] as const)('%s answers UNAVAILABLE where the window offers no streams', async (path, grants, args, message) => {
    const api = createExtensionHostApi(Object.assign(new MemoryContext(recordWith(grants)), { inferModel: async () => answerOf('') }));
    await expect(api.call(path, args as unknown as unknown[])).rejects.toMatchObject({ code: 'UNAVAILABLE', message });
  });

  it('refuses a second stream under an id that is still open', async () => {
    const { api, streams } = streamingHost({ 'models.infer': 'granted' }, 50);
    const first = api.call('models.stream', [{ prompt: 'Hi' }, { streamId: 'model:2' }]);
    await new Promise((resolve) => setTimeout(resolve, 0));
    await expect(api.call('models.stream', [{ prompt: 'Hi' }, { streamId: 'model:2' }])).rejects.toThrow('This model stream is already open.');
    streams.cancel('model:2');
    await first;
  });
});

describe('a side reply history', () => {
  const entry = (index: number, length = 10) => ({ role: index % 2 ? 'assistant' : 'user', content: String(index).padEnd(length, '.') });

  it.each([
    ['30 short entries keep the newest 16, oldest first', Array.from({ length: 30 }, (_, index) => entry(index)), 16, '14'],
    ['entries of 1,200 characters stop before 8,000 in all', Array.from({ length: 30 }, (_, index) => entry(index, 1_200)), 6, '24'],
    ['longer entries are cut to 1,200 characters', Array.from({ length: 3 }, (_, index) => entry(index, 5_000)), 3, '0'],
    ['tool and system entries are left out', [{ role: 'tool', content: 'x' }, { role: 'system', content: 'y' }, entry(1)], 1, '1'],
  ])('%s', (_name, history, kept, first) => {
    const ask = readSideReplyRequest({ question: 'What now?', history });
    expect(ask.history).toHaveLength(kept);
    expect(ask.history[0]!.content.startsWith(first)).toBe(true);
    expect(ask.history.every((item) => item.content.length <= 1_200)).toBe(true);
    expect(ask.history.reduce((sum, item) => sum + item.content.length, 0)).toBeLessThanOrEqual(8_000);
  });
});

describe('model streams of a running instance', () => {
  it('routes the worker’s acknowledgements and cancels open streams when it stops', async () => {
    const { ExtensionRuntimeInstance } = await import('../../src/extensions/runtime/runtime-instance');
    const received: HostToWorker[] = [];
    const worker = {
      onmessage: null as ((event: MessageEvent) => void) | null,
      onerror: null,
      postMessage: (message: HostToWorker) => received.push(message),
      terminate: () => {},
    };
    const model = scriptedModel(10_000);
    const context = Object.assign(new MemoryContext(recordWith({ 'models.infer': 'granted' })), { inferModel: model.run });
    const starting = ExtensionRuntimeInstance.start({
      record: context.current!,
      files: [{ path: 'main.js', bytes: new TextEncoder().encode('export function activate() {}') }],
      context,
      createWorker: () => worker,
      createUrl: () => 'blob:test',
      revokeUrl: () => {},
    });
    await Promise.resolve();
    worker.onmessage?.({ data: { type: 'activated' } } as MessageEvent);
    const instance = await starting;
    worker.onmessage?.({ data: { type: 'host-call', id: 'host:1', path: 'models.stream', args: [{ prompt: 'Hi' }, { streamId: 'model:1' }] } } as MessageEvent);
    const streamed = () => received.filter((message) => message.type === 'model-stream-event').length;
    while (streamed() < MODEL_STREAM_MAX_UNREAD_EVENTS) await new Promise((resolve) => setTimeout(resolve, 0));
    await new Promise((resolve) => setTimeout(resolve, 5));
    expect(streamed()).toBe(MODEL_STREAM_MAX_UNREAD_EVENTS);
    worker.onmessage?.({ data: { type: 'model-stream-ack', streamId: 'model:1' } } as MessageEvent);
    expect(streamed()).toBe(MODEL_STREAM_MAX_UNREAD_EVENTS + 1);
    instance.dispose();
    while (!model.seen.aborted) await new Promise((resolve) => setTimeout(resolve, 0));
    expect(model.seen.sent).toBeLessThan(10_000);
  });
});
