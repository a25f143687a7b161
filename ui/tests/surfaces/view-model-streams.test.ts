import { describe, expect, it } from 'vitest';
import type { InferenceAnswer, ModelCallOptions } from '../../src/extensions/runtime/host-context';
import { createExtensionHostApi } from '../../src/extensions/runtime/host-dispatcher';
import { MODEL_STREAM_MAX_UNREAD_EVENTS } from '../../src/extensions/runtime/limits';
import { handleFrameMessage, registerViewFrame, viewModelStreams, type ViewFrame } from '../../src/surfaces/frame-bridge';
import { viewMayCall } from '../../src/surfaces/view-paths';
import { MemoryContext, recordWith } from '../extensions/runtime-support';

interface Posted {
  type: string;
  surfaceId: string;
  payload: { id?: string; streamId?: string; event?: { type: string; text?: string }; value?: unknown; error?: { message: string } };
}

const answerOf = (text: string, finishReason: string): InferenceAnswer => ({
  text,
  reasoning: '',
  providerId: 'p1',
  model: 'm1',
  usage: { inputTokens: 1, outputTokens: 1 },
  finishReason,
  source: 'fallback',
  configured: false,
});

/** A model that sends one delta per macrotask until it has sent `pieces` or its signal fires. */
function scriptedModel(pieces: number) {
  const seen = { sent: 0, aborted: false };
  const run = async (_request: unknown, options: ModelCallOptions = {}) => {
    options.onStart?.({ providerId: 'p1', model: 'm1', source: 'fallback', configured: false });
    let text = '';
    for (let index = 0; index < pieces; index += 1) {
      if (options.signal?.aborted) {
        seen.aborted = true;
        return answerOf(text, 'cancelled');
      }
      text += 'x';
      seen.sent += 1;
      options.onDelta?.({ type: 'text_delta', delta: 'x' });
      await new Promise((resolve) => setTimeout(resolve, 0));
    }
    return answerOf(text, 'stop');
  };
  return { seen, run };
}

/** An open view whose frame window records what the window sends it. */
function openView(surfaceId: string, pieces: number) {
  const posted: Posted[] = [];
  const frameWindow = { postMessage: (message: Posted) => posted.push(message) } as unknown as Window;
  const model = scriptedModel(pieces);
  const context = new MemoryContext(recordWith({ 'models.infer': 'granted' }));
  const streams = viewModelStreams({ surfaceId, window: () => frameWindow });
  Object.assign(context, { inferModel: model.run, modelStreams: streams });
  const frame: ViewFrame = {
    surfaceId,
    window: () => frameWindow,
    api: createExtensionHostApi(context),
    streams,
    asset: async () => '',
    forwardKey: () => undefined,
    onResolve: () => undefined,
  };
  const close = registerViewFrame(frame);
  const send = (type: string, payload: unknown) =>
    handleFrameMessage(new MessageEvent('message', { data: { source: 'vesk-extension-ui', surfaceId, type, payload }, source: frameWindow }));
  const streamEvents = () => posted.filter((message) => message.type === 'model-stream-event');
  const answer = (id: string) => posted.find((message) => message.payload.id === id);
  return { posted, model, close, send, streamEvents, answer };
}

const settle = async (until: () => boolean) => {
  for (let turn = 0; turn < 2_000 && !until(); turn += 1) await new Promise((resolve) => setTimeout(resolve, 0));
};

describe('model streams from a custom view', () => {
  it('lets a view call the stream paths', () => {
    expect(['models.stream', 'models.streamSideReply', 'models.stream.cancel'].map(viewMayCall)).toEqual([true, true, true]);
  });

  it('sends events to the frame only as fast as the view acknowledges them', async () => {
    const view = openView('surface:s1', 40);
    view.send('host-call', { id: 'ui:1', path: 'models.stream', args: [{ prompt: 'Hi' }, { streamId: 'model:1' }] });
    await settle(() => view.model.seen.sent === 40);
    expect(view.streamEvents()).toHaveLength(MODEL_STREAM_MAX_UNREAD_EVENTS);
    expect(view.streamEvents().every((message) => message.surfaceId === 'surface:s1' && message.payload.streamId === 'model:1')).toBe(true);
    for (let ack = 0; ack < 20 && !view.answer('ui:1'); ack += 1) {
      view.send('model-stream-ack', { streamId: 'model:1' });
      await settle(() => false);
    }
    await settle(() => view.answer('ui:1') !== undefined);
    expect(view.answer('ui:1')).toMatchObject({ type: 'host-result', payload: { value: { text: 'x'.repeat(40), finishReason: 'stop' } } });
    const events = view.streamEvents().map((message) => message.payload.event!);
    expect(events.filter((event) => event.type === 'text_delta').at(-1)?.text).toBe('x'.repeat(40));
    expect(events.at(-1)?.type).toBe('complete');
    view.close();
  });

  it('keeps each view to its own streams and cancels them when the view closes', async () => {
    const first = openView('surface:s2', 10_000);
    const second = openView('surface:s3', 1);
    first.send('host-call', { id: 'ui:1', path: 'models.stream', args: [{ prompt: 'Hi' }, { streamId: 'model:1' }] });
    await settle(() => first.model.seen.sent > 3);
    second.send('host-call', { id: 'ui:1', path: 'models.stream.cancel', args: ['model:1'] });
    await settle(() => second.answer('ui:1') !== undefined);
    expect(second.answer('ui:1')?.payload.value).toEqual({ cancelled: false });
    expect(first.model.seen.aborted).toBe(false);

    first.close();
    await settle(() => first.model.seen.aborted);
    expect(first.model.seen.aborted).toBe(true);
    second.close();
  });
});
