import { describe, expect, it } from 'vitest';
import { committedFontSize } from '../../../src/app/settings/font-size-field';

describe('the committed font size', () => {
  it.each([
    ['16', 16],
    ['124', 24],
    ['1', 12],
    ['15.6', 16],
    [' 20 ', 20],
    ['', 18],
    ['   ', 18],
    ['abc', 18],
  ])('of %j is %s while the size is 18', (typed, size) => {
    expect(committedFontSize(typed, 18)).toBe(size);
  });
});
