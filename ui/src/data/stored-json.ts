// JSON text columns: reading, where an empty or unreadable value counts as absent, and writing.

/** The parsed value of a JSON column; null when it is empty or cannot be parsed. */
export function parseStoredJson(text: string | null): unknown {
  if (text === null || text.trim() === '') return null;
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}

/** The JSON text to store for a value; null for an absent one. */
export function storedJsonOrNull(value: unknown): string | null {
  return value === null || value === undefined ? null : JSON.stringify(value);
}

/** SQL for the JSON object stored in `column`: an unreadable value or one of another type is `'{}'`. */
export function storedObjectSql(column: string): string {
  return `CASE WHEN json_valid(${column}) IS NOT 1 THEN '{}'
  WHEN json_type(${column}) = 'object' THEN ${column}
  ELSE '{}' END`;
}
