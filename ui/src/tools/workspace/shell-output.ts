// Shell output as the chat and the model get it: the folder marker taken out, terminal escape
// sequences and control characters removed, blank runs and trailing blanks squeezed.

export const CWD_MARKER = '__VESKTARN_CWD__=';

/* eslint-disable no-control-regex */
const OSC_SEQUENCE = /\x1b\][\s\S]*?(?:\x07|\x1b\\)/g;
const CONTROL_SEQUENCE = /(?:\x1b\[|\x9b)[\x30-\x3f]*[\x20-\x2f]*[\x40-\x7e]/g;
const TWO_BYTE_ESCAPE = /\x1b[\x20-\x7e]/g;
const CONTROL_CHARACTERS = /[\x00-\x08\x0b-\x1a\x1c-\x1f\x7f-\x9f]/g;
/* eslint-enable no-control-regex */

/** The cleaned text; "(no output)" when nothing is left. */
export function cleanShellOutput(raw: string): string {
  const cleaned = raw
    .replace(/\r\n/g, '\n')
    .replace(OSC_SEQUENCE, '')
    .replace(CONTROL_SEQUENCE, '')
    .replace(TWO_BYTE_ESCAPE, '')
    .replace(CONTROL_CHARACTERS, '')
    .replace(/[ \t]+\n/g, '\n')
    .replace(/\n{3,}/g, '\n\n')
    .trim();
  return cleaned === '' ? '(no output)' : cleaned;
}

/** The output without its last marker line, and the folder that line names (trimmed). */
export function splitCwdMarker(output: string): { output: string; cwd: string | null } {
  const text = output.replace(/\r\n/g, '\n');
  const at = text.lastIndexOf(CWD_MARKER);
  if (at < 0) return { output: text, cwd: null };
  const lineStart = text.lastIndexOf('\n', at) + 1;
  const lineEnd = text.indexOf('\n', at);
  const end = lineEnd < 0 ? text.length : lineEnd;
  const cwd = text.slice(at + CWD_MARKER.length, end).trim();
  const rest = text.slice(0, lineStart) + text.slice(lineEnd < 0 ? end : end + 1);
  return { output: rest, cwd: cwd === '' ? null : cwd };
}
