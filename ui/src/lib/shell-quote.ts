// Words written the way a POSIX shell reads them back, for showing a command line.

const PLAIN = /^[A-Za-z0-9_@%+=:,./-]+$/;
// Control characters and the invisible ones that reorder or hide text.
const HIDDEN = /[\u0000-\u001f\u007f-\u009f\u200b-\u200f\u2028-\u202e\u2060-\u2069\ufeff]/g;
const NAMED: Record<string, string> = { '\n': '\\n', '\t': '\\t', '\r': '\\r' };

function escapeHidden(ch: string): string {
  const named = NAMED[ch];
  if (named !== undefined) return named;
  const code = ch.charCodeAt(0);
  return code < 0x100 ? `\\x${code.toString(16).padStart(2, '0')}` : `\\u${code.toString(16).padStart(4, '0')}`;
}

/** The text with its hidden characters written as escapes, for showing text taken as given. */
export function showHidden(text: string): string {
  return text.replace(HIDDEN, escapeHidden);
}

/** The word as is when the shell reads it so, else in single quotes; `$'…'` when it holds hidden characters. */
export function shellQuote(word: string): string {
  if (PLAIN.test(word)) return word;
  if (word.search(HIDDEN) === -1) return `'${word.replace(/'/g, "'\\''")}'`;
  return `$'${showHidden(word.replace(/[\\']/g, '\\$&'))}'`;
}
