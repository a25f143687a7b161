// What the three adapters share around a request: reading a streamed body under the watchdog,
// and writing failures as text.

import type { StreamParser } from './stream-parsers';
import type { ModelRequestWatchdog } from './watchdog';

/** A failure as the user reads it: texts stay, errors read "{name}: {message}". */
export function failureText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return `${error.name}: ${error.message}`;
  return String(error);
}

export function isConnectionFailure(text: string): boolean {
  return text.includes('error sending request') || text.includes('Connection refused');
}

/** Feeds the body to the parser as it arrives; every read counts as activity. */
export async function readBody(
  body: ReadableStream<Uint8Array>,
  watchdog: ModelRequestWatchdog,
  parser: StreamParser,
): Promise<void> {
  const reader = body.getReader();
  try {
    for (;;) {
      const { done, value } = await reader.read();
      watchdog.activity();
      if (done) break;
      parser.push(value);
    }
  } finally {
    reader.releaseLock();
  }
  parser.finish();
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
