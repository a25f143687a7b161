import { describe, expect, it } from 'vitest';
import { createId } from '../../src/data/ids';
import { storedTimeMs, sqlTime } from '../../src/data/time';

describe('createId', () => {
  it('makes 21 URL-safe characters by default and other lengths on request', () => {
    const ids = Array.from({ length: 200 }, () => createId());
    for (const id of ids) expect(id).toMatch(/^[A-Za-z0-9_-]{21}$/);
    expect(new Set(ids).size).toBe(ids.length);
    expect(createId(18)).toMatch(/^[A-Za-z0-9_-]{18}$/);
  });

  it('uses all 64 symbols', () => {
    const seen = new Set(Array.from({ length: 400 }, () => createId()).join(''));
    expect(seen.size).toBe(64);
  });
});

describe('stored times', () => {
  it.each([
    ['2024-03-04T05:06:07.123Z', Date.UTC(2024, 2, 4, 5, 6, 7, 123)],
    ['2024-03-04 05:06:07', Date.UTC(2024, 2, 4, 5, 6, 7)],
    ['2024-03-04 05:06:07.25', Date.UTC(2024, 2, 4, 5, 6, 7, 250)],
    ['yesterday', 0],
    ['', 0],
    [null, 0],
  ])('%s sorts as %i', (text, ms) => {
    expect(storedTimeMs(text)).toBe(ms);
  });

  it('writes the SQL time expression for now and for another value', () => {
    expect(sqlTime()).toBe("strftime('%Y-%m-%dT%H:%M:%fZ', 'now')");
    expect(sqlTime('created_at')).toBe("strftime('%Y-%m-%dT%H:%M:%fZ', created_at)");
  });
});
