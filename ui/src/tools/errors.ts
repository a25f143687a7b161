// Cancellation errors: the only failures that pass through the dispatcher instead of becoming
// error results.
import { InputRefusal } from '../lib/input-refusal';

export const TOOL_STOPPED_MESSAGE = 'Tool execution stopped.';

export function abortError(message = TOOL_STOPPED_MESSAGE): Error {
  const error = new Error(message);
  error.name = 'AbortError';
  return error;
}

/** True for our own abort errors and the platform's (a DOMException named "AbortError"). */
export function isAbortError(error: unknown): boolean {
  return typeof error === 'object' && error !== null && (error as { name?: unknown }).name === 'AbortError';
}

/**
 * The text of a refused input, the whole error result; any other error is thrown on, for the
 * dispatcher to report as "Tool execution error: …".
 */
export function inputRefusal(error: unknown): string {
  if (error instanceof InputRefusal) return error.message;
  throw error;
}
