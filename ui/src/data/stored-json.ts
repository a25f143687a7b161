// Reading JSON text columns, where an empty or unreadable value counts as absent.

/** The parsed value of a JSON column; null when it is empty or cannot be parsed. */
export function parseStoredJson(text: string | null): unknown {
  if (text === null || text.trim() === '') return null;
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}
