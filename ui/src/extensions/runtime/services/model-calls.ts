// The model calls of the models family: one answer, a stream of one, and a streamed side reply.
// Every call is checked whole and counted against the rate limit before any model is called.
import type { ExtensionRecord } from '../../../extension-records/records';
import { ExtensionApiError } from '../../../extension-records/errors';
import type { ExtensionHostContext, InferenceAnswer, ModelCallOptions } from '../host-context';
import { isPlainObject } from '../../../extension-records/json-values';
import { MODEL_STREAM_TIMEOUT_MS } from '../limits';
import { type ModelStreamChannel, STREAM_CANCELLED_MESSAGE, streamIdOf, type StreamKind } from '../model-streams';
import { requirePermission } from '../permission-check';
import { localModelTarget } from './local-models';
import { type InferenceRequest, ModelRateLimiter, readInferenceRequest } from './model-requests';
import { readSideReplyRequest } from './side-reply-requests';
import { inferenceResult } from './window-services';

const limiter = new ModelRateLimiter();
const unavailable = (message: string) => new ExtensionApiError('UNAVAILABLE', message);

/** `infer` and `stream` need `models.infer`, or `models.local` instead for an on-device model. */
function requireModelPermission(record: ExtensionRecord, raw: unknown) {
  const local = isPlainObject(raw) && raw.localModel !== undefined && raw.localModel !== null;
  requirePermission(record, local ? 'models.local' : 'models.infer');
}

async function preparedRequest(context: ExtensionHostContext, record: ExtensionRecord, raw: unknown, missing: string): Promise<InferenceRequest> {
  requireModelPermission(record, raw);
  const request = readInferenceRequest(raw, record);
  if (!context.inferModel) throw unavailable(missing);
  limiter.take(record.id, context.now().getTime());
  if (!request.localModel) return request;
  if (!context.localModels) throw unavailable('On-device models are not available.');
  return { ...request, target: await localModelTarget(context.localModels, request.localModel) };
}

export async function inferForExtension(context: ExtensionHostContext, record: ExtensionRecord, raw: unknown) {
  const request = await preparedRequest(context, record, raw, 'Extension model inference is not available.');
  return inferenceResult(request, await context.inferModel!(request));
}

function openStream(context: ExtensionHostContext, rawStream: unknown, kind: StreamKind, missing: string): ModelStreamChannel {
  const id = streamIdOf(rawStream);
  if (!context.modelStreams) throw unavailable(missing);
  return context.modelStreams.open(id, kind);
}

/**
 * Runs the call with its events sent to the stream. A cancel settles with the text so far; a
 * worker that stopped reading, like any failure, gets an `error` event and a rejection.
 */
async function relay<T>(
  channel: ModelStreamChannel,
  run: (options: ModelCallOptions) => Promise<InferenceAnswer>,
  result: (answer: InferenceAnswer) => T,
): Promise<T | ReturnType<typeof cancelledResult>> {
  let text = '';
  let last: { providerId: string; model: string; source: InferenceAnswer['source']; configured: boolean } | null = null;
  try {
    const answer = await run({
      signal: channel.signal,
      timeoutMs: MODEL_STREAM_TIMEOUT_MS,
      onStart: (target) => {
        last = target;
        channel.send({ type: 'start', providerId: target.providerId, model: target.model, metadata: { source: target.source, configured: target.configured } });
      },
      onDelta: (event) => {
        if (event.type === 'reasoning_delta') {
          channel.send({ type: 'reasoning_delta', delta: event.delta });
          return;
        }
        text += event.delta;
        channel.send({ type: 'text_delta', delta: event.delta, text });
      },
    });
    const stopped = channel.stopReason();
    if (stopped === STREAM_CANCELLED_MESSAGE) {
      channel.send({ type: 'cancelled', text: answer.text, message: stopped });
      return cancelledResult(answer);
    }
    if (stopped !== null) throw new ExtensionApiError('CANCELLED', stopped);
    const value = result(answer);
    channel.send({ type: 'complete', result: value });
    return value;
  } catch (error) {
    if (channel.stopReason() === STREAM_CANCELLED_MESSAGE && last) {
      const target = last as { providerId: string; model: string; source: InferenceAnswer['source']; configured: boolean };
      channel.send({ type: 'cancelled', text, message: STREAM_CANCELLED_MESSAGE });
      return cancelledResult({ ...target, text, reasoning: '', usage: { inputTokens: 0, outputTokens: 0 }, finishReason: 'cancelled' });
    }
    channel.send({ type: 'error', message: error instanceof Error ? error.message : String(error) });
    throw error;
  } finally {
    channel.close();
  }
}

function cancelledResult(answer: InferenceAnswer) {
  return {
    text: answer.text,
    providerId: answer.providerId,
    model: answer.model,
    usage: answer.usage,
    finishReason: 'cancelled',
    metadata: { source: answer.source, configured: answer.configured, reasoningLength: answer.reasoning.length },
  };
}

export async function streamForExtension(context: ExtensionHostContext, record: ExtensionRecord, raw: unknown, rawStream: unknown) {
  const missing = 'Extension model streaming is not available.';
  requireModelPermission(record, raw);
  streamIdOf(rawStream);
  const request = await preparedRequest(context, record, raw, missing);
  const channel = openStream(context, rawStream, 'model-stream', missing);
  return relay(channel, (options) => context.inferModel!(request, options), (answer) => inferenceResult(request, answer));
}

export async function streamSideReplyForExtension(context: ExtensionHostContext, record: ExtensionRecord, raw: unknown, rawStream: unknown) {
  const missing = 'Side Chat streaming is not available.';
  requirePermission(record, 'models.infer');
  requirePermission(record, 'context.read');
  streamIdOf(rawStream);
  const ask = readSideReplyRequest(raw);
  if (!context.sideReply) throw unavailable(missing);
  limiter.take(record.id, context.now().getTime());
  const channel = openStream(context, rawStream, 'side-reply-stream', missing);
  return relay(channel, (options) => context.sideReply!(ask, options), (answer) => ({
    text: answer.text,
    providerId: answer.providerId,
    model: answer.model,
    usage: answer.usage,
    finishReason: answer.finishReason,
    metadata: { source: answer.source, configured: answer.configured, reasoningLength: answer.reasoning.length },
  }));
}
