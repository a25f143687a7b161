// Cancellation errors: the only failures that pass through the dispatcher instead of becoming
// error results.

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
