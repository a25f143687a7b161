/** SQL that yields an ISO-8601 UTC time with milliseconds and "Z" for a SQLite time value. */
export function sqlTime(value = "'now'"): string {
  return `strftime('%Y-%m-%dT%H:%M:%fZ', ${value})`;
}

/** The current time as SQL writes it. */
export const SQL_NOW = sqlTime();

/** The current time in the stored form. */
export function nowIso(): string {
  return new Date().toISOString();
}

const blankSeparated = /^(\d{4}-\d{2}-\d{2}) (\d{2}:\d{2}:\d{2}(?:\.\d+)?)$/;

/**
 * Milliseconds since the epoch of a stored time, for ordering. A date, a blank and a time
 * without zone is UTC; anything unreadable counts as 0.
 */
export function storedTimeMs(value: string | null | undefined): number {
  if (!value) return 0;
  const match = blankSeparated.exec(value.trim());
  const text = match ? `${match[1]}T${match[2]}Z` : value;
  const ms = Date.parse(text);
  return Number.isNaN(ms) ? 0 : ms;
}
