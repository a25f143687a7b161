import { describe, expect, it } from 'vitest';
import { spansInUtf16 } from '../../src/data-protection/positions';

const bytesOf = (text: string) => new TextEncoder().encode(text).length;

describe('span positions from UTF-8 bytes to UTF-16 units', () => {
  it.each([
    ['plain ASCII', 'Hi ', 'Alice', '!'],
    ['two-byte letters', 'Grüße an ', 'Zoë', ' und'],
    ['three-byte script', 'مرحبا ', 'Alice', ''],
    ['emoji outside the basic plane', '👋🏽 hello ', 'Bob Stone', ' 🎉'],
    ['name at the very start', '', 'Émile', ' 日本語'],
  ])('%s', (_case, before, name, after) => {
    const text = `${before}${name}${after}`;
    const start = bytesOf(before);
    const [span] = spansInUtf16(text, [{ start, end: start + bytesOf(name), label: 'private_person' }]);
    expect(text.slice(span!.start, span!.end)).toBe(name);
  });

  it('moves an offset inside a character to its end and keeps offsets inside the text', () => {
    const text = 'é😀';
    expect(spansInUtf16(text, [{ start: 1, end: 99, label: 'x' }])).toEqual([
      { start: 1, end: 3, label: 'x' },
    ]);
    expect(spansInUtf16('', [{ start: 0, end: 4, label: 'x' }])).toEqual([{ start: 0, end: 0, label: 'x' }]);
  });
});
