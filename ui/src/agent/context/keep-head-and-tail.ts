// Cuts long texts to their beginning and end with a note between, for messages and tool results.
import { cutToLimit } from '../../tools';

/** A text within `limit` (at least 200) is kept; a longer one keeps 58 % head, the note, the tail. */
export function keepHeadAndTail(text: string, limit: number, note: string): string {
  return cutToLimit(text, limit, note);
}

type TextOrBlocks<B> = string | B[];

/** The same cut applied to a string, or to each text block of a block list that is over the limit. */
export function keepHeadAndTailOfContent<B extends { type: string }>(
  content: TextOrBlocks<B>,
  limit: number,
  note: string,
): TextOrBlocks<B> {
  if (typeof content === 'string') return keepHeadAndTail(content, limit, note);
  let changed = false;
  const blocks = content.map((block) => {
    if (block.type !== 'text') return block;
    const text = (block as unknown as { text: string }).text;
    const cut = keepHeadAndTail(text, limit, note);
    if (cut === text) return block;
    changed = true;
    return { ...block, text: cut };
  });
  return changed ? blocks : content;
}
