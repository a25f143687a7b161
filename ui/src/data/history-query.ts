// How much of a query the chat-history search uses; the backend cuts a longer one the same way.

/** The most words of a query the search uses, and the most characters of each. */
const HISTORY_QUERY_MAX_WORDS = 256;
const HISTORY_QUERY_MAX_WORD_CHARS = 1000;

export const HISTORY_QUERY_SHORTENED =
  'The search used only the first 256 words of the query, each cut to 1,000 characters.';

/**
 * Whether the search leaves part of `query` out, as the backend reads it: words are runs of
 * letters, digits and "*"; repeats (without case) and words of "*" alone do not count, a longer
 * word is cut, and the words after the 256th are dropped.
 */
export function historyQueryShortened(query: string): boolean {
  const seen = new Set<string>();
  for (const word of query.split(/[^\p{Alphabetic}\p{N}*]+/u)) {
    const chars = [...word];
    const piece = chars.slice(0, HISTORY_QUERY_MAX_WORD_CHARS).join('');
    if (piece === '' || /^\*+$/.test(piece)) continue;
    const key = piece.toLowerCase();
    if (seen.has(key)) continue;
    if (seen.size === HISTORY_QUERY_MAX_WORDS || chars.length > HISTORY_QUERY_MAX_WORD_CHARS) return true;
    seen.add(key);
  }
  return false;
}
