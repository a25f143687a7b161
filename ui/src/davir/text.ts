// Shortening texts for the briefing: white space collapsed, and "..." past the limit.
import { firstCodePoints } from '../lib/code-points';

export function shorten(value: string | null | undefined, limit: number): string {
  const collapsed = (value ?? '').replace(/\s+/g, ' ').trim();
  if (firstCodePoints(collapsed, limit) === collapsed) return collapsed;
  return `${firstCodePoints(collapsed, limit - 1).trimEnd()}...`;
}

/** "<n> <one>" or "<n> <many>". */
export const counted = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;
