import { describe, expect, it } from 'vitest';
import { firstCodePoints } from '../../src/lib/code-points';

describe('firstCodePoints', () => {
  it.each([
    ['plain text', 5, 'plain'],
    ['ab😀cd', 3, 'ab😀'],
    ['ab😀cd', 2, 'ab'],
    ['😀😀😀', 2, '😀😀'],
    ['short', 10, 'short'],
    ['a😀', 2, 'a😀'],
    ['', 3, ''],
    ['abc', 0, ''],
    // A lone half already in the text counts as one code point and stays as it is.
    ['a\ud83db', 2, 'a\ud83d'],
    ['é and 👍🏽 too', 7, 'é and 👍'],
  ])('cuts %j to %i code points: %j', (text, count, cut) => {
    expect(firstCodePoints(text, count)).toBe(cut);
  });

  it('never leaves half of a pair at any cut', () => {
    const text = 'Trip 🏖️ to 🇵🇹 Lisbon 😀!';
    for (let count = 0; count <= text.length; count += 1) {
      const cut = firstCodePoints(text, count);
      expect(new TextDecoder().decode(new TextEncoder().encode(cut))).toBe(cut);
      expect(text.startsWith(cut)).toBe(true);
    }
  });
});
