// Lists of values in SQL: numbered markers for an IN list, and batches that keep a statement's
// parameter count within bounds.

/** "$first, …" for `count` values. */
export function numberedMarkers(count: number, first = 1): string {
  return Array.from({ length: count }, (_, index) => `$${first + index}`).join(', ');
}

/** The values in consecutive batches of at most `size`. */
export function inBatches<T>(values: readonly T[], size: number): T[][] {
  const batches: T[][] = [];
  for (let start = 0; start < values.length; start += size) {
    batches.push(values.slice(start, start + size));
  }
  return batches;
}
