import { describe, expect, it } from 'vitest';
import { readMessageDataProtection } from '../../src/data-protection/message-summary';

const stored = (dataProtection: unknown) => JSON.stringify({ dataProtection });
const applied = { applied: true, changed: true, spanCount: 2, categories: ['private_person', 'secret'] };
const names = (count: number) => Array.from({ length: count }, (_, i) => `c${i}`);

describe('the Data Protection summary of a stored message', () => {
  it.each([
    ['a changed text', stored(applied), { state: 'protected', spanCount: 2, categories: applied.categories }],
    [
      'an unchanged text',
      stored({ ...applied, changed: false, spanCount: 0, categories: [] }),
      { state: 'checked', spanCount: 0, categories: [] },
    ],
    [
      'a negative count',
      stored({ ...applied, spanCount: -3 }),
      { state: 'protected', spanCount: 0, categories: applied.categories },
    ],
    [
      'categories past 64',
      stored({ ...applied, categories: names(70) }),
      { state: 'protected', spanCount: 2, categories: names(64) },
    ],
  ])('of %s', (_case, metadata, summary) => {
    expect(readMessageDataProtection(metadata)).toEqual(summary);
  });

  it.each([
    ['no metadata', null],
    ['unreadable JSON', '{"dataProtection":'],
    ['no check', JSON.stringify({ other: 1 })],
    ['a check not applied', stored({ ...applied, applied: false })],
    ['no boolean changed', stored({ ...applied, changed: 'yes' })],
    ['no numeric count', stored({ ...applied, spanCount: '2' })],
    ['no category list', stored({ ...applied, categories: 'secret' })],
  ])('is none for %s', (_case, metadata) => {
    expect(readMessageDataProtection(metadata)).toBeNull();
  });
});
