// Command answers are written line by line; Markdown would join the lines of a paragraph.

const FENCE = /^\s{0,3}(```|~~~)/;

/** The text with every line break outside code fences made a Markdown hard break. */
export function withLineBreaksKept(text: string): string {
  let inFence = false;
  return text
    .split('\n')
    .map((line) => {
      if (FENCE.test(line)) inFence = !inFence;
      else if (!inFence && line.trim() !== '') return `${line.trimEnd()}  `;
      return line;
    })
    .join('\n');
}
