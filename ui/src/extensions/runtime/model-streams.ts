// The model streams of one running instance, host side. Events go to the worker only as fast as it
// acknowledges them: while it is behind, text deltas wait merged into one, so a worker that never
// reads holds at most a few events, and a stream whose waiting text passes the limit is stopped.
import { ExtensionApiError, invalidArgument } from '../../extension-records/errors';
import { MODEL_STREAM_MAX_UNREAD_EVENTS, MODEL_STREAM_MAX_WAITING_CHARACTERS } from './limits';
import type { HostToWorker } from './protocol';

export type ModelStreamEvent =
  | { type: 'start'; providerId: string; model: string; metadata: Record<string, unknown> }
  | { type: 'text_delta'; delta: string; text: string }
  | { type: 'reasoning_delta'; delta: string }
  | { type: 'error'; message: string }
  | { type: 'cancelled'; text: string; message: string }
  | { type: 'complete'; result: unknown };

export type StreamKind = 'model-stream' | 'side-reply-stream';

export const STREAM_CANCELLED_MESSAGE = 'Model stream was cancelled.';
export const STREAM_NOT_READ_MESSAGE = 'The extension did not read its model stream, so it was stopped.';

/** One open stream: what the host operation sends and how it learns of a cancel. */
export interface ModelStreamChannel {
  readonly hostId: string;
  readonly signal: AbortSignal;
  /** Why the stream was stopped early: a cancel, a worker that does not read, or a stop. */
  stopReason(): string | null;
  send(event: ModelStreamEvent): void;
  /** Sends what still waits, then forgets the stream. */
  close(): void;
}

export interface ModelStreamAccess {
  open(workerStreamId: string, kind: StreamKind): ModelStreamChannel;
  cancel(workerStreamId: string): boolean;
}

const waitingCharacters = (event: ModelStreamEvent) =>
  event.type === 'text_delta' ? event.delta.length + event.text.length : event.type === 'reasoning_delta' ? event.delta.length : 0;

class OpenStream implements ModelStreamChannel {
  readonly controller = new AbortController();
  private unread = 0;
  private readonly waiting: ModelStreamEvent[] = [];
  private waitingSize = 0;
  private reason: string | null = null;

  constructor(
    readonly hostId: string,
    private readonly workerStreamId: string,
    private readonly post: (message: HostToWorker) => void,
  ) {}

  get signal() {
    return this.controller.signal;
  }

  stopReason() {
    return this.reason;
  }

  stop(reason: string) {
    if (this.reason === null) this.reason = reason;
    this.controller.abort();
  }

  send(event: ModelStreamEvent) {
    const last = this.waiting[this.waiting.length - 1];
    if (last?.type === 'text_delta' && event.type === 'text_delta') {
      this.waitingSize -= waitingCharacters(last);
      this.waiting[this.waiting.length - 1] = { type: 'text_delta', delta: last.delta + event.delta, text: event.text };
    } else if (last?.type === 'reasoning_delta' && event.type === 'reasoning_delta') {
      this.waiting[this.waiting.length - 1] = { type: 'reasoning_delta', delta: last.delta + event.delta };
      this.waitingSize -= last.delta.length;
    } else {
      this.waiting.push(event);
    }
    this.waitingSize += waitingCharacters(this.waiting[this.waiting.length - 1]!);
    this.pump();
    if (this.waitingSize > MODEL_STREAM_MAX_WAITING_CHARACTERS) this.stop(STREAM_NOT_READ_MESSAGE);
  }

  acknowledge() {
    this.unread = Math.max(0, this.unread - 1);
    this.pump();
  }

  flush() {
    while (this.waiting.length > 0) this.deliver(this.waiting.shift()!);
    this.waitingSize = 0;
  }

  close() {
    this.flush();
  }

  private pump() {
    while (this.unread < MODEL_STREAM_MAX_UNREAD_EVENTS && this.waiting.length > 0) {
      const event = this.waiting.shift()!;
      this.waitingSize -= waitingCharacters(event);
      this.deliver(event);
    }
  }

  private deliver(event: ModelStreamEvent) {
    this.unread += 1;
    this.post({ type: 'model-stream-event', streamId: this.workerStreamId, event });
  }
}

const STREAM_ID = /^model:[1-9][0-9]{0,15}$/;

/** The open streams of one instance, by the worker's stream id. */
export class ModelStreams implements ModelStreamAccess {
  private readonly open_ = new Map<string, OpenStream>();
  private readonly counters: Record<StreamKind, number> = { 'model-stream': 0, 'side-reply-stream': 0 };
  private stopped = false;

  constructor(private readonly post: (message: HostToWorker) => void) {}

  open(workerStreamId: string, kind: StreamKind): ModelStreamChannel {
    if (this.stopped) throw new ExtensionApiError('EXTENSION_DISABLED', 'This extension runtime has been stopped.');
    if (!STREAM_ID.test(workerStreamId)) throw invalidArgument('Model streams need a stream ID.', { field: 'streamId' });
    if (this.open_.has(workerStreamId)) {
      throw invalidArgument('This model stream is already open.', { streamId: workerStreamId });
    }
    const stream = new OpenStream(`${kind}:${++this.counters[kind]}`, workerStreamId, this.post);
    const streams = this.open_;
    streams.set(workerStreamId, stream);
    return {
      hostId: stream.hostId,
      signal: stream.signal,
      stopReason: () => stream.stopReason(),
      send: (event) => stream.send(event),
      close: () => {
        stream.close();
        if (streams.get(workerStreamId) === stream) streams.delete(workerStreamId);
      },
    };
  }

  cancel(workerStreamId: string): boolean {
    const stream = this.open_.get(workerStreamId);
    if (!stream) return false;
    stream.stop(STREAM_CANCELLED_MESSAGE);
    return true;
  }

  acknowledge(workerStreamId: string) {
    this.open_.get(workerStreamId)?.acknowledge();
  }

  /** Cancels every open stream; the runtime is stopping. */
  stopAll() {
    this.stopped = true;
    for (const stream of this.open_.values()) stream.stop(STREAM_CANCELLED_MESSAGE);
    this.open_.clear();
  }
}

export function streamIdOf(raw: unknown): string {
  const id = typeof raw === 'object' && raw !== null ? (raw as Record<string, unknown>).streamId : raw;
  if (typeof id !== 'string') throw invalidArgument('Model streams need a stream ID.', { field: 'streamId' });
  return id;
}
