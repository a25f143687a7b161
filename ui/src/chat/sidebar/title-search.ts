// The sidebar's title filter: every word of the query must be found in a chat's title.

/** Compatibility decomposition, no combining marks, lower case, other runs as one blank. */
export function normalizeForSearch(text: string): string {
  return text
    .normalize('NFKD')
    .replace(/\p{M}+/gu, '')
    .toLowerCase()
    .replace(/[^\p{L}\p{N}]+/gu, ' ')
    .trim();
}

/** How well one query word is found in a normalised title; null when it is not. */
export function titleWordScore(word: string, title: string): number | null {
  if (title === word) return 120;
  if (title.startsWith(word)) return 100;
  if (title.includes(` ${word}`)) return 92;
  if (title.includes(word)) return 76;
  let first = -1;
  let at = 0;
  for (const char of word) {
    const found = title.indexOf(char, at);
    if (found < 0) return null;
    if (first < 0) first = found;
    at = found + char.length;
  }
  const span = at - first;
  const skipped = span - word.length;
  return Math.max(24, Math.round((56 * word.length) / span - Math.min(skipped, 20)));
}

/** The summed word scores when every word of the query is in the title; null otherwise. */
export function titleMatchScore(query: string, title: string): number | null {
  const words = normalizeForSearch(query).split(' ').filter(Boolean);
  const normalizedTitle = normalizeForSearch(title);
  let total = 0;
  for (const word of words) {
    const score = titleWordScore(word, normalizedTitle);
    if (score === null) return null;
    total += score;
  }
  return total;
}

/** Whether the text passes the filter; every text passes an empty query. */
export function matchesTitleFilter(query: string, text: string): boolean {
  return normalizeForSearch(query) === '' || titleMatchScore(query, text) !== null;
}
