// Abort errors of a turn and waits that end early when the turn is cancelled.
import { abortError as toolAbortError } from '../../lib/errors';

export { isAbortError } from '../../lib/errors';

export const ABORT_MESSAGE = 'The operation was aborted';

export function abortError(): Error {
  return toolAbortError(ABORT_MESSAGE);
}

export function throwIfAborted(signal: AbortSignal | undefined): void {
  if (signal?.aborted) throw abortError();
}

/** Settles like `promise`, or rejects with an abort error as soon as `signal` fires. */
export function raceWithAbort<T>(promise: Promise<T>, signal: AbortSignal | undefined): Promise<T> {
  if (!signal) return promise;
  if (signal.aborted) return Promise.reject(abortError());
  return new Promise<T>((resolve, reject) => {
    const onAbort = () => reject(abortError());
    signal.addEventListener('abort', onAbort, { once: true });
    promise.then(
      (value) => {
        signal.removeEventListener('abort', onAbort);
        resolve(value);
      },
      (error: unknown) => {
        signal.removeEventListener('abort', onAbort);
        reject(error);
      },
    );
  });
}

export type Wait = (ms: number, signal?: AbortSignal) => Promise<void>;

/** A timer wait that rejects at once with an abort error when the signal fires. */
export const waitWithSignal: Wait = (ms, signal) =>
  raceWithAbort(
    new Promise<void>((resolve) => {
      const timer = setTimeout(resolve, ms);
      signal?.addEventListener('abort', () => clearTimeout(timer), { once: true });
    }),
    signal,
  );

const MAX_RETRY_DELAY_MS = 5000;
const FIRST_RETRY_DELAY_MS = 300;

/** Backoff after attempt `attempt` (1-based): 300, 600, 1200, 2400 ms, at most 5 s. */
export function retryDelayMs(attempt: number): number {
  return Math.min(MAX_RETRY_DELAY_MS, FIRST_RETRY_DELAY_MS * 2 ** (attempt - 1));
}
