// Splits an answer into top-level Markdown blocks so a growing answer only re-renders its last
// block. Blank lines inside fenced code or $$ math, and before indented continuation lines, do
// not split; a text with reference definitions or footnotes stays whole, since those reach
// across blocks.

const FENCE = /^ {0,3}(`{3,}|~{3,})/;
const MATH_FENCE = /^ {0,3}\$\$/;
const DEFINITION = /^ {0,3}\[[^\]]+\]:/m;

/** A text's blocks with the offset where each starts. */
export interface BlockSplit {
  text: string;
  blocks: string[];
  starts: number[];
}

// Splits the text from `from`, an offset where no block, fence or math is open.
function splitFrom(text: string, from: number): { blocks: string[]; starts: number[] } {
  const lines = text.slice(from).split('\n');
  const blocks: string[] = [];
  const starts: number[] = [];
  let current: string[] = [];
  let currentStart = from;
  let offset = from;
  let fence: string | null = null;
  let inMath = false;

  const flush = () => {
    if (current.some((line) => line.trim() !== '')) {
      blocks.push(current.join('\n'));
      starts.push(currentStart);
    }
    current = [];
  };
  const add = (line: string) => {
    if (current.length === 0) currentStart = offset;
    current.push(line);
  };

  for (let index = 0; index < lines.length; offset += lines[index]!.length + 1, index++) {
    const line = lines[index]!;
    if (fence !== null) {
      add(line);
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
      add(line);
      if (MATH_FENCE.test(line)) inMath = false;
      continue;
    }
    const opening = FENCE.exec(line);
    if (opening) {
      fence = opening[1]!;
      add(line);
      continue;
    }
    if (MATH_FENCE.test(line)) {
      // "$$ x $$" on one line opens and closes at once.
      inMath = !/\$\$.*\S.*\$\$\s*$/.test(line.trim()) && line.trim() !== '$$$$';
      add(line);
      continue;
    }
    if (line.trim() === '') {
      let ahead = index + 1;
      while (ahead < lines.length && lines[ahead]!.trim() === '') ahead++;
      const next = lines[ahead];
      if (next !== undefined && /^\s/.test(next)) add(line);
      else flush();
      continue;
    }
    add(line);
  }
  flush();
  return { blocks, starts };
}

/**
 * The blocks of `text`. When it extends the text of `previous`, only the part from the start of
 * the previous last block is split again: the blocks before it cannot change.
 */
export function splitGrowingText(previous: BlockSplit | null, text: string): BlockSplit {
  if (DEFINITION.test(text)) return { text, blocks: [text], starts: [0] };
  if (previous === null || previous.blocks.length < 2 || !text.startsWith(previous.text))
    return { text, ...splitFrom(text, 0) };
  const kept = previous.blocks.length - 1;
  const rest = splitFrom(text, previous.starts[kept]!);
  return {
    text,
    blocks: [...previous.blocks.slice(0, kept), ...rest.blocks],
    starts: [...previous.starts.slice(0, kept), ...rest.starts],
  };
}

export function splitMarkdownBlocks(text: string): string[] {
  return splitGrowingText(null, text).blocks;
}
