/**
 * The first `count` code points of `text`, or the whole text when it has no more. A cut by
 * `slice` can end between the two halves of a surrogate pair (an emoji, say), and the lone half
 * left would reach the backend as U+FFFD; this never splits a pair.
 */
export function firstCodePoints(text: string, count: number): string {
  if (text.length <= count) return text;
  let end = 0;
  for (let taken = 0; taken < count && end < text.length; taken += 1) {
    const unit = text.charCodeAt(end);
    const next = text.charCodeAt(end + 1);
    const pair = unit >= 0xd800 && unit <= 0xdbff && next >= 0xdc00 && next <= 0xdfff;
    end += pair ? 2 : 1;
  }
  return text.slice(0, end);
}
