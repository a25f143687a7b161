// Classes of provider error texts: what the loop retries, refits or shows.

const OVERFLOW_MARKS = [
  'exceed_context_size',
  'exceeds the available context',
  'context size',
  'context length',
  'n_ctx',
];
const MALFORMED_MARKS = [
  'malformed_tool_call',
  'malformed tool call',
  'tool call data',
  'tool-call data',
];
const PERMANENT_MARKS = [
  'abort',
  'cancel',
  'unauthorized',
  'invalid api key',
  'incorrect api key',
  'api key',
  'forbidden',
  'permission denied',
  'not found',
  'model_not_found',
  'invalid request',
  'bad request',
  'insufficient quota',
  'billing',
  'credit balance',
];
const TRANSIENT_MARKS = [
  'rate limit',
  'too many requests',
  'overloaded',
  'temporarily unavailable',
  'service unavailable',
  'provider unavailable',
  'provider error',
  'server error',
  'internal error',
  'model service provider error',
  'upstream',
  'gateway',
  'timeout',
  'timed out',
  'connection reset',
  'connection refused',
  'cannot connect',
  'failed to fetch',
  'network',
  'socket',
  'stream',
  'econnreset',
  'etimedout',
];
const PERMANENT_STATUS = /\b(400|401|403|404|422)\b/;
const TRANSIENT_STATUS = /\b(408|409|425|429|500|502|503|504|529)\b/;

const contains = (text: string, marks: readonly string[]) =>
  marks.some((mark) => text.includes(mark));

export function isContextOverflowError(text: string): boolean {
  return contains(text.toLowerCase(), OVERFLOW_MARKS);
}

export function isMalformedToolCallError(text: string): boolean {
  const lower = text.toLowerCase();
  return (
    contains(lower, MALFORMED_MARKS) ||
    (lower.includes('tool') && lower.includes('arguments') && lower.includes('could not be parsed'))
  );
}

export function isPermanentProviderError(text: string): boolean {
  const lower = text.toLowerCase();
  return (
    isContextOverflowError(lower) ||
    isMalformedToolCallError(lower) ||
    contains(lower, PERMANENT_MARKS) ||
    PERMANENT_STATUS.test(lower)
  );
}

export function isTransientProviderError(text: string): boolean {
  const lower = text.toLowerCase();
  if (lower.trim() === '' || isPermanentProviderError(lower)) return false;
  return TRANSIENT_STATUS.test(lower) || contains(lower, TRANSIENT_MARKS);
}
