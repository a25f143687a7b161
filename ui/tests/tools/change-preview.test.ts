// The line diff of one replacement that write and edit approvals show.
import { describe, expect, it } from 'vitest';
import { replacementDiff } from '../../src/tools/components/change-preview';

const lines = (...numbers: number[]) => numbers.map((n) => `line ${n}`).join('\n');
const marked = (oldText: string, newText: string) =>
  replacementDiff(oldText, newText).map(({ kind, text }) => `${kind[0]} ${text}`);

describe('a replacement as lines', () => {
  it.each([
    {
      name: 'keeps three unchanged lines on each side of the change',
      before: lines(1, 2, 3, 4, 5, 6, 7, 8, 9),
      after: lines(1, 2, 3, 4, 50, 6, 7, 8, 9),
      shown: [
        ...['k line 2', 'k line 3', 'k line 4'],
        ...['r line 5', 'a line 50'],
        ...['k line 6', 'k line 7', 'k line 8'],
      ],
    },
    {
      name: 'keeps lines common to both inside the change',
      before: 'a\nb\nc\nd',
      after: 'a\nx\nc\ny',
      shown: ['k a', 'r b', 'a x', 'k c', 'r d', 'a y'],
    },
    {
      name: 'shows a deletion alone',
      before: 'a\nb\nc',
      after: 'a\nc',
      shown: ['k a', 'r b', 'k c'],
    },
    { name: 'shows an insertion into empty text', before: '', after: 'new', shown: ['a new'] },
  ])('$name', ({ before, after, shown }) => {
    expect(marked(before, after)).toEqual(shown);
  });

  it('shows a very large replacement as all removed, then all added', () => {
    const before = Array.from({ length: 600 }, (_, i) => `old ${i}`).join('\n');
    const after = Array.from({ length: 600 }, (_, i) =>
      i % 2 && i < 599 ? `old ${i}` : `new ${i}`,
    ).join('\n');
    const shown = marked(before, after);
    expect(shown).toHaveLength(1200);
    expect(shown.slice(0, 600).every((line) => line.startsWith('r '))).toBe(true);
    expect(shown.slice(600).every((line) => line.startsWith('a '))).toBe(true);
  });
});
