// Small text rules Mission Control shares.
import { firstCodePoints } from '../lib/code-points';

/** Keeps `limit - 3` characters and adds "..." when the text is longer than `limit`. */
export function cut(text: string, limit: number): string {
  return firstCodePoints(text, limit) === text ? text : `${firstCodePoints(text, limit - 3)}...`;
}

const ALPHANUMERIC = 'abcdefghijklmnopqrstuvwxyz0123456789';

/** `prefix` followed by `length` random lower-case letters and digits. */
export function randomId(prefix: string, length: number): string {
  const bytes = crypto.getRandomValues(new Uint8Array(length));
  return prefix + Array.from(bytes, (byte) => ALPHANUMERIC[byte % ALPHANUMERIC.length]).join('');
}

/** Trimmed, non-empty, each once, in their first order. */
export function uniqueTexts(texts: readonly string[]): string[] {
  const seen = new Set<string>();
  const kept: string[] = [];
  for (const text of texts) {
    const trimmed = text.trim();
    if (trimmed === '' || seen.has(trimmed)) continue;
    seen.add(trimmed);
    kept.push(trimmed);
  }
  return kept;
}

/** Trimmed, white space collapsed and lower-cased, for comparing objectives. */
export function comparable(text: string): string {
  return text.trim().replace(/\s+/g, ' ').toLowerCase();
}

/** "<n> <one>" or "<n> <many>". */
export function counted(count: number, one: string, many: string): string {
  return `${count} ${count === 1 ? one : many}`;
}
