// Folder names as auto-organize compares them.

const GENERIC_NAMES = new Set(['misc', 'miscellaneous', 'other', 'general', 'unfiled', 'uncategorized']);

/** Lower case, no quotes or apostrophes, other runs of non-letters and non-digits as one blank. */
export function normalizeFolderName(name: string): string {
  return name
    .toLowerCase()
    .replace(/["'`\u2018\u2019\u201c\u201d]/g, '')
    .replace(/[^\p{L}\p{N}]+/gu, ' ')
    .trim();
}

/** Names never created as new folders. */
export function isGenericFolderName(name: string): boolean {
  return GENERIC_NAMES.has(normalizeFolderName(name));
}

/** White space collapsed, cut to `limit` characters. */
export function collapsed(text: string, limit: number): string {
  return [...text.replace(/\s+/g, ' ').trim()].slice(0, limit).join('');
}
