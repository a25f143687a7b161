// Splits an answer into top-level Markdown blocks so a growing answer only re-renders its last
// block. Blank lines inside fenced code or $$ math, and before indented continuation lines, do
// not split; a text with reference definitions or footnotes stays whole, since those reach
// across blocks.

const FENCE = /^ {0,3}(`{3,}|~{3,})/;
const MATH_FENCE = /^ {0,3}\$\$/;
const DEFINITION = /^ {0,3}\[[^\]]+\]:/m;

export function splitMarkdownBlocks(text: string): string[] {
  if (DEFINITION.test(text)) return [text];
  const lines = text.split('\n');
  const blocks: string[] = [];
  let current: string[] = [];
  let fence: string | null = null;
  let inMath = false;

  const flush = () => {
    if (current.some((line) => line.trim() !== '')) blocks.push(current.join('\n'));
    current = [];
  };

  for (let index = 0; index < lines.length; index++) {
    const line = lines[index]!;
    if (fence !== null) {
      current.push(line);
      const closing = FENCE.exec(line);
      if (
        closing &&
        closing[1]![0] === fence[0] &&
        closing[1]!.length >= fence.length &&
        line.trim() === closing[1]
      ) {
        fence = null;
      }
      continue;
    }
    if (inMath) {
      current.push(line);
      if (MATH_FENCE.test(line)) inMath = false;
      continue;
    }
    const opening = FENCE.exec(line);
    if (opening) {
      fence = opening[1]!;
      current.push(line);
      continue;
    }
    if (MATH_FENCE.test(line)) {
      // "$$ x $$" on one line opens and closes at once.
      inMath = !/\$\$.*\S.*\$\$\s*$/.test(line.trim()) && line.trim() !== '$$$$';
      current.push(line);
      continue;
    }
    if (line.trim() === '') {
      let ahead = index + 1;
      while (ahead < lines.length && lines[ahead]!.trim() === '') ahead++;
      const next = lines[ahead];
      if (next !== undefined && /^\s/.test(next)) current.push(line);
      else flush();
      continue;
    }
    current.push(line);
  }
  flush();
  return blocks;
}
