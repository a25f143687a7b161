// Shortening texts for the briefing: white space collapsed, and "..." past the limit.

export function shorten(value: string | null | undefined, limit: number): string {
  const collapsed = (value ?? '').replace(/\s+/g, ' ').trim();
  if (collapsed.length <= limit) return collapsed;
  return `${collapsed.slice(0, limit - 1).trimEnd()}...`;
}

/** "<n> <one>" or "<n> <many>". */
export const counted = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;
