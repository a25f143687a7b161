import { describe, expect, it } from 'vitest';
import { visibilityHolds } from '../../src/extensions/settings/visibility';

const values = { sync: true, mode: 'manual', count: 3, tags: ['work', 'home'], title: 'Weekly Report', 'server.url': 'https://x', proxy: { host: 'p' }, empty: '' };

describe('settings visibility rules', () => {
  it.each([
    [undefined, true],
    [true, true],
    [false, false],
    ['sync', true],
    ['!sync', false],
    ['empty', false],
    ['!empty', true],
    ['mode == manual', true],
    ['mode == "manual"', true],
    ["mode != 'manual'", false],
    ['count == 3', true],
    ['count == "3"', false],
    ['sync == true', true],
    ['missing == null', true],
    ['server.url', true],
    ['proxy.host == p', true],
    ['proxy.port', false],
    [{ field: 'proxy', exists: true }, true],
    [{ key: 'missing', exists: true }, false],
    [{ field: 'empty', truthy: false }, true],
    [{ field: 'mode', equals: 'manual' }, true],
    [{ field: 'mode', is: 'auto' }, false],
    [{ field: 'mode', notEquals: 'auto' }, true],
    [{ field: 'count', in: [1, 2, 3] }, true],
    [{ field: 'title', contains: 'report' }, true],
    [{ field: 'tags', contains: 'home' }, true],
    [{ field: 'tags', contains: 'hom' }, false],
    [{ all: ['sync', { field: 'count', in: [3] }] }, true],
    [{ all: ['sync', '!sync'] }, false],
    [{ any: ['!sync', 'mode == manual'] }, true],
    [{ not: 'sync' }, false],
  ])('%j holds: %s', (rule, holds) => {
    expect(visibilityHolds(rule, values)).toBe(holds);
  });
});
