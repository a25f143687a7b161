import { afterEach, describe, expect, it, vi } from 'vitest';
import { englishNumber } from '../../src/lib/english-number';
import { systemTimeZone } from '../../src/lib/time-zone';

afterEach(() => {
  vi.restoreAllMocks();
});

describe('englishNumber', () => {
  it.each([
    [0, '0'],
    [7, '7'],
    [1234, '1,234'],
    [1234567, '1,234,567'],
    [-4500, '-4,500'],
  ])('writes %d as %j', (value, text) => {
    expect(englishNumber(value)).toBe(text);
  });
});

describe('systemTimeZone', () => {
  it('is the zone Intl reads, read once while the offset stays', () => {
    const zone = Intl.DateTimeFormat().resolvedOptions().timeZone;
    expect(systemTimeZone()).toBe(zone);
    const made = vi.spyOn(Intl, 'DateTimeFormat');
    expect(systemTimeZone()).toBe(zone);
    expect(made).not.toHaveBeenCalled();
  });

  it('reads the zone anew whenever the offset moves, also back to an earlier one', () => {
    const own = new Date().getTimezoneOffset();
    const offset = vi.spyOn(Date.prototype, 'getTimezoneOffset');
    const made = vi.spyOn(Intl, 'DateTimeFormat');
    const steps: [number, string][] = [
      [own - 345, 'Asia/Kathmandu'],
      [own - 60, 'Europe/Paris'],
      [own - 345, 'Asia/Dhaka'],
    ];
    for (const [moved, timeZone] of steps) {
      offset.mockReturnValue(moved);
      const resolvedOptions = () => ({ timeZone }) as Intl.ResolvedDateTimeFormatOptions;
      made.mockReturnValue({ resolvedOptions } as Intl.DateTimeFormat);
      expect(systemTimeZone()).toBe(timeZone);
    }
  });
});
