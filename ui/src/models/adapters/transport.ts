// What the three adapters share around a request: reading a streamed answer under the watchdog,
// and writing failures as text.

import { answerSizeGuard, StreamLimitError } from './stream-limits';
import type { StreamParser } from './stream-parsers';
import type { ProviderEvent } from './types';
import type { ModelRequestWatchdog } from './watchdog';

export const ANSWER_CUT_OFF_MESSAGE =
  "The provider's stream ended before the answer was complete.";

/** A failure as the user reads it: texts stay, errors read "{name}: {message}". */
export function failureText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return `${error.name}: ${error.message}`;
  return String(error);
}

export function isConnectionFailure(text: string): boolean {
  return text.includes('error sending request') || text.includes('Connection refused');
}

// A read can hold a megabyte of events when the page falls behind; it is fed in slices, and the
// window gets to render and take input whenever feeding has run this long.
const SLICE_BYTES = 16 * 1024;
const BUSY_MS = 12;

function yieldToEventLoop(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0));
}

// A body that goes on after its stream's last piece is dropped after this long.
const REST_LIMIT_MS = 30_000;

/** Reads what is left of a body to its end, for nobody: its failure no longer matters. */
function drainRest(reader: ReadableStreamDefaultReader<Uint8Array>): void {
  const limit = setTimeout(() => reader.cancel().catch(() => undefined), REST_LIMIT_MS);
  const next = (): Promise<void> =>
    reader.read().then(({ done }) => (done ? undefined : next()));
  next()
    .catch(() => undefined)
    .finally(() => {
      clearTimeout(limit);
      reader.releaseLock();
    });
}

/**
 * Feeds the body to the parser as it arrives; every read counts as activity. Once the parser
 * has read the stream's own last piece the answer is whole: the rest of the body (its end, and
 * asking the backend how the transfer ended) is read meanwhile, not waited for.
 */
export async function readBody(
  body: ReadableStream<Uint8Array>,
  watchdog: ModelRequestWatchdog,
  parser: StreamParser,
): Promise<void> {
  const reader = body.getReader();
  // Reads already queued resolve without leaving the task, so the busy time spans reads.
  let busySince = performance.now();
  let rest = false;
  let broken = false;
  try {
    while (!parser.ended) {
      const { done, value } = await reader.read();
      watchdog.activity();
      if (done) break;
      for (let offset = 0; offset < value.length; offset += SLICE_BYTES) {
        parser.push(value.subarray(offset, offset + SLICE_BYTES));
        if (performance.now() - busySince > BUSY_MS) {
          await yieldToEventLoop();
          busySince = performance.now();
        }
      }
    }
    rest = parser.ended === true;
  } catch (error) {
    // Nothing more of a stream that broke a bound is read: the transfer is cancelled.
    broken = error instanceof StreamLimitError;
    throw error;
  } finally {
    if (rest) drainRest(reader);
    else if (broken) reader.cancel().catch(() => undefined);
    else reader.releaseLock();
  }
  parser.finish();
}

/** The text an event adds to the answer. */
function addedText(event: ProviderEvent): string {
  switch (event.type) {
    case 'text_delta':
    case 'reasoning_delta':
    case 'tool_use_delta':
      return event.delta;
    default:
      return '';
  }
}

/**
 * Passes the answer's events on, within the answer's size bound, and notes whether it ended: with
 * its completion or an error. An answer whose body ends without either was cut off, and
 * `requireEnd` fails the stream.
 */
function answerEndCheck(emit: (event: ProviderEvent) => void) {
  let ended = false;
  const take = answerSizeGuard();
  return {
    emit(event: ProviderEvent) {
      take(addedText(event));
      if (event.type === 'message_complete' || event.type === 'error') ended = true;
      emit(event);
    },
    requireEnd() {
      if (!ended) throw new Error(ANSWER_CUT_OFF_MESSAGE);
    },
  };
}

/**
 * Reads an accepted answer's body through the parser `parserOf` builds around the events it passes
 * on; a missing body is reported, a stream that breaks a bound ends with the bound's error, and a
 * body that ends without completion or error fails.
 */
export async function readAnswer(
  body: ReadableStream<Uint8Array> | null,
  watchdog: ModelRequestWatchdog,
  emit: (event: ProviderEvent) => void,
  parserOf: (emit: (event: ProviderEvent) => void) => StreamParser,
): Promise<void> {
  watchdog.activity();
  if (!body) {
    emit({ type: 'error', message: 'No response body' });
    return;
  }
  const answer = answerEndCheck(emit);
  try {
    await readBody(body, watchdog, parserOf(answer.emit));
  } catch (error) {
    if (!(error instanceof StreamLimitError)) throw error;
    emit({ type: 'error', message: error.message });
    return;
  }
  answer.requireEnd();
}

/**
 * Runs `work` (everything after the request was sent). When it fails after the watchdog fired, the
 * watchdog's message is emitted instead of the failure.
 */
export async function underWatchdog(
  watchdog: ModelRequestWatchdog,
  emitError: (message: string) => void,
  work: () => Promise<void>,
): Promise<void> {
  try {
    await work();
  } catch (error) {
    if (watchdog.timeoutMessage === undefined) throw error;
    emitError(watchdog.timeoutMessage);
  } finally {
    watchdog.dispose();
  }
}

/** The ids of a `{data: [{id}]}` model list, sorted. */
export function modelIdsOf(list: unknown): string[] {
  const data = (list as { data?: unknown } | null)?.data;
  if (!Array.isArray(data)) return [];
  return data
    .map((entry) => (entry as { id?: unknown } | null)?.id)
    .filter((id): id is string => typeof id === 'string')
    .sort();
}
